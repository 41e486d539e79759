/* What the Windows tests under Wine cannot see from X: Wine's virtual desktop
 * is one X window, the program's windows live inside it.
 *
 *   wintool windows   one line per visible top-level window: its outer
 *                     rectangle and its client area's top-left corner,
 *                     left top width height client-left client-top TAB title
 *                     (screen pixels)
 *
 * Titles are printed in UTF-8. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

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
    printf("%ld %ld %ld %ld %ld %ld\t%s\n", r.left, r.top, r.right - r.left, r.bottom - r.top,
           client.x, client.y, utf8);
    fflush(stdout);
    return TRUE;
}

int main(int argc, char **argv) {
    if (argc == 2 && strcmp(argv[1], "windows") == 0) {
        EnumWindows(ListWindow, 0);
        return 0;
    }
    fputs("usage: wintool windows\n", stderr);
    return 2;
}
