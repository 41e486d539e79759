// What the operator reads when the connection is lost under the open rename
// window (its session killed, or the server restarted): the driver's own
// records of the loss, one per line, on PostgreSQL and MariaDB, at every
// later step too; never Qt's words in their place or beside them; after a
// rename, a line of ours on what became of it.
#include "Startup.h"
#include "data/DeptOps.h"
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
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <tuple>

// Failures show texts as text, not as UTF-16 units.
inline void PrintTo(const QString &s, std::ostream *os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

using namespace ulv;

std::map<std::string, std::unique_ptr<ulvtest::ServerDb>> &Servers() {
    static std::map<std::string, std::unique_ptr<ulvtest::ServerDb>> servers;
    return servers;
}

ulvtest::ServerDb &Server(const std::string &engine) {
    auto &slot = Servers()[engine];
    if (!slot) {
        if (engine == "PostgreSQL")
            slot = std::make_unique<ulvtest::PostgresServer>(QStringLiteral("LibPg"));
        else
            slot = std::make_unique<ulvtest::MariaDbServer>(QStringLiteral("LibMaria"));
    }
    return *slot;
}

// Engine, and how the connection goes: "session killed" or "server restarted".
using Case = std::tuple<std::string, std::string>;

class EngineText : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        server().resetTable();
        server().insertDepts({QStringLiteral("采编部"), QStringLiteral("流通部")});
        server().openQt(LibDBName);
        MessageBoxes::ClearCalls();
        MessageBoxes::ClearAnswers();
        win = std::make_unique<TUlvaneMain>();
        win->show();
        ASSERT_TRUE(MessageBoxes::Calls().empty()) << "the first load failed";
    }
    void TearDown() override {
        if (!server().running())
            server().start();
        win.reset();
        ulvtest::TestDb::closeQt(LibDBName);
        MessageBoxes::ClearAnswers();
    }
    const std::string &engine() const { return std::get<0>(GetParam()); }
    ulvtest::ServerDb &server() { return Server(engine()); }

    // Chooses the last entry (a name, or the empty entry once a reload has
    // failed), types a new name and starts, Yes to the question: the text of
    // the report that follows.
    QString Rename() {
        win->cbOld->SetItemIndex(win->cbOld->Count() - 1);
        win->cbNew->setEditText(QStringLiteral("新部门"));
        if (!win->CheckBox1->isChecked())
            win->CheckBox1->click();
        MessageBoxes::SetNextAnswer(IDYES);
        return Report([&] { win->Button1->click(); }, 1);
    }
    // The lists loaded again, as after a rename.
    QString Reload() {
        return Report([&] { Guard([&] { win->GetDept(); }); }, 0);
    }

    template <class F> QString Report(F step, size_t before) {
        MessageBoxes::ClearCalls();
        MessageBoxes::SetNextAnswer(IDOK);
        step();
        EXPECT_EQ(MessageBoxes::Calls().size(), before + 1);
        if (MessageBoxes::Calls().size() != before + 1)
            return {};
        const MessageBoxCall &box = MessageBoxes::Calls().back();
        EXPECT_EQ(box.caption, QString::fromUtf8(ApplicationTitle));
        EXPECT_EQ(box.flags, unsigned(MB_OK | MB_ICONSTOP));
        return box.text;
    }

    std::unique_ptr<TUlvaneMain> win;
};

TEST_P(EngineText, ReportsAfterTheConnectionWentShowTheDriversRecords) {
    if (std::get<1>(GetParam()) == "server restarted") {
        server().stop();
        server().start();
    } else {
        server().killSessions();
    }
    // The first statement meets the lost session; the later ones cannot
    // even get a statement from a connection the driver has given up, and
    // show the text of the loss again in place of the driver's words for
    // that ("Connection not open."). After the engine's text a rename tells
    // what became of it: PostgreSQL's driver meets the loss while the
    // statement runs, MariaDB's while preparing it.
    const bool pg = engine() == "PostgreSQL";
    const QString mayHaveRun = QString::fromUtf8(RenameMayHaveRun);
    const struct {
        const char *what;
        std::function<QString()> step;
        QStringList ours;
    } steps[] = {
        {"rename",
         [this] { return Rename(); },
         {pg ? mayHaveRun : QString::fromUtf8(RenameNotRun)}},
        {"reload", [this] { return Reload(); }, {}},
        {"rename again", [this] { return Rename(); },
         pg ? QStringList{mayHaveRun, QString::fromUtf8(RenameNotRunEarlier)}
            : QStringList{QString::fromUtf8(RenameNotRunEarlier)}},
    };
    QStringList firstEngineLines;
    for (const auto &[what, step, ours] : steps) {
        const QString text = step();
        SCOPED_TRACE(std::string(what) + ": " + text.toStdString());
        // Compared without a final full stop, which the report adds to the
        // last line only.
        QStringList lines;
        for (QString line : text.split(QLatin1Char('\n'))) {
            if (line.endsWith(QLatin1Char('.')))
                line.chop(1);
            lines << line;
        }
        ASSERT_GT(lines.size(), ours.size());
        EXPECT_EQ(lines.mid(lines.size() - ours.size()), ours);
        lines = lines.mid(0, lines.size() - ours.size());
        if (firstEngineLines.isEmpty())
            firstEngineLines = lines;
        EXPECT_EQ(lines, firstEngineLines) << "the text of the loss, every time";
        EXPECT_TRUE(lines.join(QLatin1Char('\n'))
                        .contains(QStringLiteral("connection"), Qt::CaseInsensitive));
        for (const QString &line : lines) {
            EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral("\\w"))))
                << "a line of punctuation only";
            EXPECT_FALSE(line.contains(QStringLiteral("数据库操作失败")));
            // Qt's own words, English or translated.
            EXPECT_FALSE(line.contains(QStringLiteral("QODBC")));
            EXPECT_FALSE(line.contains(QStringLiteral("Unable to")));
            EXPECT_FALSE(line.contains(QStringLiteral("无法")));
            EXPECT_FALSE(line.contains(QStringLiteral("not open")));
            EXPECT_EQ(lines.count(line), 1);
        }
        if (engine() == "MariaDB") { // its records carry the driver's name
            EXPECT_TRUE(text.startsWith(QStringLiteral("[ma-")));
        }
    }
    EXPECT_EQ(
        server().column(QStringLiteral("select pe_deptment from lib_people order by id")),
        (std::vector<std::optional<QString>>{QStringLiteral("采编部"), QStringLiteral("流通部")}));
}

INSTANTIATE_TEST_SUITE_P(Engines, EngineText,
                         testing::Combine(testing::Values("PostgreSQL", "MariaDB"),
                                          testing::Values("session killed", "server restarted")),
                         [](const testing::TestParamInfo<Case> &i) {
                             std::string name = std::get<0>(i.param) + "_" + std::get<1>(i.param);
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

} // namespace

int main(int argc, char **argv) {
    return ulvtest::RunWindowTests(argc, argv, QString::fromUtf8(ApplicationTitle), [] {
        const int rc = RUN_ALL_TESTS();
        Servers().clear();
        return rc;
    });
}
