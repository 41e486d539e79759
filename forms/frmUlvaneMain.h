// The department rename window: pick a department name in use, pick or
// type its new name, confirm, and every row holding it is renamed.
#pragma once

#include "db/TQuery.h"
#include "platform/Form.h"

#include "ui_frmUlvaneMain.h"

namespace ulv {

// The design (its controls by name) is the generated Ui class; public, so
// that tests reach the controls as the handlers do.
class TUlvaneMain : public TForm, public Ui::TUlvaneMain {
    Q_OBJECT
public:
    explicit TUlvaneMain(QWidget *parent = nullptr);
    ~TUlvaneMain() override;

    TQuery qrTmp{LibDBName};

    void Button2Click();
    void Button1Click();
    void CheckBox1Click();
    void FormCreate();
    void GetDept();
};

} // namespace ulv
