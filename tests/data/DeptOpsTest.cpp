// The department listing and rename on each engine, through its ODBC driver.
// Each engine is started once per program; every test starts from a fresh
// lib_people and compares every row of it after a rename.
#include "data/DeptOps.h"
#include "db/TQuery.h"
#include "portable/Exceptions.h"
#include "tests/support/OdbcSandbox.h"
#include "tests/support/ServerDb.h"
#include "tests/support/SqliteDb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>

// Readable failure output; long names are cut.
void PrintTo(const QString &s, std::ostream *os) {
    *os << '"' << (s.size() > 60 ? s.left(60) + QStringLiteral("…") : s).toStdString() << '"';
    // A text of exactly 60 UTF-16 units is printed whole and without a count; from 61 on the real
    // length follows the cut, since the first 60 units alone would not show a difference in
    // length.
    if (s.size() > 60)
        *os << " (" << s.size() << " chars)";
}

using ulvtest::Row;
using ulvtest::TestDb;
using Depts = std::vector<std::optional<QString>>;

namespace {

// The Listing test compares this text with what ListDeptNames leaves in the query object, so it
// has to match that statement character for character. It is also run through the engine's own
// client as the reference.
const QString ListSql =
    QStringLiteral("select pe_deptment from lib_people group by pe_deptment order by pe_deptment");

// Being static inside a function, the map is built on first call. StopEngines empties it at the
// end of the run, so the engines are destroyed while main is still running and not during static
// destruction.
std::map<std::string, std::unique_ptr<TestDb>> &Engines() {
    static std::map<std::string, std::unique_ptr<TestDb>> engines;
    return engines;
}

// Started on first use, so that a program filtered to one engine starts only it.
// Each engine has a data source of its own: the driver manager keeps what a
// name meant for the life of the process, so one name for two engines would
// reach the first one's server when the program runs them all.
TestDb &Db(const std::string &engine) {
    // operator[] adds an empty pointer for a name not met before, which is what marks an engine as
    // not started. References into a std::map stay valid when other engines are added later. Only
    // the four names below fill the slot, so engine must be one of them.
    auto &slot = Engines()[engine];
    if (!slot) {
        // "MariaDB" gives the data source LibMariaDB and "SQLiteStepAPI" gives LibSQLiteStepAPI,
        // so the two SQLite variants do not share a driver setting either.
        const QString dsn = QStringLiteral("Lib") + QString::fromStdString(engine);
        if (engine == "SQLite")
            slot = std::make_unique<ulvtest::SqliteDb>(dsn);
        // The data source the administrator's guide advises for large registers: the driver
        // then steps through the result instead of copying it whole first.
        else if (engine == "SQLiteStepAPI")
            slot = std::make_unique<ulvtest::SqliteDb>(
                dsn, QMap<QString, QString>{{QStringLiteral("StepAPI"), QStringLiteral("1")}});
        else if (engine == "PostgreSQL")
            slot = std::make_unique<ulvtest::PostgresServer>(
                dsn, ulvtest::PostgresServer::Options{true});
        else if (engine == "MariaDB")
            slot = std::make_unique<ulvtest::MariaDbServer>(dsn, true);
    }
    return *slot;
}

// GoogleTest calls TearDown once, after the last test of the run.
class StopEngines : public testing::Environment {
public:
    void TearDown() override {
        // The Qt connection goes first, while the server behind it still runs; clearing the map
        // then destroys each engine that was started.
        ulvtest::TestDb::closeQt();
        Engines().clear();
    }
};

// Whether the engine's '=' holds for these two texts. MariaDB's collations
// are PAD SPACE: trailing blanks do not count.
bool EngineEquals(const std::string &engine, const QString &a, const QString &b) {
    // This predicts which rows a rename will match, so the expected table can be computed in C++.
    // It has to follow each engine's comparison rule, not the C++ one.
    if (engine != "MariaDB")
        return a == b;
    // Only U+0020 at the end is dropped; tabs, ideographic spaces and leading blanks still count.
    // On MariaDB "信息中心  " therefore equals "信息中心", while "  信息中心" does not.
    static const QRegularExpression trailing(QStringLiteral(" +$"));
    return QString(a).remove(trailing) == QString(b).remove(trailing);
}

// If ListDeptNames throws, the names collected so far are lost with the local list. Tests that
// look at a partial result call ListDeptNames themselves with a list of their own.
QStringList List(ulv::TQuery &q) {
    QStringList names;
    ulv::ListDeptNames(q, [&](const QString &n) { names << n; });
    return names;
}

// What the engine's own client returns for the listing statement.
QStringList ClientListing(TestDb &db) {
    // SQL NULL becomes a null QString here. Qt compares null and empty strings as equal, so NULL
    // and empty text look alike in this list and only their positions and number are compared.
    QStringList names;
    for (const auto &v : db.column(ListSql))
        names << v.value_or(QString());
    return names;
}

QString Repeat(const QString &s, int n) {
    return s.repeated(n);
}

const QString Long = Repeat(QStringLiteral("长"), 9999) + QStringLiteral("x"); // 10,000 chars
// 3,000 characters outside the BMP: 6,000 UTF-16 units in the QString, four bytes each in UTF-8.
const QString LongAstral = Repeat(QStringLiteral("\U0001F600"), 3000); // 12,000 bytes of UTF-8
// Every third character up to the last is a quote, 3,333 in all, so a long value is tested
// together with quoting. The final z would be missing if the value were cut.
const QString Long2 = Repeat(QStringLiteral("ab'"), 3333) + QStringLiteral("z"); // 10,000 chars

// Base for the tests that take just an engine name as parameter. Each test begins with a reset
// table and an open Qt connection to that engine.
class EngineTest : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        db().resetTable();
        db().openQt();
    }
    // closeQt is static and belongs to no single engine: each test ends with the connection
    // closed, and the next one, perhaps on another engine, opens its own.
    void TearDown() override { TestDb::closeQt(); }
    TestDb &db() { return Db(GetParam()); }
};

// GoogleTest accepts only letters, digits and underscores in a parameter's name, which the engine
// names satisfy as they are.
std::string EngineName(const testing::TestParamInfo<std::string> &info) {
    return info.param;
}

// ------------------------------------------------------------------ listing

struct ListCase {
    // Becomes the first part of the test's name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char *name;
    // Inserted in this order; nullopt stands for SQL NULL, as opposed to empty text.
    Depts rows;
    // Expected names per engine where the engines' rules are known to us;
    // every case is also checked against the engine's own client.
    std::map<std::string, QStringList> expected;
};

// The table copies Long and LongAstral when it is first built, so both must be initialised before
// the first call. They are, being defined earlier in this same source.
const std::vector<ListCase> &ListCases() {
    // An engine left out of a case is checked against its own client only, for instance MariaDB
    // where trailing blanks matter. NULL sorts first on SQLite and MariaDB but last on PostgreSQL.
    // SQLite orders by UTF-8 bytes: U+1F600 (F0 9F...) comes before U+20000 (F0 A0...), and a
    // single U+1F600 before its 3,000-fold repetition.
    static const std::vector<ListCase> cases = {
        {"EmptyTable", {}, {{"SQLite", {}}, {"PostgreSQL", {}}, {"MariaDB", {}}}},
        {"NullGroupWhereEngineOrdersNull",
         {std::nullopt, QStringLiteral("B"), std::nullopt, QStringLiteral("A")},
         {{"SQLite", {QString(), QStringLiteral("A"), QStringLiteral("B")}},
          {"PostgreSQL", {QStringLiteral("A"), QStringLiteral("B"), QString()}},
          {"MariaDB", {QString(), QStringLiteral("A"), QStringLiteral("B")}}}},
        {"EmptyTextAndNullAreSeparateGroups",
         {QStringLiteral(""), std::nullopt, QStringLiteral("A")},
         {{"SQLite", {QString(), QString(), QStringLiteral("A")}},
          {"PostgreSQL", {QString(), QStringLiteral("A"), QString()}},
          {"MariaDB", {QString(), QString(), QStringLiteral("A")}}}},
        {"BlanksAroundKeptInStoredForm",
         {QStringLiteral("  信息中心  "), QStringLiteral("信息中心"), QStringLiteral("信息中心  "),
          QStringLiteral("\t信息中心")},
         {{"SQLite",
           {QStringLiteral("\t信息中心"), QStringLiteral("  信息中心  "),
            QStringLiteral("信息中心"), QStringLiteral("信息中心  ")}},
          {"PostgreSQL",
           {QStringLiteral("\t信息中心"), QStringLiteral("  信息中心  "),
            QStringLiteral("信息中心"), QStringLiteral("信息中心  ")}}}},
        {"QuotesColonsAndSqlPunctuation",
         {QStringLiteral("O'Brien"), QStringLiteral("a:b"), QStringLiteral("?"),
          QStringLiteral("-- x"), QStringLiteral("a;b"), QStringLiteral("back\\slash"),
          QStringLiteral("x' or '1'='1")},
         {}},
        {"TenThousandCharacterName",
         {Long, QStringLiteral("短")},
         {{"SQLite", {QStringLiteral("短"), Long}}, {"PostgreSQL", {QStringLiteral("短"), Long}}}},
        {"IdeographicSpaceAtEitherEnd",
         {QStringLiteral("\u3000部门"), QStringLiteral("部门\u3000"), QStringLiteral("部门")},
         {{"SQLite",
           {QStringLiteral("\u3000部门"), QStringLiteral("部门"), QStringLiteral("部门\u3000")}},
          {"PostgreSQL",
           {QStringLiteral("\u3000部门"), QStringLiteral("部门"), QStringLiteral("部门\u3000")}}}},
        // UTF-8 of every length, and a long name whose pieces cut its
        // four-byte characters apart.
        {"CharactersOfEveryUtf8Length",
         {QStringLiteral("部"), QStringLiteral("a"), QStringLiteral("\U00020000"),
          QStringLiteral("\u00e9"), QStringLiteral("\U0001F600"), LongAstral},
         {{"SQLite",
           {QStringLiteral("a"), QStringLiteral("\u00e9"), QStringLiteral("部"),
            QStringLiteral("\U0001F600"), LongAstral, QStringLiteral("\U00020000")}}}},
        {"ChineseNames",
         {QStringLiteral("图书馆采编部"), QStringLiteral("流通部"), QStringLiteral("技术部"),
          QStringLiteral("流通部")},
         {}},
    };
    return cases;
}

// The parameter is an engine name and an index into ListCases(), which keeps the long texts out of
// the parameter itself.
class Listing : public testing::TestWithParam<std::tuple<std::string, size_t>> {
protected:
    void SetUp() override {
        db().resetTable();
        db().openQt();
    }
    void TearDown() override { TestDb::closeQt(); }
    TestDb &db() { return Db(std::get<0>(GetParam())); }
    const ListCase &c() { return ListCases()[std::get<1>(GetParam())]; }
};

TEST_P(Listing, HandsOverStoredNamesInResultOrder) {
    db().insertDepts(c().rows);
    ulv::TQuery qrTmp;
    const QStringList names = List(qrTmp);
    // This check holds for every case and engine, whatever collation the engine sorts by; the
    // fixed lists below only add to it.
    EXPECT_EQ(names, ClientListing(db()));
    const std::string engine = std::get<0>(GetParam());
    // StepAPI changes how the driver fetches rows and not how SQLite groups or sorts them, so both
    // SQLite variants share one expectation.
    const auto it = c().expected.find(engine == "SQLiteStepAPI" ? "SQLite" : engine);
    if (it != c().expected.end()) {
        EXPECT_EQ(names, it->second);
    }
    // The comparisons above cannot tell a null QString from an empty one. This loop can: a NULL
    // department must reach the caller as empty, non-null text.
    for (const QString &n : names)
        EXPECT_FALSE(n.isNull());
    // ListDeptNames must close its result before returning but leave the statement text in the
    // query object.
    EXPECT_FALSE(qrTmp.Active());
    EXPECT_EQ(qrTmp.Sql(), ListSql);
}

// Nine cases on four engines make 36 tests. Range excludes its end, so the last index is size() -
// 1, and size_t(0) gives both bounds the same type.
INSTANTIATE_TEST_SUITE_P(Cases, Listing,
                         testing::Combine(testing::Values("SQLite", "SQLiteStepAPI", "PostgreSQL",
                                                          "MariaDB"),
                                          testing::Range(size_t(0), ListCases().size())),
                         [](const auto &info) {
                             // Gives names such as EmptyTable_SQLite, so a filter ending in
                             // _PostgreSQL selects that engine alone.
                             return std::string(ListCases()[std::get<1>(info.param)].name) + "_" +
                                    std::get<0>(info.param);
                         });

// ------------------------------------------------------------------- rename

struct RenameCase {
    const char *name;
    Depts rows;
    // Passed on as written, blanks included. A null QString stands for empty text, not for SQL
    // NULL.
    QString oldName;
    // Passed on untrimmed; the stored field holds what should be left after trimming.
    QString newName;
    QString stored; // what every matched row holds afterwards
};

const std::vector<RenameCase> &RenameCases() {
    static const std::vector<RenameCase> cases = {
        {"AllRowsOfTheDepartmentOthersUntouched",
         {QStringLiteral("流通部"), QStringLiteral("技术部"), QStringLiteral("流通部"),
          std::nullopt, QStringLiteral(""), QStringLiteral("流通部门")},
         QStringLiteral("流通部"),
         QStringLiteral("读者服务部"),
         QStringLiteral("读者服务部")},
        {"NewNameTrimmedOldNameNot",
         {QStringLiteral(" A "), QStringLiteral("A")},
         QStringLiteral(" A "),
         QStringLiteral(" \t B \r\n"),
         QStringLiteral("B")},
        {"BlanksAroundOldNameUsedInCondition",
         {QStringLiteral("  信息中心  "), QStringLiteral("信息中心"), QStringLiteral("  信息中心"),
          QStringLiteral("信息中心  ")},
         QStringLiteral("  信息中心  "),
         QStringLiteral("网络中心"),
         QStringLiteral("网络中心")},
        {"EmptyNewNameStoresEmptyTextNotNull",
         {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A")},
         QStringLiteral("A"),
         QStringLiteral(""),
         QStringLiteral("")},
        {"NullNewNameStoresEmptyTextNotNull",
         {QStringLiteral("A"), QStringLiteral("B")},
         QStringLiteral("A"),
         QString(),
         QStringLiteral("")},
        {"AllBlankNewNameStoresEmptyText",
         {QStringLiteral("A"), QStringLiteral("B")},
         QStringLiteral("A"),
         QStringLiteral(" \t  "),
         QStringLiteral("")},
        {"EmptyOldNameMatchesEmptyTextNeverNull",
         {QStringLiteral(""), std::nullopt, QStringLiteral("A"), QStringLiteral(""), std::nullopt},
         QStringLiteral(""),
         QStringLiteral("无单位"),
         QStringLiteral("无单位")},
        {"NullOldNameMatchesEmptyTextNeverNull",
         {QStringLiteral(""), std::nullopt, QStringLiteral("A")},
         QString(),
         QStringLiteral("无单位"),
         QStringLiteral("无单位")},
        {"EqualNamesChangeNothing",
         {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A")},
         QStringLiteral("A"),
         QStringLiteral("A"),
         QStringLiteral("A")},
        {"OldNameNoRowHoldsChangesNothing",
         {QStringLiteral("A"), QStringLiteral("B"), std::nullopt},
         QStringLiteral("C"),
         QStringLiteral("D"),
         QStringLiteral("D")},
        {"QuotesColonsAndSqlPunctuationLiteral",
         {QStringLiteral("O'Brien: ?部 -- ;"), QStringLiteral("O"), QStringLiteral("x"),
          QStringLiteral("back\\slash")},
         QStringLiteral("O'Brien: ?部 -- ;"),
         QStringLiteral("新'名:?;--\\ :p1 $1"),
         QStringLiteral("新'名:?;--\\ :p1 $1")},
        {"InjectionShapedOldNameMatchesOnlyItself",
         {QStringLiteral("A"), QStringLiteral("x' or '1'='1"), QStringLiteral("B")},
         QStringLiteral("x' or '1'='1"),
         QStringLiteral("Y"),
         QStringLiteral("Y")},
        {"BackslashBeforeQuote",
         {QStringLiteral("a\\'b"), QStringLiteral("a'b"), QStringLiteral("a\\\\'b")},
         QStringLiteral("a\\'b"),
         QStringLiteral("c\\'d"),
         QStringLiteral("c\\'d")},
        {"TenThousandCharacterNames", {Long, QStringLiteral("短"), Long}, Long, Long2, Long2},
        {"IdeographicSpaceNeverTrimmed",
         {QStringLiteral("\u3000部门"), QStringLiteral("部门"), QStringLiteral("部门\u3000")},
         QStringLiteral("\u3000部门"),
         QStringLiteral(" \u3000新部门\u3000 "),
         QStringLiteral("\u3000新部门\u3000")},
        {"ChineseNames",
         {QStringLiteral("图书馆采编部"), QStringLiteral("流通部"), QStringLiteral("图书馆采编部")},
         QStringLiteral("图书馆采编部"),
         QStringLiteral("图书馆技术部"),
         QStringLiteral("图书馆技术部")},
    };
    return cases;
}

class Rename : public testing::TestWithParam<std::tuple<std::string, size_t>> {
protected:
    void SetUp() override {
        db().resetTable();
        db().openQt();
    }
    void TearDown() override { TestDb::closeQt(); }
    const std::string &engine() { return std::get<0>(GetParam()); }
    TestDb &db() { return Db(engine()); }
    const RenameCase &c() { return RenameCases()[std::get<1>(GetParam())]; }
};

TEST_P(Rename, ChangesExactlyTheMatchingRows) {
    db().insertDepts(c().rows);
    // Read back after the insert, so each expected row carries the id the engine gave it and only
    // the department is altered below.
    std::vector<Row> expected = db().allRows();
    const QString oldName = c().oldName.isNull() ? QStringLiteral("") : c().oldName;
    // NULL departments are skipped before comparing, as SQL's '=' does not hold for NULL even when
    // the old name is empty. In BlanksAroundOldNameUsedInCondition MariaDB should change the first
    // and third rows, which differ only in trailing blanks; the other engines change the first
    // alone.
    for (Row &r : expected)
        if (r.dept && EngineEquals(engine(), *r.dept, oldName))
            r.dept = c().stored;

    ulv::TQuery qrTmp;
    ulv::UpdateDept(qrTmp, c().oldName, c().newName);

    EXPECT_EQ(db().allRows(), expected);
    EXPECT_FALSE(qrTmp.Active());
    // A listing on the same query object afterwards sees the new state.
    EXPECT_EQ(List(qrTmp), ClientListing(db()));
}

// No rows are inserted: the test looks at the statement and parameters left in the query object,
// and an UPDATE that matches nothing leaves the same ones.
TEST_P(Rename, IsOneStatementWithTheNamesOnlyAsBoundParameters) {
    ulv::TQuery qrTmp;
    ulv::UpdateDept(qrTmp, c().oldName, c().newName);
    const QString sql = qrTmp.Sql();
    // One marker for the new name and one for the old.
    EXPECT_EQ(sql.count(QLatin1Char('?')), 2) << sql.toStdString();
    EXPECT_FALSE(sql.contains(QLatin1Char(';')));
    EXPECT_TRUE(sql.startsWith(QLatin1String("update "), Qt::CaseInsensitive));
    for (const QString &name : {c().oldName, c().newName}) {
        const QString t = name.trimmed();
        // Empty text is contained in every string, and a single character might occur in the
        // statement by itself, so only longer names can prove anything here.
        if (t.size() > 1) {
            EXPECT_FALSE(sql.contains(t)) << sql.toStdString();
        }
    }
    // Must be an ASSERT, since the next lines index the list.
    ASSERT_EQ(qrTmp.Params().size(), 2);
    // Parameters follow the markers: the trimmed new name for SET, then the old name as given for
    // WHERE.
    EXPECT_EQ(qrTmp.Params()[0].toString(), c().stored);
    EXPECT_EQ(qrTmp.Params()[1].toString(), c().oldName);
    for (const QVariant &p : qrTmp.Params()) {
        // The toString() comparisons above would accept a null. Bound as SQL NULL, it would store
        // NULL instead of empty text, or match no row as the old name.
        EXPECT_FALSE(p.isNull());
        EXPECT_EQ(p.typeId(), QMetaType::QString);
    }
}

// Sixteen cases on four engines, for each of the two tests above.
INSTANTIATE_TEST_SUITE_P(Cases, Rename,
                         testing::Combine(testing::Values("SQLite", "SQLiteStepAPI", "PostgreSQL",
                                                          "MariaDB"),
                                          testing::Range(size_t(0), RenameCases().size())),
                         [](const auto &info) {
                             return std::string(RenameCases()[std::get<1>(info.param)].name) + "_" +
                                    std::get<0>(info.param);
                         });

// ------------------------------------------------- query object and failures

using QueryObject = EngineTest;

TEST_P(QueryObject, NewStatementClosesAnOpenResult) {
    db().insertDepts({QStringLiteral("A"), QStringLiteral("B")});
    ulv::TQuery qrTmp;
    // Opened directly and not through ListDeptNames, which closes its result and would leave
    // nothing open for the rename to meet.
    qrTmp.SetSql(ListSql);
    qrTmp.Open();
    ASSERT_TRUE(qrTmp.Active());
    ASSERT_FALSE(qrTmp.Eof());
    ulv::UpdateDept(qrTmp, QStringLiteral("A"), QStringLiteral("C"));
    EXPECT_FALSE(qrTmp.Active());
    // The reset table numbers its rows from 1 in insertion order.
    EXPECT_EQ(db().allRows(),
              (std::vector<Row>{{1, QStringLiteral("C")}, {2, QStringLiteral("B")}}));
}

TEST_P(QueryObject, MissingTableRaisesEngineErrorAndHandsOverNothing) {
    db().insertDepts({QStringLiteral("A")});
    // The row stays readable under the other name, so the last check can show that the failed
    // rename changed nothing. Later tests get their lib_people from resetTable.
    db().exec(QStringLiteral("alter table lib_people rename to lib_people_gone;"));
    ulv::TQuery qrTmp;
    QStringList names;
    // Written out instead of EXPECT_THROW because the message is examined as well: it must be the
    // engine's own text, which names the table.
    try {
        ulv::ListDeptNames(qrTmp, [&](const QString &n) { names << n; });
        ADD_FAILURE() << "listing a missing table raised nothing";
    } catch (const ulv::EDBEngineError &e) {
        EXPECT_NE(e.Message().find("lib_people"), std::string::npos) << e.Message();
    }
    EXPECT_TRUE(names.isEmpty());
    try {
        // The same query object is used again after its failed listing, so the first error must
        // not keep it from running another statement.
        ulv::UpdateDept(qrTmp, QStringLiteral("A"), QStringLiteral("B"));
        ADD_FAILURE() << "renaming in a missing table raised nothing";
    } catch (const ulv::EDBEngineError &e) {
        EXPECT_NE(e.Message().find("lib_people"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(db().column(QStringLiteral("select pe_deptment from lib_people_gone")),
              Depts{QStringLiteral("A")});
}

TEST_P(QueryObject, ConnectionThatIsNotOpenRaisesEngineError) {
    // Undoes the openQt of SetUp. TearDown closes once more, so closeQt has to accept being called
    // with nothing open.
    TestDb::closeQt();
    ulv::TQuery qrTmp;
    EXPECT_THROW(List(qrTmp), ulv::EDBEngineError);
    EXPECT_THROW(ulv::UpdateDept(qrTmp, QStringLiteral("A"), QStringLiteral("B")),
                 ulv::EDBEngineError);
}

INSTANTIATE_TEST_SUITE_P(Engines, QueryObject,
                         testing::Values("SQLite", "SQLiteStepAPI", "PostgreSQL", "MariaDB"),
                         EngineName);

// Only engines with a server have sessions to end. The cast to a reference throws std::bad_cast
// for the SQLite ones, so the suite is instantiated for PostgreSQL and MariaDB alone.
class LostConnection : public EngineTest {
protected:
    ulvtest::ServerDb &server() { return dynamic_cast<ulvtest::ServerDb &>(db()); }
};

TEST_P(LostConnection, ListingRaisesEngineError) {
    db().insertDepts({QStringLiteral("A")});
    // The session ends after SetUp has opened the connection, so the client side still believes it
    // is connected and learns otherwise from its next statement.
    server().killSessions();
    ulv::TQuery qrTmp;
    QStringList names;
    try {
        ulv::ListDeptNames(qrTmp, [&](const QString &n) { names << n; });
        ADD_FAILURE() << "listing on a lost connection raised nothing";
    } catch (const ulv::EDBEngineError &e) {
        EXPECT_FALSE(e.Message().empty());
    }
    EXPECT_TRUE(names.isEmpty());
}

TEST_P(LostConnection, RenameRaisesEngineErrorAndChangesNothing) {
    db().insertDepts({QStringLiteral("A"), QStringLiteral("B")});
    const auto before = db().allRows();
    server().killSessions();
    ulv::TQuery qrTmp;
    try {
        ulv::UpdateDept(qrTmp, QStringLiteral("A"), QStringLiteral("C"));
        ADD_FAILURE() << "renaming on a lost connection raised nothing";
    } catch (const ulv::EDBEngineError &e) {
        EXPECT_FALSE(e.Message().empty());
    }
    // The engine's own access still answers after killSessions, so the table can be read without
    // the lost connection.
    EXPECT_EQ(db().allRows(), before);
}

INSTANTIATE_TEST_SUITE_P(Engines, LostConnection, testing::Values("PostgreSQL", "MariaDB"),
                         EngineName);

// ------------------------------------------------------ PostgreSQL specifics

ulvtest::PostgresServer &Pg() {
    return dynamic_cast<ulvtest::PostgresServer &>(Db("PostgreSQL"));
}

// Unlike the other fixtures this one does not open the Qt connection: its tests first change role
// settings or add a data source, which must be in place when the session begins.
class PostgreSQLOnly : public testing::Test {
protected:
    void SetUp() override { Pg().resetTable(); }
    void TearDown() override { TestDb::closeQt(); }
};

// The server's own log shows what travelled: one prepared update whose
// text holds only markers, the names arriving as parameter values.
TEST_F(PostgreSQLOnly, RenameReachesServerAsOneUpdateWithTwoParameters) {
    Pg().insertDepts({QStringLiteral("O'x"), QStringLiteral("B")});
    Pg().openQt();
    // Taken after the insert and the connection, so the part of the log examined below starts with
    // the rename.
    const qsizetype from = Pg().serverLog().size();
    ulv::TQuery qrTmp;
    ulv::UpdateDept(qrTmp, QStringLiteral("O'x"), QStringLiteral("  N:1 "));
    const QString log = QString::fromUtf8(Pg().serverLog().mid(from));
    const QStringList updates =
        log.split(QLatin1Char('\n'))
            .filter(QStringLiteral("update lib_people"), Qt::CaseInsensitive);
    ASSERT_EQ(updates.size(), 1) << log.toStdString();
    EXPECT_TRUE(updates[0].contains(QLatin1String("$1")) &&
                updates[0].contains(QLatin1String("$2")))
        << updates[0].toStdString();
    EXPECT_FALSE(updates[0].contains(QLatin1String("O'x")) ||
                 updates[0].contains(QLatin1String("N:1")));
    // The log prints values as SQL literals: the quote in O'x appears doubled, and "  N:1 " has
    // already lost its blanks.
    EXPECT_TRUE(log.contains(QLatin1String("$1 = 'N:1', $2 = 'O''x'"))) << log.toStdString();
}

// A rename that meets a serialization failure (SQLSTATE 40001, as a Galera
// conflict is reported) fails with the engine's text, and the question of
// Galera's retry setting is not put to PostgreSQL, whose log would show it
// as an error.
TEST_F(PostgreSQLOnly, SerializationFailureIsReportedWithoutAskingForGaleraSettings) {
    Pg().insertDepts({QStringLiteral("A"), QStringLiteral("B")});
    // A role's setting applies to sessions begun afterwards, hence before openQt. Under the
    // default read committed level the waiting UPDATE would go on with the newly committed row and
    // no conflict would arise.
    Pg().exec(QStringLiteral("alter role ulvane set default_transaction_isolation = "
                             "'repeatable read';"));
    Pg().openQt();
    const qsizetype from = Pg().serverLog().size();
    // Another session changes the row, and commits once the rename waits on it.
    std::thread holder([] {
        // The loop keeps the row locked until the rename is seen waiting for it, at most 3000 x
        // 0.01 s, about 30 s. Within a transaction the activity view is a cached snapshot, so
        // pg_stat_clear_snapshot is needed for each pass to see the current state.
        Pg().exec(QStringLiteral(
            "begin; update lib_people set pe_name = 'other' where pe_deptment = 'A';"
            "do $$ begin for i in 1..3000 loop perform pg_stat_clear_snapshot(); exit when "
            "exists (select 1 from pg_stat_activity where usename = 'ulvane' and "
            "wait_event_type = 'Lock' and query like 'update lib_people%'); "
            "perform pg_sleep(0.01); end loop; end $$; commit;"));
    });
    QElapsedTimer t;
    t.start();
    // Once the DO block is running, the UPDATE before it has finished and its row lock is held.
    // Starting the rename earlier could let it go first and meet no conflict. This query starts
    // with "select", so it does not count itself.
    while (Pg().column(QStringLiteral("select count(*)::text from pg_stat_activity where query "
                                      "like 'do $$ begin for i in 1..3000%'")) !=
           Depts{QStringLiteral("1")}) {
        ASSERT_LT(t.elapsed(), 30000) << "the other session never ran";
        QThread::msleep(10);
    }
    ulv::TQuery qrTmp;
    std::string message;
    try {
        ulv::UpdateDept(qrTmp, QStringLiteral("A"), QStringLiteral("C"));
    } catch (const ulv::EDBEngineError &e) {
        message = e.Message();
    }
    // The other transaction has committed once the thread ends, so the table read below is final.
    holder.join();
    // The role outlives this test, so its setting is put back for sessions opened by later ones.
    Pg().exec(QStringLiteral("alter role ulvane reset default_transaction_isolation;"));
    EXPECT_NE(message.find("could not serialize access"), std::string::npos) << message;
    const QByteArray log = Pg().serverLog().mid(from);
    EXPECT_TRUE(log.contains("could not serialize access"))
        << "no conflict: the case proves nothing";
    EXPECT_FALSE(log.contains("wsrep")) << log.toStdString();
    // The other session changed only pe_name, so the department must still be A.
    EXPECT_EQ(Pg().column(QStringLiteral("select pe_deptment from lib_people order by id")),
              (Depts{QStringLiteral("A"), QStringLiteral("B")}));
}

// With a server-side cursor the driver reads in batches, so the session can
// end in the middle of the listing.
TEST_F(PostgreSQLOnly, InterruptedListingLeavesNamesReadSoFarWithCaller) {
    // Zero-padded numbers, D00001 to D02000, make the text order the same as the numeric order.
    Pg().exec(QStringLiteral(
        "insert into lib_people (pe_name, pe_deptment) "
        "select 'p', 'D' || lpad(g::text, 5, '0') from generate_series(1, 2000) g;"));
    // Batches of 10 rows leave most of the 2,000 on the server when the session ends; with the
    // whole result already in the client, losing the session would go unnoticed.
    Pg().addDsn(QStringLiteral("LibODBCCursor"),
                {{QStringLiteral("UseDeclareFetch"), QStringLiteral("1")},
                 {QStringLiteral("Fetch"), QStringLiteral("10")}});
    Pg().openQt(QStringLiteral("LibDB"), QStringLiteral("LibODBCCursor"));
    const QStringList all = ClientListing(Pg());
    ulv::TQuery qrTmp;
    QStringList names;
    try {
        ulv::ListDeptNames(qrTmp, [&](const QString &n) {
            names << n;
            // The callback runs inside the listing, so the session ends between two fetches. The
            // size equals 50 just once, so the sessions are killed once.
            if (names.size() == 50)
                Pg().killSessions();
        });
        ADD_FAILURE() << "the listing ended normally";
    } catch (const ulv::EDBEngineError &e) {
        // The driver's records, not Qt's words for a failed fetch.
        EXPECT_FALSE(e.Message().empty());
        EXPECT_EQ(e.Message().find("Unable to"), std::string::npos) << e.Message();
    }
    // Names already in the driver's current batch may still arrive after the kill, so at least 50
    // are required, not exactly 50.
    ASSERT_GE(names.size(), 50);
    ASSERT_LT(names.size(), all.size());
    // What was handed over must be an unbroken beginning of the full listing, with nothing skipped
    // or repeated.
    EXPECT_EQ(names, all.mid(0, names.size()));
}

// MariaDB's general log shows the prepared text and the values it received.
TEST(MariaDBOnly, RenameReachesServerAsOnePreparedUpdateWithExactValues) {
    // A plain TEST has no fixture, so the reset, the connection and its closing are all done here.
    auto &m = dynamic_cast<ulvtest::MariaDbServer &>(Db("MariaDB"));
    m.resetTable();
    m.insertDepts({QStringLiteral("O'x"), QStringLiteral("B")});
    m.openQt();
    QFile log(m.generalLogFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Everything up to this size was logged before the rename and is skipped by the seek further
    // down.
    const qint64 from = log.size();
    ulv::TQuery qrTmp;
    ulv::UpdateDept(qrTmp, QStringLiteral("O'x"), QStringLiteral("  N:1 "));
    TestDb::closeQt();
    log.seek(from);
    const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
    // The log names the command before its text, so preparing and executing can be counted apart:
    // one of each is expected.
    const QStringList prepared =
        lines.filter(QRegularExpression(QStringLiteral("\\bPrepare\\s+update lib_people")));
    const QStringList executed =
        lines.filter(QRegularExpression(QStringLiteral("\\bExecute\\s+update lib_people")));
    ASSERT_EQ(prepared.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    // The prepared text must still hold markers; the values may appear only in the Execute line.
    EXPECT_TRUE(prepared[0].endsWith(QLatin1String("set pe_deptment = ? where pe_deptment = ?")))
        << prepared[0].toStdString();
    ASSERT_EQ(executed.size(), 1);
    // No terminating NUL travels with a value.
    EXPECT_TRUE(
        executed[0].endsWith(QLatin1String("set pe_deptment = 'N:1' where pe_deptment = 'O\\'x'")))
        << executed[0].toStdString();
}

} // namespace

// Qt's SQL drivers need an application object, so it is created first. Being local to main, it
// also outlives the tests and the engines' teardown.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    ulvtest::OdbcSandbox::Shared();
    testing::InitGoogleTest(&argc, argv);
    // GoogleTest takes ownership of the environment and deletes it. It has to be registered before
    // RUN_ALL_TESTS, which runs its TearDown.
    testing::AddGlobalTestEnvironment(new StopEngines);
    return RUN_ALL_TESTS();
}
