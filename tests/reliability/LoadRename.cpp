// Load run, not a test: renames one department back and forth on a large
// lib_people through UpdateDept, then checks every row and prints the
// figures (time, resident memory first and last).
//
//   reliability_load [--engine SQLite|PostgreSQL] [--rows N] [--renames N]
#include "data/DeptOps.h"
#include "db/TQuery.h"
#include "tests/support/OdbcSandbox.h"
#include "tests/support/ServerDb.h"
#include "tests/support/SqliteDb.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Fills lib_people with a single insert, renames one department group there and back through
// UpdateDept on one query object, then compares the rows read back with values computed in C++.
// The SQL case expression of the fill and Initial() state the same rule from id to department, so
// they must change together. The group's size is counted before the first rename and is the
// yardstick for the checks between renames. The exit code is 0 when every check holds, 1 when one
// fails and 2 on an exception.
long RssKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    // The prefix is six characters long; stol skips the padding after it and stops before the
    // unit, so "VmRSS:   5120 kB" gives 5120.
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Indexed by id % 10, so the length is tied to that modulus and to the fill loop in main. Entry 0
// is the group that gets renamed.
const QString Depts[] = {
    QStringLiteral("采编部"),     QStringLiteral("流通部"), QStringLiteral("典藏部"),
    QStringLiteral("参考咨询部"), QStringLiteral("技术部"), QStringLiteral("办公室"),
    QStringLiteral("期刊部"),     QStringLiteral("古籍部"), QStringLiteral("少儿部"),
    QStringLiteral("Dept 9 "), // trailing space: the stored form differs from the trimmed one
};
// Must differ from all of Depts: a rename onto an existing name would merge two groups, and the
// way back would carry both.
const QString Renamed = QStringLiteral("采编中心");

// The department a row starts with; NULL for every 97th.
std::optional<QString> Initial(qint64 id) {
    // Tested before the modulus of 10: id 970 fits both rules and gets NULL, not Depts[0].
    if (id % 97 == 0)
        return std::nullopt;
    return Depts[id % 10];
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QString engine = QStringLiteral("SQLite");
    qint64 rows = 1000000;
    int renames = 1000;
    // Options are read in pairs, so a last option without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString opt = QString::fromLocal8Bit(argv[i]),
                      val = QString::fromLocal8Bit(argv[i + 1]);
        if (opt == QLatin1String("--engine"))
            engine = val;
        else if (opt == QLatin1String("--rows"))
            rows = val.toLongLong();
        else if (opt == QLatin1String("--renames"))
            renames = val.toInt();
    }
    try {
        ulvtest::OdbcSandbox::Shared();
        std::unique_ptr<ulvtest::TestDb> db;
        QString series;
        if (engine == QLatin1String("PostgreSQL")) {
            db = std::make_unique<ulvtest::PostgresServer>();
            series = QStringLiteral("select g as id from generate_series(1, %1) g").arg(rows);
        } else {
            db = std::make_unique<ulvtest::SqliteDb>();
            series = QStringLiteral("with recursive s(id) as (select 1 union all select id + 1 "
                                    "from s where id < %1) select id from s")
                         .arg(rows);
        }
        db->resetTable();
        // SQL takes the first branch that matches, so the NULL case has to lead, as in Initial().
        // The blank after each modulus sign also matters: QString::arg would take "%10" for a
        // place marker.
        QString dept = QStringLiteral("case when id % 97 = 0 then null");
        for (int k = 0; k < 10; ++k)
            dept += QStringLiteral(" when id % 10 = %1 then %2").arg(k).arg(db->literal(Depts[k]));
        dept += QStringLiteral(" end");
        QElapsedTimer clock;
        clock.start();
        db->exec(QStringLiteral("insert into lib_people (id, pe_name, pe_deptment) select id, "
                                "'p' || id, %1 from (%2) t")
                     .arg(dept, series));
        std::printf("engine %s: %lld rows filled in %.1f s\n", qPrintable(engine),
                    static_cast<long long>(rows), clock.elapsed() / 1000.0);

        db->openQt(QStringLiteral("LibDB"));
        ulv::TQuery qrTmp(QStringLiteral("LibDB"));
        const QString countSql =
            QStringLiteral("select count(*) from lib_people where pe_deptment = %1");
        const auto count = [&](const QString &name) {
            return db->column(countSql.arg(db->literal(name)))
                .front()
                .value_or(QString())
                .toLongLong();
        };
        // With the default million rows this is 98970: 100000 multiples of 10, less the 1030
        // multiples of 970 that hold NULL.
        const qint64 groupSize = count(Depts[0]);
        long firstRss = -1;
        int badChecks = 0;
        clock.restart();
        for (int r = 0; r < renames; ++r) {
            // Out with surrounding blanks, which the rename trims; back exactly.
            if (r % 2 == 0)
                ulv::UpdateDept(qrTmp, Depts[0],
                                QStringLiteral("  ") + Renamed + QStringLiteral(" "));
            else
                ulv::UpdateDept(qrTmp, Renamed, Depts[0]);
            // Read after the first rename, so memory taken by that call is already included and
            // the last figure shows growth over the later ones.
            if (r == 0)
                firstRss = RssKb();
            if ((r + 1) % 100 == 0) {
                // At each hundredth rename r is odd (99, 199), so Depts[0] is expected; the choice
                // matters once the interval is odd.
                const QString now = r % 2 == 0 ? Renamed : Depts[0];
                const QString gone = r % 2 == 0 ? Depts[0] : Renamed;
                const bool ok = count(now) == groupSize && count(gone) == 0;
                badChecks += !ok;
                std::printf("rename %4d: %.1f s, RSS %ld kB, group of %lld rows %s\n", r + 1,
                            clock.elapsed() / 1000.0, RssKb(), static_cast<long long>(groupSize),
                            ok ? "in place" : "WRONG");
                std::fflush(stdout);
            }
        }
        // Includes the count queries of the intermediate checks, hence so does the time per
        // rename.
        const double renameSeconds = clock.elapsed() / 1000.0;
        // Taken before allRows() loads the table, which would otherwise swell the figure.
        const long lastRss = RssKb();
        ulvtest::TestDb::closeQt(QStringLiteral("LibDB"));

        // Every row, against what it started with (an even count of renames
        // brings the group back; an odd one leaves it renamed).
        clock.restart();
        const auto all = db->allRows();
        qint64 wrong = 0;
        for (const ulvtest::Row &row : all) {
            std::optional<QString> want = Initial(row.id);
            if (renames % 2 == 1 && want == Depts[0])
                want = Renamed;
            wrong += row.dept != want;
        }
        // Missing rows never enter the loop, so the shortfall is added here: 999998 rows read of
        // 1000000 adds 2.
        wrong += qint64(rows) - qint64(all.size());
        std::printf("%d renames in %.1f s (%.1f ms each) on %lld rows, group of %lld rows; "
                    "RSS first %ld kB, last %ld kB; rows checked %lld, wrong or missing %lld "
                    "(check %.1f s); intermediate checks failed %d\n",
                    renames, renameSeconds, renameSeconds * 1000.0 / renames,
                    static_cast<long long>(rows), static_cast<long long>(groupSize), firstRss,
                    lastRss, static_cast<long long>(all.size()), static_cast<long long>(wrong),
                    clock.elapsed() / 1000.0, badChecks);
        return wrong == 0 && badChecks == 0 ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "load run failed: %s\n", e.what());
        return 2;
    }
}
