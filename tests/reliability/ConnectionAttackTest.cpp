// The connection against hostile stored values and a hostile server: no
// stored value may add, change or remove a connection attribute, and a
// server that accepts and never answers ends in the ordinary failure.
#include "db/Database.h"
#include "db/OdbcQuote.h"
#include "portable/Exceptions.h"
#include "tests/support/OdbcSandbox.h"
#include "tests/support/ServerDb.h"
#include "tests/support/SilentServer.h"
#include "tests/support/SqliteDb.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace ulv;

std::string Open(TDatabase &db) {
    try {
        db.Open();
        return "open";
    } catch (const Exception &e) {
        return "error: " + e.Message();
    }
}

// What the connection lists as the database's first table name, or the
// failure to open.
std::string OpenAndName(const QString &dsn, const QString &user, const QString &password) {
    TDatabase db;
    db.DatabaseName = QStringLiteral("LibDB");
    db.AliasName = dsn;
    db.SetLogin(user, password);
    const std::string opened = Open(db);
    if (opened != "open")
        return opened;
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("LibDB"), false));
    if (!q.exec(QStringLiteral("select name from sqlite_master where type = 'table'")) || !q.next())
        return "open, no table";
    return "open on " + q.value(0).toString().toStdString();
}

// The SQLite driver splits at every ';', braces or not: a login holding one
// would choose the database, or an extension to load and run.
TEST(ConnectionAttack, LoginHoldingASemicolonIsRefusedWhereTheDriverWouldSplitIt) {
    ulvtest::SqliteDb lib(QStringLiteral("SqlLib"));
    ulvtest::SqliteDb other(QStringLiteral("SqlOther"));
    other.exec(QStringLiteral("create table other_db_reached (x)"));
    ASSERT_EQ(OpenAndName(QStringLiteral("SqlLib"), QStringLiteral("sa"), QString()),
              "open on lib_people");
    const std::string refused =
        "error: 登录标识号或密码中有分号（;）：数据源【SqlLib】的ODBC驱动程序会把它当作连接参数的分"
        "隔符，这样的登录不能使用";
    const QString database = QStringLiteral("Database=") + other.file();
    const std::pair<QString, QString> logins[] = {
        {QStringLiteral("sa"), QStringLiteral("x};") + database + QStringLiteral(";{")},
        {QStringLiteral("sa;") + database, QString()},
        {QStringLiteral("sa"), QStringLiteral("x};LoadExt=/nonexistent/lib.so;{")},
        {QStringLiteral("sa"), QStringLiteral(";")},
    };
    for (const auto &login : logins) {
        SCOPED_TRACE((login.first + QLatin1Char(' ') + login.second).toStdString());
        EXPECT_EQ(OpenAndName(QStringLiteral("SqlLib"), login.first, login.second), refused);
    }
    EXPECT_EQ(OpenAndName(QStringLiteral("SqlLib"), QString::fromUtf8("sa\0x", 4), QString()),
              "error: 登录标识号或密码中有零字节（NUL），不能交给ODBC驱动程序");
}

// Which drivers get a login holding ';' (in braces, "}}" for '}'): those
// whose documented quoting reads it as one value, by their library's name
// whatever the folder or case. The libraries named here do not exist, so a
// trusted one ends in the driver manager's failure to load it, never in the
// refusal.
TEST(ConnectionAttack, LoginHoldingASemicolonReachesOnlyDriversThatReadBraces) {
    const std::string refused = "error: 登录标识号或密码中有分号";
    const struct {
        const char *library;
        bool trusted;
    } cases[] = {
        {"/nonexistent/SysWOW64/SQLSRV32.DLL", true},
        {"/nonexistent/system32/sqlncli11.dll", true},
        {"/nonexistent/system32/msodbcsql17.dll", true},
        {"/nonexistent/msodbcsql18/lib64/libmsodbcsql-18.3.so.2.1", true},
        {"/nonexistent/odbc/psqlodbcw.so", true},
        {"/nonexistent/odbc/libmaodbc.so", true},
        {"/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so", false},
        {"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so", false},
        {"/nonexistent/sqlsrv32-lookalike/libsqlite3odbc.so", false},
    };
    // A name of its own each: the driver manager remembers data sources.
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.library);
        const QString dsn = QStringLiteral("Braces%1").arg(n++);
        ulvtest::OdbcSandbox::Shared().addDsn(dsn, QString::fromUtf8(c.library));
        const std::string got = OpenAndName(dsn, QStringLiteral("sa;x"), QStringLiteral("p};w"));
        EXPECT_EQ(got.rfind(refused, 0) == 0, !c.trusted) << got;
        ulvtest::OdbcSandbox::Shared().removeDsn(dsn);
    }
}

// Why FreeTDS is not among them: a fake server on loopback reads the TDS 5.0
// login FreeTDS sends for a braced login (name and password in clear, 30
// bytes and a length each). Should FreeTDS ever send the login itself, it may
// be trusted, and this test says so.
TEST(ConnectionAttack, FreeTdsDoesNotReadBracedLoginsAsOdbcDefinesThem) {
    const QString driver = QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so");
    if (!QFileInfo::exists(driver))
        GTEST_SKIP() << "FreeTDS (package tdsodbc) is not installed";
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr *>(&addr), len), 0);
    ASSERT_EQ(listen(server, 1), 0);
    ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    std::string login;
    std::thread fake([&] {
        pollfd p{server, POLLIN, 0};
        if (poll(&p, 1, 20000) != 1)
            return;
        const int c = accept(server, nullptr, nullptr);
        char buf[512];
        while (login.size() < 101) {
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 10000) != 1)
                break;
            const ssize_t n = read(c, buf, sizeof buf);
            if (n <= 0)
                break;
            login.append(buf, size_t(n));
        }
        close(c);
    });
    ulvtest::OdbcSandbox::Shared().addDsn(
        QStringLiteral("FreeTds"), driver,
        {{QStringLiteral("Server"), QStringLiteral("127.0.0.1")},
         {QStringLiteral("Port"), QString::number(ntohs(addr.sin_port))},
         {QStringLiteral("TDS_Version"), QStringLiteral("5.0")}});
    {
        // Past the tool's own refusal: the braced login as ODBC defines it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("Tds"));
        db.setDatabaseName(QStringLiteral("FreeTds"));
        db.setUserName(OdbcQuote(QStringLiteral("us;er}x")));
        db.setPassword(OdbcQuote(QStringLiteral("pa;ss")));
        EXPECT_FALSE(db.open());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("Tds"));
    fake.join();
    close(server);
    ulvtest::OdbcSandbox::Shared().removeDsn(QStringLiteral("FreeTds"));
    ASSERT_GE(login.size(), 101u) << "no TDS 5.0 login arrived";
    const auto field = [&](size_t at) { return login.substr(at, size_t(uint8_t(login[at + 30]))); };
    const std::string user = field(39), password = field(70);
    EXPECT_FALSE(user == "us;er}x" && password == "pa;ss")
        << "FreeTDS now sends braced logins as ODBC defines them: it may join the trusted drivers";
    EXPECT_EQ(user, "us;er}}x"); // "}}" kept doubled, the closing brace dropped
}

// Data source names the driver manager would misread get a message that
// says what is wrong, instead of the driver manager's "DRIVER keyword
// syntax error".
TEST(ConnectionAttack, DataSourceNameThatNoDataSourceCanHaveIsRefusedPlainly) {
    const struct {
        QString dsn;
        std::string error;
    } cases[] = {
        {QStringLiteral("Lib;Database=/x.db"),
         "error: 数据源名称【Lib;Database=/x.db】中有字符“;”，ODBC数据源名称不能含有它"},
        {QStringLiteral("{Lib}"),
         "error: 数据源名称【{Lib}】中有字符“{”，ODBC数据源名称不能含有它"},
        {QString(5000, QLatin1Char('L')), "error: 数据源名称【" + std::string(32, 'L') +
                                              "…】太长（5000个字符），ODBC数据源名称最多32个字符"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OpenAndName(c.dsn, QStringLiteral("sa"), QString()), c.error);
}

// The drivers that read braces take ';', '{', '}' and '=' in a login as
// they are (PostgreSQL's are checked by the startup tests).
TEST(ConnectionAttack, MariaDbLoginWithConnectionStringCharactersStillConnects) {
    ulvtest::MariaDbServer server(QStringLiteral("MyLib"));
    const QString user = QStringLiteral("m;a{r}=");
    const QString password = QStringLiteral("p;w}{=d;UID=root");
    server.createLogin(user, password);
    TDatabase db;
    db.DatabaseName = QStringLiteral("LibDB");
    db.AliasName = QStringLiteral("MyLib");
    db.SetLogin(user, password);
    ASSERT_EQ(Open(db), "open");
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("LibDB"), false));
    ASSERT_TRUE(q.exec(QStringLiteral("select current_user()")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString().section(QLatin1Char('@'), 0, 0), user);
}

// What the drivers make of a login the tool sends as it is stored (the
// administrator's guide says so): MariaDB's drops blanks at either end of a
// password in any form, psqlODBC keeps them; psqlODBC keeps the braces a
// login name beginning with '{' or a blank must be quoted with.
TEST(ConnectionAttack, DriversTakeBlanksAndBracesOfALoginAsTheGuideSays) {
    ulvtest::MariaDbServer maria(QStringLiteral("MyBlank"));
    ulvtest::PostgresServer pg(QStringLiteral("PgBlank"));
    maria.createLogin(QStringLiteral("trimmed"), QStringLiteral("pw"));
    maria.createLogin(QStringLiteral("blanks"), QStringLiteral(" pw "));
    pg.createLogin(QStringLiteral("blanks"), QStringLiteral(" pw "));
    pg.createLogin(QStringLiteral("{brace"), QStringLiteral("pw"));
    pg.createLogin(QStringLiteral(" lead"), QStringLiteral("pw"));
    const struct {
        const char *dsn, *user, *password;
        std::string outcome; // "open", or what the error says
    } cases[] = {
        {"MyBlank", "trimmed", " pw ", "open"},
        {"MyBlank", "blanks", " pw ", "Access denied for user 'blanks'"},
        {"PgBlank", "blanks", " pw ", "open"},
        {"PgBlank", "{brace", "pw", "user \"{{brace}\""},
        {"PgBlank", " lead", "pw", "user \"{ lead}\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.dsn) + " [" + c.user + "] [" + c.password + "]");
        TDatabase db;
        db.DatabaseName = QStringLiteral("LibDB");
        db.AliasName = QString::fromLatin1(c.dsn);
        db.SetLogin(QString::fromLatin1(c.user), QString::fromLatin1(c.password));
        const std::string got = Open(db);
        if (c.outcome == "open") {
            EXPECT_EQ(got, "open");
        } else {
            EXPECT_NE(got.find(c.outcome), std::string::npos) << got;
        }
    }
}

// A server that accepts the connection and never answers: the open fails
// once the login timeout has passed (for MariaDB, whose driver times out
// only the TCP connect, half a second later).
TEST(ConnectionAttack, ServerThatNeverAnswersFailsTheOpenAfterTheLoginTimeout) {
    ulvtest::SilentServer silent(nullptr);
    const QString port = QString::number(silent.port());
    auto &odbc = ulvtest::OdbcSandbox::Shared();
    odbc.addDsn(QStringLiteral("PgSilent"), QStringLiteral("PostgreSQL Unicode"),
                {{QStringLiteral("Servername"), QStringLiteral("127.0.0.1")},
                 {QStringLiteral("Port"), port},
                 {QStringLiteral("Database"), QStringLiteral("x")},
                 {QStringLiteral("SSLmode"), QStringLiteral("disable")}});
    // psqlODBC takes no login timeout beside one of the data source's own.
    odbc.addDsn(QStringLiteral("PgSilentOwn"), QStringLiteral("PostgreSQL Unicode"),
                {{QStringLiteral("Servername"), QStringLiteral("127.0.0.1")},
                 {QStringLiteral("Port"), port},
                 {QStringLiteral("Database"), QStringLiteral("x")},
                 {QStringLiteral("SSLmode"), QStringLiteral("disable")},
                 {QStringLiteral("pqopt"), QStringLiteral("connect_timeout=3")}});
    EXPECT_EQ(TDatabase().LoginTimeout, ULVANE_TEST_LOGIN_TIMEOUT); // the build setting
    odbc.addDsn(QStringLiteral("MySilent"), QStringLiteral("MariaDB Unicode"),
                {{QStringLiteral("Server"), QStringLiteral("127.0.0.1")},
                 {QStringLiteral("Port"), port},
                 {QStringLiteral("Database"), QStringLiteral("x")}});
    for (const char *dsn : {"PgSilent", "PgSilentOwn", "MySilent"}) {
        SCOPED_TRACE(dsn);
        TDatabase db;
        db.DatabaseName = QStringLiteral("LibDB");
        db.AliasName = QString::fromLatin1(dsn);
        db.LoginTimeout = 2;
        db.SetLogin(QStringLiteral("sa"), QStringLiteral("pw"));
        bool engineError = false;
        try {
            db.Open();
        } catch (const EDBEngineError &) {
            engineError = true;
        }
        EXPECT_TRUE(engineError);
        EXPECT_TRUE(silent.accepted()); // failed by the timeout, not before connecting
    }
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
