// Department listing and rename through ODBC against the engine's own
// command-line client doing the same statement on the same data.
//   bench_dept_ops [runs [sqlite|pg]]   (default 5 runs, both engines;
//   each run renames there and back on each side, so 2 x runs pairs)
// The connection is opened as the program opens it (TDatabase::Open). Each
// figure is the ratio within a pair (ours, the client's, run one after the
// other), shown as min / median / max over the pairs; the goal is judged on
// the median of the pairs.
// The client is timed by its own timer around the statement (sqlite3's
// .timer, psql's \timing), as ours excludes connecting; its wall time with
// start-up and login is shown beside it.
#include "data/DeptOps.h"
#include "db/Database.h"
#include "db/SqliteLibrary.h"
#include "db/TQuery.h"
#include "tests/support/OdbcSandbox.h"
#include "tests/support/ServerDb.h"
#include "tests/support/SqliteDb.h"

#include "bench/Figures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using ulvbench::Median;
using ulvbench::Of;
using ulvbench::Spread;

constexpr int Rows = 1000000;
constexpr int Names = 20000;
// Every fifth row: a department of 200,000 rows.
const QString Big = QStringLiteral("采编部");
const QString Big2 = QStringLiteral("采编中心");
const QString ListSql =
    QStringLiteral("select pe_deptment from lib_people group by pe_deptment order by pe_deptment");

QString RenameSql(const QString &from, const QString &to) {
    // Bench constants only; nothing from outside enters these statements.
    return QStringLiteral("update lib_people set pe_deptment = '%1' where pe_deptment = '%2';")
        .arg(to, from);
}

double Ms(const std::function<void()> &f) {
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

struct Timing {
    double own;  // as the client's timer saw the statement
    double wall; // the whole process, with start-up and login
};

// A client run to its end; its rows go to /dev/null, its timer's line
// (the last match of `timer`, in ms or, with `seconds`, in s) is read back.
Timing Client(const QString &program, const QStringList &args, const QByteArray &input,
              const QRegularExpression &timer, bool seconds,
              const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    const bool done = p.waitForFinished(600000);
    const double wall = double(t.nsecsElapsed()) / 1e6;
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QRegularExpressionMatch m;
    for (const QRegularExpressionMatch &each : timer.globalMatch(out))
        m = each;
    if (!done || p.exitCode() != 0 || !m.hasMatch()) {
        std::fprintf(stderr, "%s failed: %s%s\n", qPrintable(program),
                     p.readAllStandardError().constData(), qPrintable(out.left(300)));
        std::exit(2);
    }
    return {m.captured(1).toDouble() * (seconds ? 1000.0 : 1.0), wall};
}

// The pragmas the SQLite ODBC driver sets on opening (its TraceFile shows
// them), so that the shell runs the statement on a connection alike.
Timing Sqlite3(const QString &sqlite3, const QString &file, const QString &sql) {
    static const QRegularExpression timer(QStringLiteral("Run Time: real ([0-9.]+)"));
    const QByteArray script = "PRAGMA synchronous = NORMAL;\nPRAGMA foreign_keys = off;\n"
                              ".timer on\n.once /dev/null\n" +
                              sql.toUtf8() + "\n";
    return Client(sqlite3, {file}, script, timer, true);
}

// `ours[i]` and `client[i]` were timed one right after the other.
void Report(const QString &name, const QString &index, const std::vector<double> &ours,
            const std::vector<double> &client, const std::vector<double> &wall, double goal) {
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size() && i < client.size(); ++i)
        ratios.push_back(ours[i] / client[i]);
    const Spread r = Of(ratios);
    std::printf("%-34s %-5s %9.1f %9.1f  %6.3f %6.3f %6.3f %6.2f %-6s  wall %7.1f\n",
                qPrintable(name), qPrintable(index), Median(ours), Median(client), r.min, r.median,
                r.max, goal, r.median <= goal ? "ok" : "MISSED", Median(wall));
    std::fflush(stdout);
}

// Renames there and back, alternating which side starts, so that both
// sides see the same file state; the first pass of each only warms up.
void CompareRename(const QString &name, const QString &index, int runs,
                   const std::function<void()> &before, const std::function<void(bool)> &ours,
                   const std::function<Timing(bool)> &client, double goal) {
    before();
    ours(true);
    ours(false);
    client(true);
    client(false);
    std::vector<double> a, b, w;
    const auto oursPair = [&] {
        for (bool forth : {true, false}) {
            before();
            a.push_back(Ms([&] { ours(forth); }));
        }
    };
    const auto clientPair = [&] {
        for (bool forth : {true, false}) {
            before();
            const Timing t = client(forth);
            b.push_back(t.own);
            w.push_back(t.wall);
        }
    };
    for (int r = 0; r < runs; ++r) {
        if (r % 2) {
            oursPair();
            clientPair();
        } else {
            clientPair();
            oursPair();
        }
    }
    Report(name, index, a, b, w, goal);
}

void CompareList(const QString &name, const QString &index, int runs,
                 const std::function<void()> &ours, const std::function<Timing()> &client,
                 double goal) {
    ours();
    client();
    std::vector<double> a, b, w;
    for (int r = 0; r < runs * 2; ++r) {
        // Alternating which side goes first, as for the renames.
        const auto one = [&] { a.push_back(Ms(ours)); };
        const auto other = [&] {
            const Timing t = client();
            b.push_back(t.own);
            w.push_back(t.wall);
        };
        if (r % 2) {
            other();
            one();
        } else {
            one();
            other();
        }
    }
    Report(name, index, a, b, w, goal);
}

// As the connection module opens LibDB: by data source name with the login
// in its parameters.
void Open(ulv::TDatabase &LibDB, const ulvtest::TestDb &db) {
    LibDB.DatabaseName = QStringLiteral("LibDB");
    LibDB.AliasName = db.dsn();
    LibDB.SetLogin(db.user(), db.password());
    LibDB.Open();
}

void BenchSqlite(int runs) {
    // StepAPI as the administrator's guide advises for large registers (ULVANE_BENCH_STEPAPI=0:
    // without it).
    const bool step = qEnvironmentVariable("ULVANE_BENCH_STEPAPI") != QLatin1String("0");
    ulvtest::SqliteDb db(
        QStringLiteral("BenchSQLite"),
        {{QStringLiteral("StepAPI"), step ? QStringLiteral("1") : QStringLiteral("0")}});
    db.exec(QStringLiteral("begin; insert into lib_people (pe_name, pe_deptment) "
                           "with recursive c(x) as (select 1 union all select x + 1 from c "
                           "where x < %1) select 'p' || x, case when x % 5 = 0 then '%2' "
                           "else '部门' || (x % %3) end from c; commit;")
                .arg(Rows)
                .arg(Big)
                .arg(Names - 1));
    const QString sqlite3 = ulvtest::FindProgram(QStringLiteral("sqlite3"));
    ulv::TDatabase LibDB;
    Open(LibDB, db);
    ulv::TQuery qrTmp;
    for (const bool indexed : {false, true}) {
        const QString idx = indexed ? QStringLiteral("yes") : QStringLiteral("no");
        db.exec(indexed ? QStringLiteral("create index ix_dept on lib_people (pe_deptment);")
                        : QStringLiteral("drop index if exists ix_dept;"));
        CompareRename(
            QStringLiteral("P1 rename 200k rows, SQLite"), idx, runs, [] {},
            [&](bool forth) { ulv::UpdateDept(qrTmp, forth ? Big : Big2, forth ? Big2 : Big); },
            [&](bool forth) {
                return Sqlite3(sqlite3, db.file(),
                               forth ? RenameSql(Big, Big2) : RenameSql(Big2, Big));
            },
            1.05);
        qsizetype count = 0;
        CompareList(
            QStringLiteral("P2 list 20,000 names, SQLite"), idx, runs,
            [&] {
                count = 0;
                ulv::ListDeptNames(qrTmp, [&](const QString &) { ++count; });
            },
            [&] { return Sqlite3(sqlite3, db.file(), ListSql + QLatin1Char(';')); }, 1.1);
        if (count != Names)
            std::fprintf(stderr, "listing handed over %lld names\n", static_cast<long long>(count));
    }
    LibDB.Close();
}

void BenchPostgres(int runs) {
    ulvtest::PostgresServer pg(QStringLiteral("BenchPG"));
    pg.exec(QStringLiteral("insert into lib_people (pe_name, pe_deptment) select 'p' || x, "
                           "case when x % 5 = 0 then '%2' else '部门' || (x % %3) end "
                           "from generate_series(1, %1) x; vacuum analyze lib_people;")
                .arg(Rows)
                .arg(Big)
                .arg(Names - 1));
    ulv::TDatabase LibDB;
    Open(LibDB, pg);
    ulv::TQuery qrTmp;
    // psql over the same TCP loopback path as the driver, with the same login.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), pg.password());
    const QStringList conn{QStringLiteral("-X"), QStringLiteral("-q"),
                           QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                           QStringLiteral("-p"), QString::number(pg.port()),
                           QStringLiteral("-U"), pg.user(),
                           QStringLiteral("-d"), QStringLiteral("ulvane"),
                           QStringLiteral("-o"), QProcess::nullDevice(),
                           QStringLiteral("-c"), QStringLiteral("\\timing on"),
                           QStringLiteral("-c")};
    static const QRegularExpression timer(QStringLiteral("Time: ([0-9.]+) ms"));
    const QString psql = pg.binDir() + QStringLiteral("/psql");
    for (const bool indexed : {false, true}) {
        const QString idx = indexed ? QStringLiteral("yes") : QStringLiteral("no");
        pg.exec(indexed ? QStringLiteral("create index ix_dept on lib_people (pe_deptment);")
                        : QStringLiteral("drop index if exists ix_dept;"));
        CompareRename(
            QStringLiteral("P5 rename 200k rows, PostgreSQL"), idx, runs,
            [&] { pg.exec(QStringLiteral("vacuum lib_people; checkpoint;")); },
            [&](bool forth) { ulv::UpdateDept(qrTmp, forth ? Big : Big2, forth ? Big2 : Big); },
            [&](bool forth) {
                return Client(
                    psql, conn + QStringList{forth ? RenameSql(Big, Big2) : RenameSql(Big2, Big)},
                    {}, timer, false, env);
            },
            1.1);
    }
    LibDB.Close();
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // SQLite as the program runs it: there the driver's first connection
    // starts it, here the fixture's own connection would.
    ulv::PrepareSqliteLibrary(QStringLiteral("libsqlite3odbc.so"));
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    ulvtest::OdbcSandbox::Shared();
    std::printf("%d rows, %d names; %d pairs per figure; ms are medians\n", Rows, Names, runs * 2);
    std::printf("%-34s %-5s %9s %9s  %6s %6s %6s %6s\n", "case", "index", "ulvane", "client", "min",
                "median", "max", "goal");
    std::printf("(min / median / max: of the ratio ulvane / client within each pair; client: "
                "its own timer; wall: the client process as a whole)\n");
    try {
        const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
        if (only.isEmpty() || only == QLatin1String("sqlite"))
            BenchSqlite(runs);
        if (only.isEmpty() || only == QLatin1String("pg"))
            BenchPostgres(runs);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 2;
    }
    return 0;
}
