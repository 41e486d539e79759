// SQLite as the program runs it under the SQLite ODBC driver. Each case is a
// process of its own, in which nothing has started SQLite before the tool's
// first connection (the other tests' fixtures start it first).
#include "data/DeptOps.h"
#include "db/Database.h"
#include "db/TQuery.h"
#include "portable/Exceptions.h"
#include "tests/support/OdbcSandbox.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

// What a connection opened now in this process gets from SQLite's settings.
struct SqliteState {
    bool connectionMutex = false;
    sqlite3_int64 memoryCounted = 0;
};

SqliteState StateNow() {
    sqlite3 *db = nullptr;
    EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "create table t (x); insert into t values ('abc');", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    SqliteState s{sqlite3_db_mutex(db) != nullptr, sqlite3_memory_used()};
    sqlite3_close(db);
    return s;
}

void OpenLibDb(ulv::TDatabase &LibDB, const QString &driver, const QString &file) {
    ulvtest::OdbcSandbox::Shared().addDsn(
        QStringLiteral("LibODBC"), driver,
        {{QStringLiteral("Database"), file}, {QStringLiteral("StepAPI"), QStringLiteral("1")}});
    LibDB.DatabaseName = QStringLiteral("LibDB");
    LibDB.AliasName = QStringLiteral("LibODBC");
    LibDB.Open();
}

void Exec(ulv::TQuery &q, const QString &sql, const QStringList &params = {}) {
    q.SetSql(sql);
    for (int i = 0; i < params.size(); ++i)
        q.SetParam(i, params[i]);
    q.ExecSQL();
}

// Multi-thread mode and no memory counts, and the department operations
// work in it.
TEST(SqliteLibrary, PreparedBeforeTheDriversFirstConnection) {
    QTemporaryDir dir;
    ulv::TDatabase LibDB;
    OpenLibDb(LibDB, QStringLiteral("SQLite3"), dir.filePath(QStringLiteral("lib.db")));
    ulv::TQuery q;
    Exec(q, QStringLiteral("create table lib_people (pe_name text, pe_deptment text)"));
    for (int i = 0; i < 300; ++i)
        Exec(q, QStringLiteral("insert into lib_people values (?, ?)"),
             {QStringLiteral("p%1").arg(i),
              QStringLiteral("部门%1").arg(i % 30, 2, 10, QLatin1Char('0'))});
    ulv::UpdateDept(q, QStringLiteral("部门07"), QStringLiteral("采编部"));
    QStringList names;
    ulv::ListDeptNames(q, [&](const QString &name) { names << name; });
    ASSERT_EQ(names.size(), 30);
    EXPECT_EQ(names.front(), QStringLiteral("部门00"));
    EXPECT_EQ(names.back(), QStringLiteral("采编部"));
    EXPECT_FALSE(names.contains(QStringLiteral("部门07")));

    const SqliteState s = StateNow();
    EXPECT_FALSE(s.connectionMutex) << "SQLite is not in multi-thread mode";
    EXPECT_EQ(s.memoryCounted, 0) << "SQLite still counts its memory";
    LibDB.Close();
}

// A data source of another driver leaves SQLite's defaults to whoever
// starts it.
TEST(SqliteLibrary, OtherDriversLeaveSqliteAlone) {
    QTemporaryDir dir;
    ulv::TDatabase LibDB;
    EXPECT_THROW(OpenLibDb(LibDB, dir.filePath(QStringLiteral("psqlodbcw.so")),
                           dir.filePath(QStringLiteral("lib.db"))),
                 ulv::EDatabaseError);
    const SqliteState s = StateNow();
    EXPECT_TRUE(s.connectionMutex);
    EXPECT_GT(s.memoryCounted, 0);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
