#include "forms/frmFlash.h"

#include "common/unGlobal.h"
#include "platform/Application.h"

#include <QCoreApplication>
#include <QLabel>

namespace ulv {

TFlash::TFlash(QWidget *parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("Flash"));
    setWindowTitle(QStringLiteral("澄屿软件"));
    setFixedSize(400, 300);
    lbView = new QLabel(QStringLiteral("系统正在初始化，请稍候..."), this);
    lbView->setObjectName(QStringLiteral("lbView"));
    lbView->move(16, 56);
    Guard([this] { FormCreate(); });
}

TFlash::~TFlash() {
    hide();
    QCoreApplication::processEvents();
}

void TFlash::FormCreate() {
    lbView->setText(QString::fromStdString(ConnStatus));
    lbView->adjustSize();
}

void TFlash::Refresh() {
    repaint();
    QCoreApplication::processEvents();
}

} // namespace ulv
