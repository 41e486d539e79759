#include "forms/frmFlash.h"

#include "common/unGlobal.h"
#include "platform/AppIcon.h"
#include "platform/Application.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWindow>

namespace ulv {

namespace {
// Long enough for any X server to map a window, short enough that a server
// that never answers does not hold up the connection attempt noticeably.
constexpr int ExposeWaitMs = 2000;
} // namespace

TFlash::TFlash(QWidget *parent) : TForm(parent) {
    InitResources();
    setupUi(this);
    // A plain top-level window without frame, not a splash-type one: window
    // systems leave splash-type windows out of the task bar, and while the
    // connection opens this is the program's only window.
    Loaded(TBorderStyle::None);
    // The caption stays the design's; what the task bar shows is the
    // application title, as for every window of the program on the
    // operators' machines. Only the window system's copy is changed.
    if (Application && !Application->Title().isEmpty()) {
        create();
        if (QWindow *w = windowHandle())
            w->setTitle(Application->Title());
    }
    Guard([this] { FormCreate(); });
}

TFlash::~TFlash() {
    if (isVisible()) {
        hide();
        QGuiApplication::sync();
    }
}

void TFlash::FormCreate() {
    lbView->setText(QString::fromStdString(ConnStatus));
    // The status line grows to the right from its fixed top-left corner.
    lbView->ensurePolished();
    lbView->adjustSize();
}

void TFlash::Refresh() {
    if (!isVisible())
        show();
    raise();
    QWindow *w = windowHandle();
    const QDeadlineTimer deadline(ExposeWaitMs);
    while (w && !w->isExposed() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!w->isExposed())
            QThread::msleep(2);
    }
    repaint();
    // The painted picture has reached the server, not just Qt's queue.
    QGuiApplication::sync();
}

std::unique_ptr<TFlash> ShowFlash() {
    auto flash = std::make_unique<TFlash>();
    flash->show();
    flash->Refresh();
    return flash;
}

} // namespace ulv
