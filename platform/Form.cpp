#include "platform/Form.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace ulv {

TForm::TForm(QWidget *parent) : QWidget(parent) {}

void TForm::SetDialogFrame(int clientWidth, int clientHeight) {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(clientWidth, clientHeight);
}

void TForm::CenterOnScreen() {
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QRect frame = frameGeometry();
    // Where the frame is not known yet (an X11 window manager tells it only
    // after mapping), the client area is centred instead.
    const QSize outer = frame.size().isValid() && frame.width() >= width() ? frame.size() : size();
    // move() places the frame's top-left corner.
    move(area.x() + (area.width() - outer.width()) / 2,
         area.y() + (area.height() - outer.height()) / 2);
}

void TForm::showEvent(QShowEvent *event) {
    if (!centered_ && !event->spontaneous()) {
        centered_ = true;
        CenterOnScreen();
    }
    QWidget::showEvent(event);
}

void TForm::InstallKeyFilter() {
    installEventFilter(this);
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);
}

bool TForm::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress && watched == QApplication::focusWidget()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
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
