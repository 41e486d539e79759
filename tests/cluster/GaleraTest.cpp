// The rename on a three-node Galera cluster: what one node commits, every
// node holds; a conflicting write on another node is retried as the server
// retries its own autocommit statements, and reported with the engine's
// text when it persists; a node killed mid-rename leaves the rename whole or
// absent; a node cut off from its peers refuses with the engine's text.
// The cases share one cluster and run in order: the last one takes it apart.
#include "Startup.h"
#include "data/DeptOps.h"
#include "tests/cluster/ClusterProgram.h"
#include "tests/support/GaleraCluster.h"
#include "tests/support/WindowTestMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using ulvtest::ClusterProgram;
using ulvtest::Done;

const QString Old = QStringLiteral("采编部");
const QString New = QStringLiteral("采编中心");
const QString Other = QStringLiteral("流通部");
// Enough rows that the rename is still running when another node acts.
constexpr int LongRows = 60000;

std::unique_ptr<ulvtest::GaleraCluster> &Cluster() {
    static std::unique_ptr<ulvtest::GaleraCluster> cluster;
    return cluster;
}

class Galera : public testing::Test {
protected:
    ulvtest::GaleraCluster &cluster() { return *Cluster(); }
    ulvtest::MariaDbServer &node(int i) { return cluster().node(i); }

    // lib_people afresh: `old` rows of Old between rows of Other, the first
    // row Old, written on node 1 and read back on every node. Galera spaces
    // the ids by the nodes' count and offset: rows are found by order, never
    // by an id.
    void Fill(int old) {
        node(0).resetTable();
        node(0).exec(QStringLiteral("insert into lib_people (pe_name, pe_deptment) select "
                                    "concat('p', seq), if(mod(seq, 3) = 0, %1, %2) from "
                                    "seq_1_to_%3;")
                         .arg(node(0).literal(Other), node(0).literal(Old))
                         .arg(old + old / 2));
        for (int i = 0; i < cluster().size(); ++i)
            ASSERT_EQ(Count(i, Old), old) << "node " << i + 1;
    }
    qint64 Count(int i, const QString &dept) {
        const auto v = cluster().column(
            i, QStringLiteral("select count(*) from lib_people where pe_deptment = %1")
                   .arg(node(i).literal(dept)));
        return v.size() == 1 && v[0] ? v[0]->toLongLong() : -1;
    }
    // Every row, every column, in id order.
    std::vector<std::optional<QString>> Table(int i) {
        return cluster().column(
            i, QStringLiteral("select concat_ws('|', id, pe_name, coalesce(pe_deptment, "
                              "'<NULL>')) from lib_people order by id"));
    }
    // The whole table as a count and a checksum of every row.
    QString Print(int i) {
        const auto v = cluster().column(
            i, QStringLiteral("select concat(count(*), ':', coalesce(sum(crc32(concat_ws('|', "
                              "id, pe_name, coalesce(pe_deptment, '<NULL>')))), 0)) from "
                              "lib_people"));
        return v.size() == 1 && v[0] ? *v[0] : QString();
    }
    // Runs `act` on another thread once the rename's UPDATE runs on node 1.
    std::thread WhenRenaming(std::function<void()> act) {
        return std::thread([this, act = std::move(act)] {
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 60000) {
                const auto v = node(0).column(QStringLiteral(
                    "select count(*) from information_schema.processlist where user = 'ulvane' "
                    "and info like 'update lib_people%'"));
                if (v.size() == 1 && v[0] && v[0]->toInt() > 0) {
                    act();
                    return;
                }
                QThread::msleep(20);
            }
            ADD_FAILURE() << "the rename never ran on node 1";
        });
    }
    qint64 Status(int i, const QString &name) { return node(i).variable(name).toLongLong(); }
};

TEST_F(Galera, RenameOnOneNodeChangesExactlyItsRowsOnEveryNode) {
    node(0).resetTable();
    node(0).insertDepts({Old, Other, QStringLiteral(" 采编部"), Old, std::nullopt,
                         QStringLiteral("采编部 "), QString()});
    std::vector<std::optional<QString>> expected = Table(0);
    // The rows that hold Old, trailing blanks aside: MariaDB's collations
    // do not count them (docs/administrator.md).
    static const QRegularExpression trailing(QStringLiteral(" +$"));
    for (auto &row : expected)
        if (row->section(QLatin1Char('|'), 2).remove(trailing) == Old)
            row = row->section(QLatin1Char('|'), 0, 1) + QLatin1Char('|') + New;

    ClusterProgram program(node(0).dsn(), node(0).user(), node(0).password());
    ASSERT_TRUE(program.window()) << program.openError().toStdString();
    ASSERT_TRUE(program.boxes().empty()) << program.boxes().front().text.toStdString();
    const auto boxes = program.rename(Old, New);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, Done);
    for (int i = 0; i < cluster().size(); ++i)
        EXPECT_EQ(Table(i), expected) << "node " << i + 1;
}

// Node 2 changes a row that node 1's rename has locked and commits first:
// node 1's UPDATE is aborted by the cluster (a brute-force abort) and fails
// as a deadlock. The server retries a plain autocommit statement
// (wsrep_retry_autocommit) but not a prepared one: the program's own retry
// makes up for that, as often as the server's setting allows.
TEST_F(Galera, ConflictingWriteOnAnotherNodeIsRetriedAsTheServerRetries) {
    Fill(LongRows);
    const qint64 aborts = Status(0, QStringLiteral("wsrep_local_bf_aborts"));
    ClusterProgram program(node(0).dsn(), node(0).user(), node(0).password());
    ASSERT_TRUE(program.window()) << program.openError().toStdString();
    std::thread other = WhenRenaming([this] {
        node(1).exec(QStringLiteral("update lib_people set pe_name = 'x' order by id limit 1"));
    });
    const auto boxes = program.rename(Old, New);
    other.join();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, Done);
    EXPECT_GT(Status(0, QStringLiteral("wsrep_local_bf_aborts")), aborts)
        << "no conflict happened: the case proves nothing";
    const QString print = Print(0);
    for (int i = 0; i < cluster().size(); ++i) {
        EXPECT_EQ(Count(i, Old), 0) << "node " << i + 1;
        EXPECT_EQ(Count(i, New), LongRows) << "node " << i + 1;
        EXPECT_EQ(Print(i), print) << "node " << i + 1;
    }
    EXPECT_EQ(
        cluster().column(1, QStringLiteral("select pe_name from lib_people order by id limit 1")),
        (std::vector<std::optional<QString>>{QStringLiteral("x")}));

    // A second conflict on the same connection: the server's setting is not
    // asked again (the general log shows every question).
    node(0).exec(QStringLiteral("set global general_log_file = %1; set global general_log = 1;")
                     .arg(node(0).literal(node(0).generalLogFile())));
    const qint64 firstAborts = Status(0, QStringLiteral("wsrep_local_bf_aborts"));
    std::thread again = WhenRenaming([this] {
        node(1).exec(QStringLiteral("update lib_people set pe_name = 'z' order by id limit 1"));
    });
    const auto back = program.rename(New, Old);
    again.join();
    node(0).exec(QStringLiteral("set global general_log = 0;"));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].text, Done);
    EXPECT_GT(Status(0, QStringLiteral("wsrep_local_bf_aborts")), firstAborts)
        << "no second conflict happened: this part proves nothing";
    EXPECT_EQ(Count(0, Old), LongRows);
    QFile log(node(0).generalLogFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().count("@@wsrep_on"), 0) << "asked again on the same connection";
}

TEST_F(Galera, ConflictThatPersistsShowsTheEnginesTextAndTheRetryWorks) {
    Fill(LongRows);
    // The server would not retry either: the first conflict is the last.
    node(0).exec(QStringLiteral("set global wsrep_retry_autocommit = 0"));
    ClusterProgram program(node(0).dsn(), node(0).user(), node(0).password());
    ASSERT_TRUE(program.window()) << program.openError().toStdString();
    // The operator's choice and typing, as the window holds them when the
    // rename starts.
    program.choose(Old, New);
    const ulvtest::WindowState before = program.state();
    std::thread other = WhenRenaming([this] {
        node(1).exec(QStringLiteral("update lib_people set pe_name = 'y' order by id limit 1"));
    });
    const auto failed = program.rename(Old, New);
    other.join();
    node(0).exec(QStringLiteral("set global wsrep_retry_autocommit = 1"));
    ASSERT_EQ(failed.size(), 2u);
    // The driver's record, one line: its name and version, then the server's words.
    EXPECT_TRUE(failed[1].text.startsWith(QStringLiteral("[ma-")) &&
                failed[1].text.contains(QStringLiteral(
                    "]Deadlock found when trying to get lock; try restarting transaction")) &&
                !failed[1].text.contains(QLatin1Char('\n')))
        << failed[1].text.toStdString();
    EXPECT_EQ(failed[1].flags, unsigned(ulv::MB_OK | ulv::MB_ICONSTOP));
    EXPECT_EQ(program.state(), before) << "a failed rename keeps the lists as they were";
    for (int i = 0; i < cluster().size(); ++i) {
        EXPECT_EQ(Count(i, Old), LongRows) << "node " << i + 1;
        EXPECT_EQ(Count(i, New), 0) << "node " << i + 1;
    }

    const auto retried = program.rename(Old, New);
    ASSERT_EQ(retried.size(), 2u);
    EXPECT_EQ(retried[1].text, Done);
    for (int i = 0; i < cluster().size(); ++i) {
        EXPECT_EQ(Count(i, Old), 0) << "node " << i + 1;
        EXPECT_EQ(Count(i, New), LongRows) << "node " << i + 1;
    }
}

// The rename waits on node 1 for a row lock that another session holds
// while node 3 is killed and its peers part with it; then the lock goes and
// the rename replicates. (Killed while the rename's write-set was already
// on its way, the survivors once kept it "Waiting for certification" for
// minutes after they had formed their new view: Galera's own hang, not one
// the tool can end.)
TEST_F(Galera, NodeKilledDuringARenameLeavesItWholeOrAbsent) {
    Fill(LongRows);
    QProcess holder;
    holder.start(QStringLiteral("mariadb"),
                 {QStringLiteral("--no-defaults"), QStringLiteral("-S"), node(0).socket(),
                  QStringLiteral("-u"), QStringLiteral("root"), QStringLiteral("ulvane"),
                  QStringLiteral("-e"),
                  QStringLiteral("begin; select id from lib_people where pe_deptment = %1 "
                                 "order by id desc limit 1 for update; select sleep(600);")
                      .arg(node(0).literal(Old))});
    ASSERT_TRUE(holder.waitForStarted());
    const QString holding = QStringLiteral(
        "select id from information_schema.processlist where info like 'select sleep(600)%'");
    QElapsedTimer t;
    t.start();
    while (node(0).column(holding).empty()) {
        ASSERT_LT(t.elapsed(), 30000) << "the lock was never taken";
        QThread::msleep(20);
    }
    ClusterProgram program(node(0).dsn(), node(0).user(), node(0).password());
    ASSERT_TRUE(program.window()) << program.openError().toStdString();
    std::atomic<bool> parted{false};
    std::thread killer = WhenRenaming([&] {
        node(2).sendKill();
        QElapsedTimer w;
        w.start();
        while (w.elapsed() < 60000 && !parted) {
            parted = node(0).variable(QStringLiteral("wsrep_cluster_size")) == QLatin1String("2");
            QThread::msleep(50);
        }
        const auto id = node(0).column(holding);
        if (!id.empty() && id[0])
            node(0).exec(QStringLiteral("kill %1").arg(*id[0]));
    });
    const auto boxes = program.rename(Old, New);
    killer.join();
    holder.waitForFinished();
    node(2).kill();
    EXPECT_TRUE(parted) << "node 1 never saw node 3 go";
    ASSERT_EQ(boxes.size(), 2u);
    const bool committed = boxes[1].text == Done;
    SCOPED_TRACE(committed ? "committed" : "failed: " + boxes[1].text.toStdString());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Count(i, Old), committed ? 0 : LongRows) << "node " << i + 1;
        EXPECT_EQ(Count(i, New), committed ? LongRows : 0) << "node " << i + 1;
    }
    const QString print = Print(0);
    EXPECT_EQ(Print(1), print);
    cluster().rejoin(2);
    EXPECT_EQ(Print(2), print) << "the rejoined node holds another table";
}

// Node 1, the tool's own, dies while the rename commits (held there by a
// backup's commit lock) after the other nodes have committed it: the report
// gives the engine's text of the loss and then says that the rename may or
// may not have taken effect; the next click says the same and that it did
// nothing; a start on a survivor lists the new name.
TEST_F(Galera, ConnectedNodeDyingDuringTheCommitIsReportedAsMaybeDone) {
    Fill(LongRows);
    QProcess backup;
    backup.start(QStringLiteral("mariadb"),
                 {QStringLiteral("--no-defaults"), QStringLiteral("-S"), node(0).socket(),
                  QStringLiteral("-u"), QStringLiteral("root"), QStringLiteral("-e"),
                  QStringLiteral("backup stage start; backup stage block_commit; "
                                 "select sleep(600);")});
    ASSERT_TRUE(backup.waitForStarted());
    QElapsedTimer t;
    t.start();
    while (node(0)
               .column(QStringLiteral("select id from information_schema.processlist where "
                                      "info like 'select sleep(600)%'"))
               .empty()) {
        ASSERT_LT(t.elapsed(), 30000) << "the backup never blocked commits";
        QThread::msleep(20);
    }
    auto program =
        std::make_unique<ClusterProgram>(node(0).dsn(), node(0).user(), node(0).password());
    ASSERT_TRUE(program->window()) << program->openError().toStdString();
    program->choose(Old, New);
    const ulvtest::WindowState before = program->state();
    std::atomic<bool> committing{false};
    std::thread killer = WhenRenaming([&] {
        QElapsedTimer w;
        w.start();
        while (w.elapsed() < 60000 && !committing) {
            const auto state = node(0).column(QStringLiteral(
                "select state from information_schema.processlist where user = 'ulvane' and "
                "info like 'update lib_people%'"));
            // Replicated, and held before its commit on this node.
            committing =
                !state.empty() && state[0] && state[0]->contains(QStringLiteral("certification"));
            QThread::msleep(20);
        }
        // Killed once the others have committed it, as seen in the field.
        while (w.elapsed() < 60000 && committing &&
               node(1).column(QStringLiteral("select count(*) from lib_people where "
                                             "pe_deptment = %1")
                                  .arg(node(1).literal(New))) !=
                   std::vector<std::optional<QString>>{QString::number(LongRows)})
            QThread::msleep(20);
        node(0).sendKill();
    });
    const auto boxes = program->rename(Old, New);
    killer.join();
    backup.waitForFinished();
    node(0).kill();
    EXPECT_TRUE(committing) << "the rename was not held in its commit";
    ASSERT_EQ(boxes.size(), 2u);
    const QString mayHaveRun = QString::fromUtf8(ulv::RenameMayHaveRun);
    const QStringList lines = boxes[1].text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << boxes[1].text.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[ma-")) &&
                lines[0].contains(QStringLiteral("connection"), Qt::CaseInsensitive))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], mayHaveRun + QLatin1Char('.'));
    EXPECT_EQ(boxes[1].flags, unsigned(ulv::MB_OK | ulv::MB_ICONSTOP));
    EXPECT_EQ(program->state(), before) << "a failed rename keeps the lists as they were";

    const auto again = program->rename(Old, New);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].text, lines[0] + QLatin1Char('\n') + mayHaveRun + QLatin1Char('\n') +
                                 QString::fromUtf8(ulv::RenameNotRunEarlier) + QLatin1Char('.'));
    program.reset();

    for (int i = 1; i < cluster().size(); ++i) {
        EXPECT_EQ(Count(i, New), LongRows) << "node " << i + 1;
        EXPECT_EQ(Count(i, Old), 0) << "node " << i + 1;
    }
    ClusterProgram survivor(node(1).dsn(), node(1).user(), node(1).password());
    ASSERT_TRUE(survivor.window()) << survivor.openError().toStdString();
    EXPECT_TRUE(survivor.state().olds.contains(New));
    EXPECT_FALSE(survivor.state().olds.contains(Old));
    cluster().rejoin(0);
    EXPECT_EQ(Print(0), Print(1)) << "the rejoined node holds another table";
}

// Last: it leaves node 1 alone.
TEST_F(Galera, NodeCutOffFromItsPeersRefusesWithTheEnginesText) {
    node(0).resetTable();
    node(0).insertDepts({Old, Other});
    ASSERT_EQ(Count(2, Old), 1);
    node(1).kill();
    node(2).kill();
    cluster().waitStatus(0, QStringLiteral("non-Primary"));
    const QString refused = QStringLiteral("WSREP has not yet prepared node for application use");

    ClusterProgram program(node(0).dsn(), node(0).user(), node(0).password());
    ASSERT_TRUE(program.openError().isEmpty()) << program.openError().toStdString();
    ASSERT_TRUE(program.window()) << "the window comes up after the failed first load";
    ASSERT_EQ(program.boxes().size(), 1u) << "the failed first load is reported";
    EXPECT_TRUE(program.boxes()[0].text.contains(refused)) << program.boxes()[0].text.toStdString();
    EXPECT_EQ(program.boxes()[0].flags, unsigned(ulv::MB_OK | ulv::MB_ICONSTOP));
    EXPECT_EQ(program.state().olds, (QStringList{QStringLiteral("请选择要修改的单位"), QString()}));

    // The empty entry is all there is to rename; the write is refused too.
    const auto boxes = program.rename(QString(), New, 1);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[1].text.contains(refused)) << boxes[1].text.toStdString();
    EXPECT_NE(boxes[1].text, Done);
}

} // namespace

int main(int argc, char **argv) {
    return ulvtest::RunWindowTests(argc, argv, QString::fromUtf8(ulv::ApplicationTitle), [] {
        Cluster() = std::make_unique<ulvtest::GaleraCluster>(QStringLiteral("Galera"));
        const int rc = RUN_ALL_TESTS();
        Cluster().reset();
        return rc;
    });
}
