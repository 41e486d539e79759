#include "platform/Form.h"

#include <QGuiApplication>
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
    // The frame may not be known before the first show; centre the client
    // area then and correct once the frame is there.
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

} // namespace ulv
