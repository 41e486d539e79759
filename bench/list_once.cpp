// The department listing once, for counting its instructions where wall
// time on a loaded machine decides nothing:
//   bench_list_once FILE [index|noindex] [step|nostep] [times]
// FILE is a SQLite file as bench_dept_ops makes it (1,000,000 rows, 20,000
// names), made first when missing. Under callgrind, count the listing call
// alone:
//   valgrind --tool=callgrind --toggle-collect='ulv::ListDeptNames*'
//       bench_list_once FILE index step
// and the shell's run of the same select less its run of `select 1`.
// `times` runs the listing so many times (default 1), for a profiler's
// samples to be the listing's rather than the start's.
#include "data/DeptOps.h"
#include "db/Database.h"
#include "db/SqliteLibrary.h"
#include "db/TQuery.h"
#include "tests/support/OdbcSandbox.h"

#include <QCoreApplication>
#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

bool Exec(sqlite3 *db, const QString &sql) {
    char *err = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "sqlite: %s\n", err ? err : "?");
    sqlite3_free(err);
    return false;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // SQLite as the program runs it: there the driver's first connection
    // starts it, here the fixture's own connection would.
    ulv::PrepareSqliteLibrary(QStringLiteral("libsqlite3odbc.so"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_list_once FILE [index|noindex] [step|nostep] [times]\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    const bool indexed = argc <= 2 || qstrcmp(argv[2], "noindex") != 0;
    const bool step = argc <= 3 || qstrcmp(argv[3], "nostep") != 0;
    const int times = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;
    const bool fresh = !QFile::exists(file);
    sqlite3 *db = nullptr;
    if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK)
        return 2;
    if (fresh &&
        !Exec(db, QStringLiteral(
                      "create table lib_people (id INTEGER PRIMARY KEY, pe_name TEXT, "
                      "pe_deptment TEXT); begin; insert into lib_people (pe_name, pe_deptment) "
                      "with recursive c(x) as (select 1 union all select x + 1 from c "
                      "where x < 1000000) select 'p' || x, case when x % 5 = 0 then '采编部' "
                      "else '部门' || (x % 19999) end from c; commit;")))
        return 2;
    if (!Exec(db, indexed ? QStringLiteral("create index if not exists ix_dept on lib_people "
                                           "(pe_deptment);")
                          : QStringLiteral("drop index if exists ix_dept;")))
        return 2;
    sqlite3_close(db);

    ulvtest::OdbcSandbox::Shared().addDsn(
        QStringLiteral("BenchList"), QStringLiteral("SQLite3"),
        {{QStringLiteral("Database"), file},
         {QStringLiteral("StepAPI"), step ? QStringLiteral("1") : QStringLiteral("0")}});
    ulv::TDatabase LibDB;
    LibDB.DatabaseName = QStringLiteral("LibDB");
    LibDB.AliasName = QStringLiteral("BenchList");
    LibDB.Open();
    ulv::TQuery qrTmp;
    qsizetype count = 0;
    try {
        for (int i = 0; i < times; ++i) {
            count = 0;
            ulv::ListDeptNames(qrTmp, [&](const QString &) { ++count; });
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "listing failed: %s\n", e.what());
        return 2;
    }
    LibDB.Close();
    std::printf("%lld names\n", static_cast<long long>(count));
    return 0;
}
