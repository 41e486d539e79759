// The plain-Qt peer of the program's start: the splash design with its
// picture, painted at once, then the rename window's design with its texts,
// both centred, and no settings, database or translation. Closing the
// window ends it.
#include "ui_frmFlash.h"
#include "ui_frmUlvaneMain.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QScreen>
#include <QThread>
#include <QWindow>

namespace {

void Centre(QWidget &w) {
    const QRect screen = w.screen()->availableGeometry();
    w.move(screen.center() - QPoint(w.width() / 2, w.height() / 2));
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    {
        QWidget splash(nullptr, Qt::Window | Qt::FramelessWindowHint);
        ulv::Ui::TFlash flash;
        flash.setupUi(&splash);
        splash.setFixedSize(400, 300);
        Centre(splash);
        splash.show();
        // Painted before going on, as a splash over a blocking start must be.
        QWindow *w = splash.windowHandle();
        const QDeadlineTimer deadline(2000);
        while (w && !w->isExposed() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            if (!w->isExposed())
                QThread::msleep(2);
        }
        splash.repaint();
        QGuiApplication::sync();
    }
    QWidget window;
    ulv::Ui::TUlvaneMain ui;
    ui.setupUi(&window);
    QFont font = window.font();
    font.setPixelSize(12);
    window.setFont(font);
    window.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    window.setFixedSize(364, 125);
    ui.cbOld->setEditText(QStringLiteral("请选择要修改的单位"));
    ui.cbNew->setEditText(QString());
    ui.Button1->setEnabled(false);
    Centre(window);
    window.show();
    ui.Button2->setFocus();
    return app.exec();
}
