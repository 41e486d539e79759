#include "platform/TaskBar.h"

#include <QString>
#include <QWidget>

#ifdef Q_OS_WIN
#include <QApplication>
#include <QList>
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
        // one pixel square, left of the virtual screen.
        QRect all;
        for (QScreen *s : QGuiApplication::screens())
            all |= s->geometry();
        setGeometry(all.left() - 100, all.top(), 1, 1);
        QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
                         &ApplicationWindow::FocusWindowChanged);
    }

private:
    // This window is activated by the task-bar button, and by Windows when
    // a box it owns closes: the program's window that was active last and is
    // still shown takes over (a closed box is passed over), as it would have
    // had its own button.
    void FocusWindowChanged(QWindow *focus) {
        history_.removeIf([focus](const QPointer<QWindow> &w) { return !w || w == focus; });
        if (focus && focus != this) {
            history_.append(focus);
            if (history_.size() > 8)
                history_.removeFirst();
            return;
        }
        if (focus != this)
            return;
        if (QWindow *last = LastShown())
            last->requestActivate();
    }

public:
    // The program's window active last that is still shown.
    QWindow *LastShown() const {
        for (auto it = history_.crbegin(); it != history_.crend(); ++it) {
            if (*it && (*it)->isVisible()) // a closed box's window is gone
                return *it;
        }
        return nullptr;
    }

private:
    QList<QPointer<QWindow>> history_;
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
    // Owned by the window it is asked from (itself owned by the application
    // window): Qt centres a box over its owner, and Windows gives the owner
    // back the activation when the box closes. By the application window
    // only when none of the program's windows is shown.
    QWindow *owner = app->LastShown();
    if (const QWidget *active = QApplication::activeWindow(); active && active->isVisible())
        owner = active->windowHandle();
    box->winId();
    if (QWindow *w = box->windowHandle())
        w->setTransientParent(owner && owner != w ? owner : app.data());
}

#else

void OwnByApplicationWindow(QWidget *, const QString &) {}
void OwnByApplicationWindow(QWidget *) {}

#endif

} // namespace ulv
