#include "Startup.h"
#include "platform/Application.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

#ifdef __linux__
#include <sys/prctl.h>
#endif
#ifdef _WIN32
#include <QString>
#include <windows.h>

#include <string>

// Qt reports a platform plugin it cannot load in an English box of its own,
// before any translation: the usual cause, a deployment without the plugin,
// is told in Chinese here, before Qt looks.
static bool PlatformPluginPresent(const char *title) {
    if (std::getenv("QT_QPA_PLATFORM_PLUGIN_PATH") || std::getenv("QT_PLUGIN_PATH"))
        return true;
    wchar_t exe[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return true;
    std::wstring file(exe, n);
    file.erase(file.find_last_of(L'\\') + 1);
    file += L"platforms\\qwindows.dll";
    if (GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    const std::wstring text =
        L"缺少Qt的Windows平台插件" + file + L"，程序无法启动，请重新安装本程序。";
    MessageBoxW(nullptr, text.c_str(),
                reinterpret_cast<const wchar_t *>(QString::fromUtf8(title).utf16()),
                MB_OK | MB_ICONSTOP);
    return false;
}

#define ULVANE_WIDE2(s) L##s
#define ULVANE_WIDE(s) ULVANE_WIDE2(s)

// Held until the process ends, so that the installer and the uninstaller,
// in any session, see that files of the folder are in use before they touch
// one. The installer tells "exists" from "cannot open", so the default
// rights suffice.
static void MarkRunning() {
    CreateMutexW(nullptr, FALSE, L"Global\\" ULVANE_WIDE(ULVANE_RUNNING_MUTEX));
}
#endif

int main(int argc, char *argv[]) {
#ifdef __linux__
    // The process holds the database login from its start to its end: no
    // core dump of it, and no other process of the same user reading its
    // memory (as password managers do).
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
#if !defined(_WIN32) && !defined(__APPLE__)
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
        !std::getenv("QT_QPA_PLATFORM")) {
        std::fputs("ulvane: 没有可用的图形显示（DISPLAY 未设置）。\n"
                   "ulvane: no graphical display (DISPLAY is not set). Start it from a desktop "
                   "session, or under a virtual display: xvfb-run -a ulvane\n",
                   stderr);
        return 2;
    }
#endif
#ifdef _WIN32
    MarkRunning();
    if (!PlatformPluginPresent(ulv::ApplicationTitle))
        return 1;
    // Qt's own box, for a plugin that is there but fails, is captioned so.
    QCoreApplication::setApplicationName(QString::fromUtf8(ulv::ApplicationTitle));
#endif
    QApplication qapp(argc, argv);
    ulv::TApplication app;
    ulv::Startup(app);
    app.Run();
    return 0;
}
