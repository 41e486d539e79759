#include "platform/AppIcon.h"

#include <QGuiApplication>
#include <QIcon>

// Resources linked from a static library are not registered by themselves;
// the macro must be used outside any namespace.
static void InitUlvaneResources() {
    Q_INIT_RESOURCE(ulvane);
}

namespace ulv {

void InitResources() {
    static const bool done = (InitUlvaneResources(), true);
    (void)done;
}

void InstallApplicationIcon() {
    InitResources();
    QIcon icon;
    icon.addFile(QStringLiteral(":/ulvane/ulvane.png"));
    QGuiApplication::setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(QStringLiteral("ulvane"));
}

} // namespace ulv
