#include "forms/frmUlvaneMain.h"

#include "data/DeptOps.h"
#include "db/QtText.h"
#include "platform/Application.h"
#include "platform/ComboBox.h"
#include "platform/Memory.h"
#include "platform/MessageBox.h"
#include "platform/WaitCursor.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace ulv {

namespace {
const QString Prompt = QStringLiteral("请选择要修改的单位");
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
