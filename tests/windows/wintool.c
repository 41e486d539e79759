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
 *                     the texts of the child windows of each visible native
 *                     window of that title (a Win32 message box, an
 *                     installer's page), a line each; a line "--" before
 *                     each window
 *   wintool description FILE [KEY]
 *                     the FileDescription (or KEY) of FILE's version
 *                     resource, the name Windows gives the program in the
 *                     task bar's group
 *   wintool icons FILE
 *                     how many icons FILE carries (a shortcut to it shows
 *                     the first)
 *   wintool close TITLE
 *                     asks the visible window of that title to close, as its
 *                     close box does (WM_CLOSE)
 *   wintool manifest FILE
 *                     FILE's application manifest, resource type 24 id 1 as
 *                     the loader finds it, byte for byte
 *
 * Titles are printed in UTF-8. */
#include <windows.h>

#include <shellapi.h>

#include <fcntl.h>
#include <io.h>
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

// WM_GETTEXT, not GetWindowText: of another process's edit control (an
// installer's folder field) only the message gives the contents.
static BOOL CALLBACK PrintChildText(HWND hwnd, LPARAM unused) {
    (void)unused;
    static wchar_t text[2048];
    static char utf8[8192];
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, sizeof text / sizeof text[0], (LPARAM)text,
                             SMTO_ABORTIFHUNG, 2000, &got))
        got = 0;
    const int n = (int)got;
    text[n > 0 ? n : 0] = 0;
    if (n > 0 && WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, (int)sizeof utf8, NULL, NULL))
        printf("%s\n", utf8);
    return TRUE;
}

struct Titled {
    const wchar_t *title;
    int found;
};

static BOOL CALLBACK PrintTitled(HWND hwnd, LPARAM param) {
    struct Titled *want = (struct Titled *)param;
    wchar_t title[512];
    const int n = GetWindowTextW(hwnd, title, (int)(sizeof title / sizeof title[0]));
    title[n > 0 ? n : 0] = 0;
    if (!IsWindowVisible(hwnd) || wcscmp(title, want->title) != 0)
        return TRUE;
    want->found = 1;
    printf("--\n");
    EnumChildWindows(hwnd, PrintChildText, 0);
    return TRUE;
}

// The title as given, not through the 8-bit code page of argv.
static int PrintTexts(void) {
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 3)
        return 1;
    struct Titled want = {argv[2], 0};
    EnumWindows(PrintTitled, (LPARAM)&want);
    LocalFree(argv);
    fflush(stdout);
    return want.found ? 0 : 1;
}

static int CloseTitled(void) {
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 3)
        return 1;
    const HWND hwnd = FindWindowW(NULL, argv[2]);
    LocalFree(argv);
    return hwnd && PostMessageW(hwnd, WM_CLOSE, 0, 0) ? 0 : 1;
}

static int PrintManifest(const char *file) {
    const HMODULE module = LoadLibraryExA(file, NULL, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return 1;
    const HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    const HGLOBAL data = found ? LoadResource(module, found) : NULL;
    const void *bytes = data ? LockResource(data) : NULL;
    if (!bytes)
        return 1;
    _setmode(_fileno(stdout), _O_BINARY);
    fwrite(bytes, 1, SizeofResource(module, found), stdout);
    fflush(stdout);
    return 0;
}

static int PrintDescription(const char *file, const char *key) {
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
    wchar_t path[128];
    swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%hs", tr->language, tr->codePage, key);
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
    if ((argc == 3 || argc == 4) && strcmp(argv[1], "description") == 0)
        return PrintDescription(argv[2], argc == 4 ? argv[3] : "FileDescription");
    if (argc == 3 && strcmp(argv[1], "icons") == 0)
        return PrintIcons(argv[2]);
    if (argc == 3 && strcmp(argv[1], "close") == 0)
        return CloseTitled();
    if (argc == 3 && strcmp(argv[1], "manifest") == 0)
        return PrintManifest(argv[2]);
    fputs("usage: wintool windows | focus | texts TITLE | description FILE [KEY] | icons FILE | "
          "close TITLE | manifest FILE\n",
          stderr);
    return 2;
}
