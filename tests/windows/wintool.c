/* What the Windows tests under Wine cannot see from X: Wine's virtual desktop
 * is one X window, the program's windows live inside it.
 *
 *   wintool windows   one line per visible top-level window: its outer
 *                     rectangle and its client area's top-left corner
 *                     (screen pixels), and whether Windows gives it a
 *                     task-bar button (1: it is owned by no window and is no
 *                     tool window, or asks for one), whether it is the
 *                     foreground window, then TAB and its title
 *   wintool focus     the title of the top-level window that has the
 *                     keyboard focus (of the foreground window's thread),
 *                     its width and height, then TAB and the title
 *   wintool texts TITLE
 *                     the texts of the child windows of the visible native
 *                     window (a Win32 message box) of that title, a line each
 *   wintool description FILE
 *                     the FileDescription of FILE's version resource, the
 *                     name Windows gives the program in the task bar's group
 *   wintool icons FILE
 *                     how many icons FILE carries (a shortcut to it shows
 *                     the first)
 *
 * Titles are printed in UTF-8. */
#include <windows.h>

#include <shellapi.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

static BOOL CALLBACK ListWindow(HWND hwnd, LPARAM unused) {
    (void)unused;
    if (!IsWindowVisible(hwnd))
        return TRUE;
    wchar_t title[512];
    char utf8[2048];
    RECT r;
    POINT client = {0, 0};
    const int n = GetWindowTextW(hwnd, title, (int)(sizeof title / sizeof title[0]));
    title[n > 0 ? n : 0] = 0;
    if (!WideCharToMultiByte(CP_UTF8, 0, title, -1, utf8, (int)sizeof utf8, NULL, NULL))
        utf8[0] = 0;
    if (!GetWindowRect(hwnd, &r) || !ClientToScreen(hwnd, &client))
        return TRUE;
    const LONG_PTR ex = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    const int button =
        (ex & WS_EX_APPWINDOW) || (!GetWindow(hwnd, GW_OWNER) && !(ex & WS_EX_TOOLWINDOW));
    printf("%ld %ld %ld %ld %ld %ld %d %d\t%s\n", r.left, r.top, r.right - r.left, r.bottom - r.top,
           client.x, client.y, button, hwnd == GetForegroundWindow(), utf8);
    fflush(stdout);
    return TRUE;
}

static int PrintFocus(void) {
    GUITHREADINFO gui;
    memset(&gui, 0, sizeof gui);
    gui.cbSize = sizeof gui;
    const HWND foreground = GetForegroundWindow();
    if (!foreground || !GetGUIThreadInfo(GetWindowThreadProcessId(foreground, NULL), &gui) ||
        !gui.hwndFocus)
        return 1;
    const HWND top = GetAncestor(gui.hwndFocus, GA_ROOT);
    wchar_t title[512];
    char utf8[2048];
    RECT r;
    const int n = GetWindowTextW(top, title, (int)(sizeof title / sizeof title[0]));
    title[n > 0 ? n : 0] = 0;
    if (!WideCharToMultiByte(CP_UTF8, 0, title, -1, utf8, (int)sizeof utf8, NULL, NULL))
        utf8[0] = 0;
    if (!GetWindowRect(top, &r))
        return 1;
    printf("%ld %ld\t%s\n", r.right - r.left, r.bottom - r.top, utf8);
    return 0;
}

static BOOL CALLBACK PrintChildText(HWND hwnd, LPARAM unused) {
    (void)unused;
    wchar_t text[2048];
    char utf8[8192];
    const int n = GetWindowTextW(hwnd, text, (int)(sizeof text / sizeof text[0]));
    text[n > 0 ? n : 0] = 0;
    if (n > 0 && WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, (int)sizeof utf8, NULL, NULL))
        printf("%s\n", utf8);
    return TRUE;
}

// The title as given, not through the 8-bit code page of argv.
static int PrintTexts(void) {
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 3)
        return 1;
    const HWND box = FindWindowW(NULL, argv[2]);
    LocalFree(argv);
    if (!box || !IsWindowVisible(box))
        return 1;
    EnumChildWindows(box, PrintChildText, 0);
    fflush(stdout);
    return 0;
}

static int PrintDescription(const char *file) {
    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeA(file, &unused);
    if (!size)
        return 1;
    static char data[65536];
    if (size > sizeof data || !GetFileVersionInfoA(file, 0, size, data))
        return 1;
    struct Translation {
        WORD language, codePage;
    } *tr = NULL;
    UINT len = 0;
    if (!VerQueryValueW(data, L"\\VarFileInfo\\Translation", (void **)&tr, &len) ||
        len < sizeof *tr)
        return 1;
    wchar_t path[64];
    swprintf(path, 64, L"\\StringFileInfo\\%04x%04x\\FileDescription", tr->language, tr->codePage);
    wchar_t *text = NULL;
    if (!VerQueryValueW(data, path, (void **)&text, &len) || !text)
        return 1;
    char utf8[1024];
    if (!WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, (int)sizeof utf8, NULL, NULL))
        return 1;
    printf("%s\n", utf8);
    return 0;
}

static int PrintIcons(const char *file) {
    printf("%u\n", ExtractIconExA(file, -1, NULL, NULL, 0));
    return 0;
}

int main(int argc, char **argv) {
    if (argc == 2 && strcmp(argv[1], "windows") == 0) {
        EnumWindows(ListWindow, 0);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "focus") == 0)
        return PrintFocus();
    if (argc == 3 && strcmp(argv[1], "texts") == 0)
        return PrintTexts();
    if (argc == 3 && strcmp(argv[1], "description") == 0)
        return PrintDescription(argv[2]);
    if (argc == 3 && strcmp(argv[1], "icons") == 0)
        return PrintIcons(argv[2]);
    fputs("usage: wintool windows | focus | texts TITLE | description FILE | icons FILE\n", stderr);
    return 2;
}
