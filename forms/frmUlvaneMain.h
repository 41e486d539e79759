// The department rename window: pick a department name in use, pick or
// type its new name, confirm, and every row holding it is renamed.
#pragma once

#include "db/TQuery.h"
#include "platform/Form.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace ulv {

class TComboBox;

class TUlvaneMain : public TForm {
    Q_OBJECT
public:
    explicit TUlvaneMain(QWidget *parent = nullptr);
    ~TUlvaneMain() override;

    // The designed controls, built from the design.
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;
    TQuery qrTmp{LibDBName};
    QCheckBox *CheckBox1 = nullptr;
    TComboBox *cbOld = nullptr;
    QLabel *Label1 = nullptr;
    TComboBox *cbNew = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;

    void Button2Click();
    void Button1Click();
    void CheckBox1Click();
    void FormCreate();
    void GetDept();
};

} // namespace ulv
