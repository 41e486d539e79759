// The window shown instead of the rename window when the connection failed:
// it says in red what to check and lets the operator correct and save the
// connection settings for the next start.
#pragma once

#include "common/unGlobal.h"
#include "platform/Form.h"

#include "ui_frmDbPara.h"

namespace ulv {

// The design (its controls by name) is the generated Ui class; public, so
// that tests reach the controls as the handlers do.
class TDbPara : public TForm, public Ui::TDbPara {
    Q_OBJECT
public:
    explicit TDbPara(QWidget *parent = nullptr);
    ~TDbPara() override;

    // Event handlers; the window runs each of them through Guard.
    void FormCreate();
    // Runs before the focused control sees the key, which it still receives.
    void FormKeyPress(QWidget *sender, char &key);
    void btModClick();
    void btOkClick();
    void btExitClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The field that shows a setting.
    QLineEdit *Edit(std::string ConnSettings::*setting) const;
};

} // namespace ulv
