#include "forms/frmDbPara.h"

namespace ulv {

TDbPara::TDbPara(QWidget *parent) : TForm(parent) {
    setObjectName(QStringLiteral("DbPara"));
    setWindowTitle(QStringLiteral("设置数据库【Lib】连接参数"));
    SetDialogFrame(483, 105);
}

} // namespace ulv
