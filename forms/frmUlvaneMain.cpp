#include "forms/frmUlvaneMain.h"

namespace ulv {

TUlvaneMain::TUlvaneMain(QWidget *parent) : TForm(parent) {
    setObjectName(QStringLiteral("UlvaneMain"));
    setWindowTitle(QStringLiteral("批量修改单位名称"));
    SetDialogFrame(364, 125);
}

} // namespace ulv
