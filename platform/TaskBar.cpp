#include "platform/TaskBar.h"

#include <QString>
#include <QWidget>

#ifdef Q_OS_WIN
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#endif

namespace ulv {

#ifdef Q_OS_WIN

namespace {

class ApplicationWindow : public QWindow {
public:
    explicit ApplicationWindow(const QString &title) {
        setFlags(Qt::Window | Qt::FramelessWindowHint);
        setTitle(title);
        setIcon(QGuiApplication::windowIcon());
        // Visible, so that Windows gives it the button, but out of sight:
        // one pixel beyond the left edge of the virtual screen.
        QRect all;
        for (QScreen *s : QGuiApplication::screens())
            all |= s->geometry();
        setGeometry(all.left() - 100, all.top(), 1, 1);
        QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
                         &ApplicationWindow::FocusWindowChanged);
    }

private:
    // The task-bar button activates this window: the program's window that
    // was active last takes over, as it would have had its own button.
    void FocusWindowChanged(QWindow *focus) {
        if (focus && focus != this) {
            last_ = focus;
        } else if (focus == this && last_ && last_->isVisible()) {
            last_->requestActivate();
        }
    }

    QPointer<QWindow> last_;
};

QPointer<ApplicationWindow> app;

} // namespace

void OwnByApplicationWindow(QWidget *window, const QString &title) {
    if (!app) {
        app = new ApplicationWindow(title);
        // Gone when the message loop ends, while the window system is there.
        QObject::connect(qGuiApp, &QCoreApplication::aboutToQuit, [] { delete app.data(); });
        app->show();
    } else if (app->title() != title) {
        app->setTitle(title);
    }
    window->winId();
    if (QWindow *w = window->windowHandle())
        w->setTransientParent(app);
}

void OwnByApplicationWindow(QWidget *box) {
    if (!app)
        return;
    box->winId();
    if (QWindow *w = box->windowHandle())
        w->setTransientParent(app);
}

#else

void OwnByApplicationWindow(QWidget *, const QString &) {}
void OwnByApplicationWindow(QWidget *) {}

#endif

} // namespace ulv
