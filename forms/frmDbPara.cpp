#include "forms/frmDbPara.h"

#include "common/unGlobal.h"
#include "platform/Accessibility.h"
#include "platform/Application.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>
#include <stdexcept>
#include <tuple>
#include <type_traits>

namespace ulv {

namespace {

// Outer height of the expanded window on the frame it was designed with.
constexpr int ExpandedOuterHeight = 261;

} // namespace

const std::array<SettingField, 3> SettingFields = {{
    {&ConnSettings::alias, &Ui::TDbPara::edOdbc},
    {&ConnSettings::userName, &Ui::TDbPara::edUser},
    {&ConnSettings::password, &Ui::TDbPara::edPass},
}};
// A setting added to the table without a field stops the build here already.
static_assert(std::tuple_size_v<decltype(SettingFields)> ==
                  std::tuple_size_v<std::remove_const_t<decltype(ConnSettingsTable)>>,
              "each entry of ConnSettingsTable needs its field in SettingFields");

void CheckSettingFields(const std::vector<ConnSetting> &settings,
                        const std::vector<SettingField> &fields) {
    const auto fail = [](const std::string &what) {
        throw std::logic_error("连接参数窗口的输入框与设置表不符 (the parameters window's "
                               "fields do not follow the settings table): " +
                               what);
    };
    for (const ConnSetting &s : settings) {
        const auto n = std::count_if(fields.begin(), fields.end(),
                                     [&](const SettingField &f) { return f.setting == s.member; });
        if (n == 0)
            fail(std::string(s.valueName) + " has no field");
        if (n > 1)
            fail(std::string(s.valueName) + " has more than one field");
    }
    for (auto f = fields.begin(); f != fields.end(); ++f) {
        const auto setting =
            std::find_if(settings.begin(), settings.end(),
                         [&](const ConnSetting &s) { return s.member == f->setting; });
        if (setting == settings.end())
            fail("a field is given for a setting the table does not hold");
        if (std::any_of(fields.begin(), f,
                        [&](const SettingField &g) { return g.field == f->field; }))
            fail(std::string(setting->valueName) + " shares its field with another setting");
    }
}

TDbPara::TDbPara(QWidget *parent) : TForm(parent) {
    CheckSettingFields({ConnSettingsTable.begin(), ConnSettingsTable.end()},
                       {SettingFields.begin(), SettingFields.end()});
    setupUi(this);
    Loaded(TBorderStyle::Dialog);
    // Labels grow with their text where a stand-in font runs wider; the
    // right-aligned ones keep their right edge on the edits.
    for (QLabel *label : findChildren<QLabel *>()) {
        if (!(label->alignment() & Qt::AlignRight) && label->sizeHint().width() > label->width())
            label->resize(label->sizeHint().width(), label->height());
    }

    // A screen reader speaks the red lines, top to bottom, as the window
    // opens, and hears btMod as the button that reveals the settings.
    setAccessibleDescription(
        QStringList{Label4->text(), Label5->text(), Label8->text(), Label6->text(), Label7->text()}
            .join(QLatin1Char('\n')));
    SetRevealedBy(grbBox, btMod);
    // The panel's two red notes are labels of no field: each field that
    // they concern tells them, heard as it takes the focus.
    grbBox->setAccessibleDescription(Label10->text() + QLatin1Char('\n') + Label9->text());
    edOdbc->setAccessibleDescription(grbBox->accessibleDescription());
    edUser->setAccessibleDescription(Label9->text());
    edPass->setAccessibleDescription(Label9->text());

    ConnectGuarded(btExit, &QPushButton::clicked, this, &TDbPara::btExitClick);
    ConnectGuarded(btMod, &QPushButton::clicked, this, &TDbPara::btModClick);
    ConnectGuarded(btOk, &QPushButton::clicked, this, &TDbPara::btOkClick);

    Guard([this] { FormCreate(); });
}

TDbPara::~TDbPara() = default;

void TDbPara::FormCreate() {
    setWindowTitle(QStringLiteral("设置数据库【Lib】连接参数"));
    // Each field is filled as soon as its value is read, so a value that
    // fails leaves the ones before it shown.
    ConnSettings read;
    const bool found = ReadConnSettings(read, [this](const ConnSettings &s, const ConnSetting &v) {
        Edit(v.member)->setText(QString::fromStdString(s.*v.member));
    });
    if (!found)
        for (const ConnSetting &v : ConnSettingsTable)
            Edit(v.member)->clear();
}

QLineEdit *TDbPara::Edit(std::string ConnSettings::*setting) const {
    for (const SettingField &f : SettingFields)
        if (f.setting == setting)
            return this->*f.field;
    // The constructor's check makes this unreachable.
    throw std::logic_error("a setting without its field in the parameters window");
}

void TDbPara::FormKeyPress(QWidget *sender, char &key) {
    if (key != 13)
        return;
    if (QWidget *next = NextControl(sender))
        next->setFocus(Qt::TabFocusReason);
}

void TDbPara::btModClick() {
    grbBox->show();
    // Whatever the frame, the whole group box shows; where the frame is not
    // known the client area just holds it.
    const int groupBoxBottom = grbBox->geometry().bottom() + 1;
    const int frameHeight = frameGeometry().height() - height();
    const int clientHeight =
        std::max(groupBoxBottom, frameHeight > 0 ? ExpandedOuterHeight - frameHeight : 0);
    setFixedSize(width(), clientHeight);
}

void TDbPara::btOkClick() {
    ConnSettings values;
    for (const ConnSetting &v : ConnSettingsTable)
        values.*v.member = Edit(v.member)->text().toStdString();
    if (!WriteConnSettings(values))
        MessageBoxes::Show(QStringLiteral("保存您配置的参数失败！只有具有权限的用户，"
                                          "如Administrator才能修改，请与系统管理员联系！"),
                           InfoCaption, MB_OK | MB_ICONINFORMATION);
    Close();
}

void TDbPara::btExitClick() {
    Close();
}

bool TDbPara::eventFilter(QObject *watched, QEvent *e) {
    if (e->type() != QEvent::KeyPress || !watched->isWidgetType())
        return TForm::eventFilter(watched, e);
    auto *control = static_cast<QWidget *>(watched);
    auto *key = static_cast<QKeyEvent *>(e);
    // A key the control ignores travels on to its parents; only its first
    // delivery, to the focused control, counts.
    if (control != QApplication::focusWidget() || !IsEnterKey(key))
        return TForm::eventFilter(watched, e);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return TForm::eventFilter(watched, e);
    // A focused button takes a plain Enter as a press, before the window
    // sees it.
    if (TForm::eventFilter(watched, e))
        return true;
    char ch = 13;
    Guard([&] { FormKeyPress(control, ch); });
    return TForm::eventFilter(watched, e);
}

} // namespace ulv
