// The window shown instead of the rename window when the connection failed:
// it says in red what to check and lets the operator correct and save the
// connection settings for the next start.
#pragma once

#include "common/unGlobal.h"
#include "platform/Form.h"

#include "ui_frmDbPara.h"

#include <array>
#include <string>
#include <vector>

namespace ulv {

// Which of the window's fields shows a stored setting.
struct SettingField {
    std::string ConnSettings::*setting;
    QLineEdit *Ui::TDbPara::*field;
};

// One field for each entry of ConnSettingsTable, whatever their order.
extern const std::array<SettingField, 3> SettingFields;

// Throws std::logic_error, naming the setting, when one of `settings` has no
// field in `fields` or more than one, when two settings share a field, or
// when a field is given for a setting that `settings` does not hold. The
// window checks its table so when it is made: a setting added to the store
// without a field stops the program at once instead of showing in another
// field.
void CheckSettingFields(const std::vector<ConnSetting> &settings,
                        const std::vector<SettingField> &fields);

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
