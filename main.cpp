#include "Startup.h"
#include "platform/Application.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

#ifdef __linux__
#include <sys/prctl.h>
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
    QApplication qapp(argc, argv);
    ulv::TApplication app;
    ulv::Startup(app);
    app.Run();
    return 0;
}
