#include "platform/TaskBar.h"

#include <QString>
#include <QWidget>

#ifdef Q_OS_WIN
#include <QGuiApplication>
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
    box->winId();
    if (QWindow *w = box->windowHandle())
        w->setTransientParent(app);
}

void CentreOverWindow(QWidget *box, const QWidget *window) {
    if (!app)
        return;
    // Between two boxes no window of the program may be active: then the
    // one active last.
    const QWindow *over = window && window->isVisible() ? window->windowHandle() : app->LastShown();
    if (!over || over == box->windowHandle())
        return;
    // Frames included: both are top-level windows, placed by their frames.
    const QRect frame = over->frameGeometry();
    const QSize size = box->frameGeometry().size();
    QPoint at = frame.center() - QPoint(size.width() / 2, size.height() / 2);
    if (const QScreen *screen = over->screen()) {
        const QRect area = screen->availableGeometry();
        at.setX(qBound(area.left(), at.x(), qMax(area.left(), area.right() - size.width() + 1)));
        at.setY(qBound(area.top(), at.y(), qMax(area.top(), area.bottom() - size.height() + 1)));
    }
    box->move(at);
}

#else

void OwnByApplicationWindow(QWidget *, const QString &) {}
void OwnByApplicationWindow(QWidget *) {}
void CentreOverWindow(QWidget *, const QWidget *) {}

#endif

} // namespace ulv
