// The least rights the tool needs, as the administrator's guide gives them:
// a login that may only read and change pe_deptment of lib_people lists the
// names and renames through the program's own connection and statements;
// one right less and the step that needs it fails with the engine's refusal.
#include "data/DeptOps.h"
#include "db/Database.h"
#include "db/TQuery.h"
#include "portable/Exceptions.h"
#include "tests/support/OdbcSandbox.h"
#include "tests/support/ServerDb.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString Password = QStringLiteral("OpPw2024");

// One row of the rights table: what is granted, and whether listing and renaming are then expected
// to work. The two flags are separate because either step can be refused on its own.
struct Rights {
    const char *name;
    const char *grants; // column rights on lib_people
    bool lists;
    bool renames;
};

// The last row expects a refused rename although update is granted: picking the rows by their old
// name also reads pe_deptment, and reading needs select.
const Rights Cases[] = {
    {"select and update of pe_deptment", "select (pe_deptment), update (pe_deptment)", true, true},
    {"select of pe_deptment only", "select (pe_deptment)", true, false},
    {"update of pe_deptment only", "update (pe_deptment)", false, false},
};

// A login with exactly these rights, named after the case's index.
QString MakeLogin(ulvtest::ServerDb &db, int i, const char *grants) {
    const QString name = QStringLiteral("libop%1").arg(i);
    // A PostgreSQL role has no host part, while a MariaDB account is the pair of user and host, so
    // there the grant must name the same pair as the create.
    if (db.engine() == QLatin1String("PostgreSQL"))
        db.exec(QStringLiteral("create role %1 login password '%2';"
                               "grant %3 on lib_people to %1;")
                    .arg(name, Password, QLatin1String(grants)));
    else
        db.exec(QStringLiteral("create user '%1'@'127.0.0.1' identified by '%2';"
                               "grant %3 on ulvane.lib_people to '%1'@'127.0.0.1';")
                    .arg(name, Password, QLatin1String(grants)));
    return name;
}

void RunCases(ulvtest::ServerDb &db) {
    for (int i = 0; i < int(std::size(Cases)); ++i) {
        const Rights &c = Cases[i];
        SCOPED_TRACE(c.name);
        // Each round starts from fresh rows, since a rename that worked has changed them. The
        // logins are not dropped here; the index in their names keeps them apart.
        db.resetTable();
        db.insertDepts(
            {QStringLiteral("采编部"), QStringLiteral("流通部"), QStringLiteral("采编部")});
        const QString login = MakeLogin(db, i, c.grants);

        ulv::TDatabase conn;
        conn.DatabaseName = ulv::LibDBName;
        conn.AliasName = db.dsn();
        conn.SetLogin(login, Password);
        ASSERT_NO_THROW(conn.Open()) << "the login itself needs no right beyond these";
        ulv::TQuery q;

        QStringList names;
        // Only the engine's refusal turns this to false. An exception of another type leaves the
        // function and fails the test.
        bool listed = true;
        try {
            ulv::ListDeptNames(q, [&](const QString &n) { names << n; });
        } catch (const ulv::EDBEngineError &) {
            listed = false;
        }
        EXPECT_EQ(listed, c.lists);
        if (listed) {
            // Three rows give two names: the duplicate is folded, and 流 (U+6D41) sorts before 采
            // (U+91C7).
            EXPECT_EQ(names, (QStringList{QStringLiteral("流通部"), QStringLiteral("采编部")}))
                << names.join(u',').toStdString();
        }

        bool renamed = true;
        try {
            ulv::UpdateDept(q, QStringLiteral("采编部"), QStringLiteral("编目部"));
        } catch (const ulv::EDBEngineError &) {
            renamed = false;
        }
        EXPECT_EQ(renamed, c.renames);
        // Read through the fixture, not the limited login, so the check also works where that
        // login may not select. A granted rename must change both matching rows, giving 编目部, 流通部,
        // 编目部; a refused one must change none.
        const auto rows =
            db.column(QStringLiteral("select pe_deptment from lib_people order by id"));
        const QString expected = c.renames ? QStringLiteral("编目部") : QStringLiteral("采编部");
        // Fatal on a wrong count, because the lines below index the rows.
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0], expected);
        EXPECT_EQ(rows[1], QStringLiteral("流通部"));
        EXPECT_EQ(rows[2], expected);
    }
}

TEST(LeastRights, PostgreSQL) {
    ulvtest::PostgresServer db(QStringLiteral("LibPgOp"));
    RunCases(db);
}

TEST(LeastRights, MariaDB) {
    ulvtest::MariaDbServer db(QStringLiteral("LibMyOp"));
    RunCases(db);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    ulvtest::OdbcSandbox::Shared();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
