#include "platform/Form.h"

#include "platform/Accessibility.h"
#include "platform/Application.h"
#include "platform/TaskBar.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>

namespace ulv {

TForm::TForm(QWidget *parent) : QWidget(parent) {
    ExposeForm(this);
}

bool IsEnterKey(const QKeyEvent *e) {
    return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
}

void TForm::Loaded(TBorderStyle border) {
    switch (border) {
    case TBorderStyle::Dialog:
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                       Qt::MSWindowsFixedSizeDialogHint);
        break;
    case TBorderStyle::None:
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        break;
    }
    setFixedSize(size()); // setupUi gave it the design's

    installEventFilter(this);
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);
}

QMargins TForm::FrameMargins() const {
    // The window system's own idea, asked afresh: the widget's copy of it is
    // renewed only when the window moves or changes size.
    return windowHandle() ? windowHandle()->frameMargins() : QMargins();
}

void TForm::CenterOnScreen() {
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    // Where the frame is not known yet (an X11 window manager tells it only
    // after mapping), the client area is centred for now.
    const QMargins m = FrameMargins();
    centredBy_ = m;
    const QSize outer = size().grownBy(m);
    // The client area is placed, from margins asked afresh: move() would
    // place the frame by the widget's own copy of the margins, which may
    // still be none, and the window would land a title bar too high.
    const QPoint client(area.x() + (area.width() - outer.width()) / 2 + m.left(),
                        area.y() + (area.height() - outer.height()) / 2 + m.top());
    setGeometry(QRect(client, size()));
}

QWidget *TForm::NextControl(QWidget *from) const {
    for (QWidget *w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain()) {
        if (w == this || !isAncestorOf(w))
            continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled())
            return w;
    }
    return nullptr;
}

void TForm::FocusFirstControl() {
    // No window of the program designs an active control: it starts on its
    // first control in tab order that can take the focus.
    if (!focusWidget())
        if (QWidget *first = NextControl(this))
            first->setFocus(Qt::ActiveWindowFocusReason);
}

bool TForm::event(QEvent *e) {
    switch (e->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::LayoutRequest:
    case QEvent::Paint:
    case QEvent::WindowActivate:
        // Once a window manager has put its frame round the window, the
        // frame is centred, not the client area: else the window sits half
        // a title bar above the centre. Qt learns the frame without an event
        // of its own, so it is looked for at the first events after mapping.
        CenterByFrame();
        if (e->type() == QEvent::WindowActivate)
            FocusFirstControl();
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

void TForm::CenterByFrame() {
    // While a window manager is still putting its frame round the window,
    // Qt may report margins from a half-built frame (the client at the
    // frame's top): the final ones, when they differ, win. A move by the
    // operator leaves the margins as they are and is never undone.
    if (!shown_)
        return;
    const QMargins m = FrameMargins();
    if (!m.isNull() && m != centredBy_)
        CenterOnScreen();
}

void TForm::showEvent(QShowEvent *event) {
    if (!shown_ && !event->spontaneous()) {
        shown_ = true;
        // The task bar shows the application's title for every window, the
        // caption staying the window's own: on X11 that is the icon name
        // (_NET_WM_ICON_NAME), which task bars label their buttons with.
        // On Windows a button carries its window's own title: the window is
        // owned by one that carries the application title instead.
        if (Application && !Application->Title().isEmpty()) {
            setWindowIconText(Application->Title());
            OwnByApplicationWindow(this, Application->Title());
        }
        CenterOnScreen();
        // The window system's window sees the mapping (Expose) before any
        // event reaches the widget.
        if (windowHandle())
            windowHandle()->installEventFilter(this);
        FocusFirstControl();
    }
    QWidget::showEvent(event);
}

bool TForm::eventFilter(QObject *watched, QEvent *event) {
    if (watched == windowHandle()) {
        if (event->type() == QEvent::Expose || event->type() == QEvent::Move ||
            event->type() == QEvent::Resize)
            CenterByFrame();
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::KeyPress && watched == QApplication::focusWidget()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = IsEnterKey(key);
        auto *button = qobject_cast<QPushButton *>(watched);
        if (enter && button && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (button->isEnabled())
                button->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace ulv
