// The rename on PostgreSQL streaming replication: a data source on the hot
// standby lists and is refused the write with the engine's text; one that
// names both hosts reaches whichever is writable, before and after a
// failover; a primary killed mid-rename leaves it whole or absent on the
// promoted standby; with synchronous replication and the standby gone the
// commit waits until the administrator ends the session.
#include "Startup.h"
#include "data/DeptOps.h"
#include "tests/cluster/ClusterProgram.h"
#include "tests/support/ServerDb.h"
#include "tests/support/WindowTestMain.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace {

using ulvtest::ClusterProgram;
using ulvtest::Done;
using ulvtest::PostgresServer;

const QString Old = QStringLiteral("采编部");
const QString New = QStringLiteral("采编中心");
const QString Other = QStringLiteral("流通部");
// Enough rows that the rename is still running when the primary is killed.
constexpr int LongRows = 400000;

class Standby : public testing::Test {
protected:
    // A primary and its standby, each with a data source of its own, and
    // one that names both and asks for the writable one. The driver
    // manager keeps a data source for 20 s whatever odbc.ini says later:
    // every pair has names of its own.
    void SetUp() override {
        static int pairs = 0;
        const QString n = QString::number(++pairs);
        PostgresServer::Options p;
        p.replication = true;
        primary = std::make_unique<PostgresServer>(QStringLiteral("PgPrimary") + n, p);
        PostgresServer::Options s;
        s.standbyOf = primary.get();
        standby = std::make_unique<PostgresServer>(QStringLiteral("PgStandby") + n, s);
        both = QStringLiteral("PgBoth") + n;
        // psqlODBC keeps 9 characters of Port, too few for a list: the hosts
        // and ports go to libpq through pqopt, with no Servername or Port.
        primary->addDsn(
            both, {{QStringLiteral("Servername"), QString()},
                   {QStringLiteral("Port"), QString()},
                   {QStringLiteral("pqopt"), QStringLiteral("host=127.0.0.1,127.0.0.1 port=%1,%2 "
                                                            "target_session_attrs=read-write")
                                                 .arg(primary->port())
                                                 .arg(standby->port())}});
    }
    void TearDown() override {
        standby.reset();
        primary.reset();
    }

    void Fill(int old) {
        primary->exec(QStringLiteral("insert into lib_people (pe_name, pe_deptment) select "
                                     "'p' || g, case when mod(g, 3) = 0 then %1 else %2 end "
                                     "from generate_series(1, %3) g;")
                          .arg(primary->literal(Other), primary->literal(Old))
                          .arg(old + old / 2));
        CaughtUp();
    }
    // Waits until the standby has replayed everything the primary wrote:
    // up to where WAL is inserted, since the primary's commits do not wait
    // for it to be written (synchronous_commit=off).
    void CaughtUp() {
        const auto lsn =
            primary->column(QStringLiteral("select pg_current_wal_insert_lsn()::text"));
        ASSERT_EQ(lsn.size(), 1u);
        QElapsedTimer t;
        t.start();
        while (
            standby->column(
                QStringLiteral("select (pg_last_wal_replay_lsn() >= '%1')::text").arg(*lsn[0])) !=
            std::vector<std::optional<QString>>{QStringLiteral("true")}) {
            ASSERT_LT(t.elapsed(), 30000) << "the standby does not follow";
            QThread::msleep(20);
        }
    }
    static qint64 Count(PostgresServer &db, const QString &dept) {
        const auto v =
            db.column(QStringLiteral("select count(*) from lib_people where pe_deptment = %1")
                          .arg(db.literal(dept)));
        return v.size() == 1 && v[0] ? v[0]->toLongLong() : -1;
    }
    static std::vector<std::optional<QString>> Table(PostgresServer &db) {
        return db.column(QStringLiteral("select concat_ws('|', id, pe_name, coalesce(pe_deptment, "
                                        "'<NULL>')) from lib_people order by id"));
    }
    // Runs `act` on another thread once the rename's UPDATE runs on `db`,
    // with the backend's pid.
    static std::thread WhenRenaming(PostgresServer &db, const QString &waitEvent,
                                    std::function<void(const QString &)> act) {
        return std::thread([&db, waitEvent, act = std::move(act)] {
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 60000) {
                QString where = QStringLiteral("usename = 'ulvane' and state = 'active' and "
                                               "query like 'update lib_people%'");
                if (!waitEvent.isEmpty())
                    where += QStringLiteral(" and wait_event = '%1'").arg(waitEvent);
                const auto v = db.column(
                    QStringLiteral("select pid::text from pg_stat_activity where ") + where);
                if (v.size() == 1 && v[0]) {
                    act(*v[0]);
                    return;
                }
                QThread::msleep(20);
            }
            ADD_FAILURE() << "the rename never ran";
        });
    }
    // synchronous_standby_names for new sessions, once the server has read it.
    void SetStandbyNames(const QString &names) {
        primary->exec(QStringLiteral("alter system set synchronous_standby_names = '%1';"
                                     "select pg_reload_conf();")
                          .arg(names));
        QElapsedTimer t;
        t.start();
        while (primary->column(QStringLiteral("select current_setting("
                                              "'synchronous_standby_names')")) !=
               std::vector<std::optional<QString>>{names}) {
            ASSERT_LT(t.elapsed(), 30000) << "the server does not take the setting";
            QThread::msleep(20);
        }
    }
    ClusterProgram Start(PostgresServer &db, const QString &dsn) {
        return ClusterProgram(dsn, db.user(), db.password());
    }

    std::unique_ptr<PostgresServer> primary, standby;
    QString both;
};

TEST_F(Standby, StandbyListsTheNamesAndRefusesTheRenameWithTheEnginesText) {
    primary->insertDepts({Old, Other, Old});
    CaughtUp();
    const auto before = Table(*primary);
    ClusterProgram program = Start(*standby, standby->dsn());
    ASSERT_TRUE(program.window()) << program.openError().toStdString();
    ASSERT_TRUE(program.boxes().empty()) << program.boxes().front().text.toStdString();
    EXPECT_EQ(program.state().olds,
              (QStringList{QStringLiteral("请选择要修改的单位"), QString(), Other, Old}));
    const auto boxes = program.rename(Old, New);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(
        boxes[1].text.contains(QStringLiteral("cannot execute UPDATE in a read-only transaction")))
        << boxes[1].text.toStdString();
    EXPECT_EQ(boxes[1].flags, unsigned(ulv::MB_OK | ulv::MB_ICONSTOP));
    EXPECT_EQ(Table(*primary), before);
    EXPECT_EQ(Table(*standby), before);
}

TEST_F(Standby, BothHostsSourceRenamesOnTheNewPrimaryAfterFailover) {
    primary->insertDepts({Old, Other, Old});
    {
        ClusterProgram program = Start(*primary, both);
        ASSERT_TRUE(program.window()) << program.openError().toStdString();
        const auto boxes = program.rename(Old, New);
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[1].text, Done);
    }
    EXPECT_EQ(Count(*primary, New), 2);
    CaughtUp();
    primary->stop();
    standby->promote();
    ClusterProgram program = Start(*standby, both);
    ASSERT_TRUE(program.window()) << program.openError().toStdString();
    const auto boxes = program.rename(Other, Old);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, Done);
    EXPECT_EQ(Count(*standby, Old), 1);
    EXPECT_EQ(Count(*standby, New), 2);
}

TEST_F(Standby, PrimaryKilledDuringARenameLeavesItWholeOrAbsentAfterFailover) {
    Fill(LongRows);
    {
        ClusterProgram program = Start(*primary, both);
        ASSERT_TRUE(program.window()) << program.openError().toStdString();
        std::thread killer =
            WhenRenaming(*primary, QString(), [this](const QString &) { primary->sendKill(); });
        const auto boxes = program.rename(Old, New);
        killer.join();
        primary->kill();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_NE(boxes[1].text, Done) << "the primary went before the commit";
        EXPECT_TRUE(
            boxes[1].text.endsWith(QString::fromUtf8(ulv::RenameMayHaveRun) + QLatin1Char('.')))
            << boxes[1].text.toStdString();
        EXPECT_EQ(boxes[1].flags, unsigned(ulv::MB_OK | ulv::MB_ICONSTOP));
    }
    standby->promote();
    const qint64 renamed = Count(*standby, New);
    EXPECT_TRUE(renamed == 0 || renamed == LongRows) << renamed << " rows renamed";
    EXPECT_EQ(Count(*standby, Old), LongRows - renamed);

    // The operator starts again: the both-hosts source reaches the new
    // primary and the rename goes through there.
    ClusterProgram program = Start(*standby, both);
    ASSERT_TRUE(program.window()) << program.openError().toStdString();
    if (renamed == 0) {
        const auto boxes = program.rename(Old, New);
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[1].text, Done);
    }
    EXPECT_EQ(Count(*standby, Old), 0);
    EXPECT_EQ(Count(*standby, New), LongRows);
}

// Synchronous replication with its standby gone: the commit waits without
// end. Ended by the administrator, the session is lost to the program,
// though the rename had committed on the primary; the next start lists the
// new name only, so the operator's retry renames nothing.
TEST_F(Standby, SynchronousCommitWithoutItsStandbyWaitsUntilTheSessionIsEnded) {
    primary->insertDepts({Old, Other, Old});
    CaughtUp();
    standby->stop();
    // The role's setting outranks the server's command line; the names
    // last, since from then on every commit that must be durable waits.
    primary->exec(QStringLiteral("alter role ulvane set synchronous_commit = on;"));
    SetStandbyNames(QStringLiteral("*"));
    {
        ClusterProgram program = Start(*primary, primary->dsn());
        ASSERT_TRUE(program.window()) << program.openError().toStdString();
        std::atomic<bool> waited{false};
        std::atomic<int> cursor{-2};
        std::thread admin =
            WhenRenaming(*primary, QStringLiteral("SyncRep"), [&](const QString &pid) {
                waited = true;
                // The UI thread is blocked in the commit: nothing changes it now.
                const QCursor *c = QGuiApplication::overrideCursor();
                cursor = c ? int(c->shape()) : -1;
                primary->exec(QStringLiteral("select pg_terminate_backend(%1)").arg(pid));
            });
        const auto boxes = program.rename(Old, New);
        admin.join();
        EXPECT_TRUE(waited) << "the commit did not wait for the standby";
        EXPECT_EQ(cursor, int(Qt::WaitCursor)) << "the long wait shows the wait cursor";
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "and ends with it";
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_NE(boxes[1].text, Done);
        EXPECT_EQ(boxes[1].flags, unsigned(ulv::MB_OK | ulv::MB_ICONSTOP));
        EXPECT_TRUE(boxes[1].text.contains(QStringLiteral("connection"), Qt::CaseInsensitive))
            << boxes[1].text.toStdString();
        // It did: the operator is told it may have.
        EXPECT_TRUE(
            boxes[1].text.endsWith(QString::fromUtf8(ulv::RenameMayHaveRun) + QLatin1Char('.')))
            << boxes[1].text.toStdString();
    }
    EXPECT_EQ(Count(*primary, New), 2) << "committed locally all the same";
    SetStandbyNames(QString());
    primary->exec(QStringLiteral("alter role ulvane reset synchronous_commit;"));
    ClusterProgram again = Start(*primary, primary->dsn());
    ASSERT_TRUE(again.window()) << again.openError().toStdString();
    EXPECT_EQ(again.state().olds,
              (QStringList{QStringLiteral("请选择要修改的单位"), QString(), Other, New}));
}

} // namespace

int main(int argc, char **argv) {
    return ulvtest::RunWindowTests(argc, argv, QString::fromUtf8(ulv::ApplicationTitle),
                                   [] { return RUN_ALL_TESTS(); });
}
