// The rename window when the database goes away under it: a lost session
// while the lists reload, and the server stopped before a rename. Each ends
// in the standard error report with the engine's text; the window stays
// usable and no row changes.
#include "Startup.h"
#include "forms/frmUlvaneMain.h"
#include "platform/Application.h"
#include "platform/ComboBox.h"
#include "platform/MessageBox.h"
#include "tests/support/Boxes.h"
#include "tests/support/OdbcSandbox.h"
#include "tests/support/ServerDb.h"
#include "tests/support/WindowTestMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using namespace ulv;
using Depts = std::vector<std::optional<QString>>;

ulvtest::PostgresServer *Pg = nullptr;

const Depts Initial = {QStringLiteral("采编部"), QStringLiteral("流通部"), std::nullopt,
                       QStringLiteral("采编部"), QStringLiteral(" 典藏部 ")};

class WindowFault : public testing::Test {
protected:
    void SetUp() override {
        Pg->resetTable();
        Pg->insertDepts(Initial);
        Pg->openQt(QStringLiteral("LibDB"));
        MessageBoxes::ClearCalls();
        MessageBoxes::ClearAnswers();
        win = std::make_unique<TUlvaneMain>();
        win->show();
        ASSERT_TRUE(MessageBoxes::Calls().empty()) << "the first load failed";
        ASSERT_EQ(win->cbOld->Count(), 2 + 4); // prompt, empty entry, four names
    }
    void TearDown() override {
        win.reset();
        ulvtest::TestDb::closeQt(QStringLiteral("LibDB"));
        MessageBoxes::ClearAnswers();
        // A test that stopped the server and ended early leaves none behind.
        Pg->start();
    }

    // The standard error report: application title, stop icon, engine text.
    void ExpectErrorReport(const MessageBoxCall &box) {
        EXPECT_EQ(box.caption, QString::fromUtf8(ApplicationTitle));
        EXPECT_EQ(box.flags, unsigned(MB_OK | MB_ICONSTOP));
        EXPECT_TRUE(box.text.contains(QStringLiteral("terminat"), Qt::CaseInsensitive) ||
                    box.text.contains(QStringLiteral("server closed"), Qt::CaseInsensitive) ||
                    box.text.contains(QStringLiteral("connection"), Qt::CaseInsensitive))
            << box.text.toStdString();
    }

    // Picks the first stored name, types a new one, ticks the backup box
    // and starts, answering the question with Yes.
    void StartRename() {
        win->cbOld->SetItemIndex(2);
        win->cbNew->setEditText(QStringLiteral("新部门"));
        if (!win->CheckBox1->isChecked())
            win->CheckBox1->click();
        ASSERT_TRUE(win->Button1->isEnabled());
        MessageBoxes::SetNextAnswer(IDYES);
        MessageBoxes::SetNextAnswer(IDOK); // the report or the completion message
        win->Button1->click();
    }

    std::unique_ptr<TUlvaneMain> win;
};

TEST_F(WindowFault, LostSessionDuringReloadEndsInErrorReportAndWindowStaysUsable) {
    Pg->killSessions();
    MessageBoxes::SetNextAnswer(IDOK);
    Guard([&] { win->GetDept(); });
    ASSERT_EQ(MessageBoxes::Calls().size(), 1u);
    ExpectErrorReport(MessageBoxes::Calls()[0]);
    // The lists were cleared for the reload and hold what came before the loss.
    EXPECT_GE(win->cbOld->Count(), 2);
    EXPECT_EQ(win->cbOld->Item(0), QStringLiteral("请选择要修改的单位"));
    EXPECT_TRUE(win->isVisible());
    EXPECT_EQ(Pg->allRows().size(), Initial.size());
    EXPECT_EQ(Pg->column(QStringLiteral("select pe_deptment from lib_people order by id")),
              Initial);
}

// The rename is done and reported; the reload after it loses the session.
TEST_F(WindowFault, ReloadFailingAfterRenameKeepsTheCompletionThenReports) {
    // The completion box is the one real box: while it is up the session
    // ends, so the reload that follows it meets a lost connection.
    int realBoxes = 0;
    ulvtest::CloseRealBoxes(QDialog::Accepted, [&](QMessageBox &box) {
        if (++realBoxes == 1 && box.text() == QStringLiteral("处理完成！"))
            Pg->killSessions();
    });
    win->cbOld->SetItemIndex(2);
    const QString chosen = win->cbOld->Text();
    win->cbNew->setEditText(QStringLiteral("  新部门 "));
    win->CheckBox1->click();
    MessageBoxes::SetNextAnswer(IDYES); // the question only
    win->Button1->click();
    ulvtest::CloseRealBoxes(QDialog::Rejected, [](QMessageBox &box) {
        ADD_FAILURE() << "unanswered message box: " << box.text().toStdString();
    });

    ASSERT_EQ(MessageBoxes::Calls().size(), 3u) << "question, completion, report";
    EXPECT_EQ(MessageBoxes::Calls()[1].text, QStringLiteral("处理完成！"));
    ExpectErrorReport(MessageBoxes::Calls()[2]);
    // What the reload had done before the loss: the prompt, the empty entry
    // and an empty new-name box.
    EXPECT_EQ(win->cbOld->ItemIndex(), 0);
    EXPECT_EQ(win->cbOld->Text(), QStringLiteral("请选择要修改的单位"));
    EXPECT_GE(win->cbOld->Count(), 2);
    EXPECT_EQ(win->cbOld->Item(1), QString());
    EXPECT_EQ(win->cbNew->Text(), QString());
    EXPECT_EQ(win->cbNew->ItemIndex(), -1);
    EXPECT_TRUE(win->CheckBox1->isChecked());
    EXPECT_TRUE(win->Button1->isEnabled());
    // The rename itself stands.
    Depts expected = Initial;
    for (auto &d : expected)
        if (d == chosen)
            d = QStringLiteral("新部门");
    EXPECT_EQ(Pg->column(QStringLiteral("select pe_deptment from lib_people order by id")),
              expected);
}

TEST_F(WindowFault, ServerStoppedBeforeRenameEndsInErrorReportAndChangesNoRow) {
    Pg->stop();
    StartRename();
    ASSERT_EQ(MessageBoxes::Calls().size(), 2u) << "expected the question and the report";
    const QString chosen = win->cbOld->Item(2);
    EXPECT_TRUE(MessageBoxes::Calls()[0].text.startsWith(QStringLiteral("确认将【") + chosen));
    ExpectErrorReport(MessageBoxes::Calls()[1]);
    // No completion message, no reload: the lists are as they were.
    EXPECT_EQ(win->cbOld->Count(), 6);
    EXPECT_EQ(win->cbOld->Text(), chosen);

    // Still usable: a second try reports again, the exit button still works.
    MessageBoxes::ClearCalls();
    StartRename();
    ASSERT_EQ(MessageBoxes::Calls().size(), 2u);
    ExpectErrorReport(MessageBoxes::Calls()[1]);
    EXPECT_TRUE(win->isVisible());
    win->Button2->click();
    EXPECT_FALSE(win->isVisible());

    Pg->start();
    EXPECT_EQ(Pg->column(QStringLiteral("select pe_deptment from lib_people order by id")),
              Initial);
}

} // namespace

int main(int argc, char **argv) {
    return ulvtest::RunWindowTests(argc, argv, QString::fromUtf8(ApplicationTitle), [] {
        ulvtest::PostgresServer server;
        Pg = &server;
        const int rc = RUN_ALL_TESTS();
        Pg = nullptr;
        return rc;
    });
}
