#include "forms/frmUlvaneMain.h"

#include "data/DeptOps.h"
#include "db/QtText.h"
#include "platform/Application.h"
#include "platform/ComboBox.h"
#include "platform/Memory.h"
#include "platform/MessageBox.h"
#include "platform/WaitCursor.h"
#include "portable/Exceptions.h"
#include "portable/Text.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace ulv {

namespace {
const QString Prompt = QStringLiteral("请选择要修改的单位");

// The register's names are code page 936 text, which the suite's other
// programs read: a new name with characters it has no form for would reach
// them altered, so it is refused, naming each of them (with its code point,
// for those that do not show). The old name is not looked at: it is the
// database's own, and renaming it is how an operator gets rid of one.
void RequireCp936(const QString &newName) {
    std::u32string missing = Cp936Unrepresentable(newName.toStdString());
    if (!newName.isValidUtf16() && missing.find(U'\uFFFD') == std::u32string::npos)
        missing += U'\uFFFD'; // a lone surrogate, which UTF-8 cannot carry
    if (missing.empty())
        return;
    constexpr size_t MostNamed = 10;
    QStringList named;
    for (size_t i = 0; i < missing.size() && i < MostNamed; ++i)
        named << QStringLiteral("“%1”（U+%2）")
                     .arg(QString::fromUcs4(&missing[i], 1),
                          QString::number(uint(missing[i]), 16).toUpper().rightJustified(4, u'0'));
    QString text =
        QStringLiteral("【新单位名称】中有代码页936（GBK）不能表示的字符") + named.join(u'、');
    if (missing.size() > MostNamed)
        text += QStringLiteral("等%1个").arg(missing.size());
    throw EConvertError((text + QStringLiteral("，请改用其他字符")).toStdString());
}

} // namespace

TUlvaneMain::TUlvaneMain(QWidget *parent) : TForm(parent) {
    setupUi(this);
    Loaded(TBorderStyle::Dialog);

    ConnectGuarded(Button1, &QPushButton::clicked, this, &TUlvaneMain::Button1Click);
    ConnectGuarded(Button2, &QPushButton::clicked, this, &TUlvaneMain::Button2Click);
    // clicked: changes by the operator only (mouse or space bar).
    ConnectGuarded(CheckBox1, &QCheckBox::clicked, this, &TUlvaneMain::CheckBox1Click);

    // The old name used must be one that exists, so a completed old name
    // shows the entry's own letters; the new name keeps the operator's.
    cbOld->SetCompletionLetters(TCompletionLetters::Entry);

    // A failed first load is reported and the window still comes up.
    Guard([this] { FormCreate(); });
}

TUlvaneMain::~TUlvaneMain() = default;

void TUlvaneMain::FormCreate() {
    GetDept();
}

void TUlvaneMain::GetDept() {
    const TWaitCursor wait(this);
    cbOld->Clear();
    cbOld->Add(Prompt);
    cbNew->Clear();
    cbOld->Add(QString());
    cbOld->SetItemIndex(0);
    cbNew->SetItemIndex(0); // empty list: nothing selected, empty text

    // The new names are the old ones' trimmed characters, kept once.
    cbNew->ShareTextWith(*cbOld);
    // Appended in batches, so that neither a list of a million names nor a
    // signal per name is ever held; what was read before a failure still
    // reaches the lists.
    constexpr qsizetype Batch = 4096;
    QStringList olds;
    olds.reserve(Batch);
    std::vector<QStringView> news;
    news.reserve(Batch);
    const auto flush = [&] {
        const int first = cbOld->Count();
        cbOld->AddItems(olds);
        for (int i = 0; i < olds.size(); ++i)
            news.push_back(TrimQ(cbOld->ItemView(first + i)));
        cbNew->AddViews(news);
        olds.clear();
        news.clear();
    };
    const auto done = [&] {
        flush();
        cbOld->Squeeze();
        cbNew->Squeeze();
        // Drivers hold the whole result until the statement closes.
        ReturnFreedMemory();
    };
    try {
        ListDeptNames(qrTmp, [&](const QString &name) {
            olds.push_back(name);
            if (olds.size() == Batch)
                flush();
        });
    } catch (...) {
        done();
        throw;
    }
    done();
}

void TUlvaneMain::CheckBox1Click() {
    Button1->setEnabled(CheckBox1->isChecked());
}

void TUlvaneMain::Button1Click() {
    if (cbOld->ItemIndex() <= 0)
        return;
    RequireCp936(cbNew->Text());
    const QString question = QStringLiteral("确认将【") + cbOld->Text() +
                             QStringLiteral("】改成【") + cbNew->Text() + QStringLiteral("】吗？");
    if (MessageBoxes::Show(question, InfoCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) !=
        IDYES)
        return;
    {
        const TWaitCursor wait(this);
        UpdateDept(qrTmp, cbOld->Text(), cbNew->Text());
    }
    MessageBoxes::Show(QStringLiteral("处理完成！"), InfoCaption, MB_OK);
    GetDept();
}

void TUlvaneMain::Button2Click() {
    Close();
}

} // namespace ulv
