// The window shown instead of the rename window when the connection failed:
// it says in red what to check and lets the operator correct and save the
// connection settings for the next start.
#pragma once

#include "platform/Form.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ulv {

class TDbPara : public TForm {
    Q_OBJECT
public:
    explicit TDbPara(QWidget *parent = nullptr);
    ~TDbPara() override;

    // The designed controls, built from the design.
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label8 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label7 = nullptr;
    QPushButton *btExit = nullptr;
    QPushButton *btMod = nullptr;
    QGroupBox *grbBox = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label10 = nullptr;
    QLabel *Label9 = nullptr;
    QLineEdit *edOdbc = nullptr;
    QLineEdit *edUser = nullptr;
    QLineEdit *edPass = nullptr;
    QPushButton *btOk = nullptr;

    // Event handlers; the window runs each of them through Guard.
    void FormCreate();
    // Runs before the focused control sees the key, which it still receives.
    void FormKeyPress(QWidget *sender, char &key);
    void btModClick();
    void btOkClick();
    void btExitClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace ulv
