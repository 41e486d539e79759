#include "platform/X11Hints.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#endif

namespace ulv {

namespace {

// A window manager may minimize a box whatever it was told: openbox keeps
// the iconify button on every dialog and takes the whole transient chain
// with it, the box's window too. Without a task list nothing would bring
// either back, so both come straight back, the box active again (its own
// focus widget is untouched) and still modal.
class KeepShown : public QObject {
public:
    KeepShown(QWidget *box, QWidget *owner) : QObject(box), owner_(owner) {}

protected:
    bool eventFilter(QObject *watched, QEvent *e) override {
        if (e->type() != QEvent::WindowStateChange)
            return false;
        auto *box = static_cast<QWidget *>(watched);
        if (!(box->windowState() & Qt::WindowMinimized))
            return false;
        // Mapping the box again is what asks the window manager to restore
        // it (openbox restores the whole chain from it).
        box->setWindowState(box->windowState() & ~Qt::WindowMinimized);
        if (owner_ && (owner_->windowState() & Qt::WindowMinimized))
            owner_->setWindowState(owner_->windowState() & ~Qt::WindowMinimized);
        box->activateWindow();
        return false;
    }

private:
    QPointer<QWidget> owner_;
};

} // namespace

#if QT_CONFIG(xcb)

namespace {

xcb_atom_t Atom(xcb_connection_t *c, const char *name) {
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, uint16_t(strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The Motif hints as window managers read them (openbox, xfwm4, metacity).
enum : uint32_t {
    MwmHintsFunctions = 1u << 0,
    MwmHintsDecorations = 1u << 1,
    MwmFuncMove = 1u << 2,
    MwmFuncClose = 1u << 5,
    MwmDecorBorder = 1u << 1,
    MwmDecorTitle = 1u << 3,
    MwmDecorMenu = 1u << 4,
};

} // namespace

void PrepareBoxForWindowManager(QWidget *box, QWidget *owner, bool closable) {
    box->installEventFilter(new KeepShown(box, owner));
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t *c = x11->connection();
    const xcb_window_t window = xcb_window_t(box->winId());
    if (owner && owner->windowHandle() && box->windowHandle())
        box->windowHandle()->setTransientParent(owner->windowHandle());

    // Qt's own hints leave every function to the window manager once the
    // close button is off (no function named means all of them), and name
    // none that would keep a minimize button away otherwise.
    const uint32_t mwm[5] = {MwmHintsFunctions | MwmHintsDecorations,
                             MwmFuncMove | (closable ? MwmFuncClose : 0u),
                             MwmDecorBorder | MwmDecorTitle | MwmDecorMenu, 0, 0};
    const xcb_atom_t motif = Atom(c, "_MOTIF_WM_HINTS");
    if (motif != XCB_ATOM_NONE)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, motif, motif, 32, 5, mwm);

    // Qt merges its own states into what the window already carries when
    // it maps the window.
    const xcb_atom_t state = Atom(c, "_NET_WM_STATE");
    const xcb_atom_t skip = Atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state != XCB_ATOM_NONE && skip != XCB_ATOM_NONE)
        xcb_change_property(c, XCB_PROP_MODE_APPEND, window, state, XCB_ATOM_ATOM, 32, 1, &skip);
    xcb_flush(c);
}

void SetWindowClass(const QString &className) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    // Qt's xcb plugin takes the class from the application's name when it
    // creates its first window, and keeps it for every later one.
    const QString name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(className);
    {
        QWindow first;
        first.create();
    }
    QCoreApplication::setApplicationName(name);
}

#else

void PrepareBoxForWindowManager(QWidget *box, QWidget *owner, bool) {
    box->installEventFilter(new KeepShown(box, owner));
}

void SetWindowClass(const QString &) {}

#endif

} // namespace ulv
