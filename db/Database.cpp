#include "db/Database.h"

#include "db/DbError.h"
#include "db/LoginWatchdog.h"
#include "db/OdbcInst.h"
#include "db/OdbcQuote.h"
#include "db/SqliteLibrary.h"
#include "portable/Exceptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSqlDatabase>
#include <QSqlError>

#include <algorithm>

namespace ulv {

void RequireOdbcDriver() {
    if (QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")))
        return;
        // Named where Qt looked for it: the first plugin folder that has the
        // file, else beside the program on Windows (where a deployment keeps
        // it) and the first plugin folder elsewhere.
#ifdef _WIN32
    const QLatin1String name("/sqldrivers/qsqlodbc.dll");
    QString file = QCoreApplication::applicationDirPath() + name;
    const char *manager = "odbc32.dll";
#else
    const QLatin1String name("/sqldrivers/libqsqlodbc.so");
    const QStringList paths = QCoreApplication::libraryPaths();
    QString file =
        (paths.isEmpty() ? QLibraryInfo::path(QLibraryInfo::PluginsPath) : paths.front()) + name;
    const char *manager = "libodbc.so.2";
#endif
    for (const QString &dir : QCoreApplication::libraryPaths()) {
        if (QFileInfo::exists(dir + name)) {
            file = dir + name;
            break;
        }
    }
    const std::string path = QDir::toNativeSeparators(file).toStdString();
    if (QFileInfo::exists(file))
        throw EDatabaseError("无法加载Qt的ODBC数据库驱动插件" + path + "（它所需的ODBC驱动管理器" +
                             manager + "可能缺失），无法连接数据库");
    throw EDatabaseError("缺少Qt的ODBC数据库驱动插件" + path +
                         "，无法连接数据库，请重新安装本程序");
}

namespace {

// ODBC's own limit, SQL_MAX_DSN_LENGTH; the driver managers refuse longer.
constexpr int MaxDsnLength = 32;

// psqlODBC refuses a login timeout beside a connect_timeout the data
// source sets through pqopt; the data source's own then applies.
bool DsnSetsItsOwnTimeout(const QString &dsn) {
    return Profile(dsn, "pqopt", "ODBC.INI").contains(QLatin1String("connect_timeout"));
}

bool IsMariaDbDriver(const QString &library) {
    const QString file = DriverFileName(library);
    return file.startsWith(QLatin1String("libmaodbc")) || file.startsWith(QLatin1String("maodbc"));
}

// Whether the driver reads a braced value as one value, "}}" as '}'. The
// SQLite driver does not: it splits at every ';', so a login holding one
// would add attributes of its own choosing (an extension to load, another
// database). FreeTDS does not either: it keeps "}}" doubled and cuts the last
// brace off some values, so the server gets another login. Microsoft's SQL
// Server drivers (SQLSRV32, SQL Server Native Client, ODBC Driver nn) define
// that quoting in their documentation.
bool DriverHonoursBraces(const QString &library) {
    const QString file = DriverFileName(library);
    for (const char *known : {"psqlodbc", "libodbcpsql", "libmaodbc", "maodbc", "sqlsrv32",
                              "sqlncli", "msodbcsql", "libmsodbcsql"})
        if (file.startsWith(QLatin1String(known)))
            return true;
    return false;
}

// Refuses a data source name the driver manager would misread and a login
// that would reach the driver as other attributes than itself.
void CheckConnectionValues(const QString &dsn, const QString &user, const QString &password) {
    const std::string shown = dsn.left(MaxDsnLength).toStdString();
    if (dsn.size() > MaxDsnLength)
        throw EDatabaseError("数据源名称【" + shown + "…】太长（" + std::to_string(dsn.size()) +
                             "个字符），ODBC数据源名称最多" + std::to_string(MaxDsnLength) +
                             "个字符");
    for (QChar c : {QChar(u';'), QChar(u'{'), QChar(u'}'), QChar(0)})
        if (dsn.contains(c))
            throw EDatabaseError("数据源名称【" + shown + "】中有字符“" +
                                 (c.isNull() ? std::string("NUL") : QString(c).toStdString()) +
                                 "”，ODBC数据源名称不能含有它");
    if (user.contains(QChar(0)) || password.contains(QChar(0)))
        throw EDatabaseError("登录标识号或密码中有零字节（NUL），不能交给ODBC驱动程序");
    if ((user.contains(QLatin1Char(';')) || password.contains(QLatin1Char(';'))) &&
        !DriverHonoursBraces(DriverLibrary(dsn)))
        throw EDatabaseError("登录标识号或密码中有分号（;）：数据源【" + shown +
                             "】的ODBC驱动程序会把它当作连接参数的分隔符，这样的登录不能使用");
}

// The login as the driver gets it: the data source's part of the connection
// string, and the login name and password quoted.
struct OdbcLogin {
    QString dsn, user, password;
    QString name;    // the connection string Qt starts from
    QString library; // the data source's driver
};

// Refuses what no data source can be or what the driver would misread, and
// quotes the rest.
OdbcLogin MakeLogin(const QString &dsn, const QString &user, const QString &password) {
    // Qt's ODBC driver builds "DSN=" + name, then ";UID=" + user and
    // ";PWD=" + password only when they are not empty, all unquoted; a name
    // holding "DRIVER=" or "SERVER=" it passes on as a whole connection
    // string, one holding ".dsn" as a file data source. Values are quoted
    // here, and an empty login goes into the name part as "UID=" / "PWD=",
    // so that it still takes the place of a login the data source carries.
    // No data source name can hold '=' by ODBC's rules, nor one Qt misreads.
    if (dsn.contains(QLatin1String(".dsn"), Qt::CaseInsensitive) ||
        dsn.contains(QLatin1String("DRIVER="), Qt::CaseInsensitive) ||
        dsn.contains(QLatin1String("SERVER="), Qt::CaseInsensitive))
        throw EDatabaseError("数据源名称【" + dsn.toStdString() + "】不是有效的ODBC数据源名称");
    CheckConnectionValues(dsn, user, password);
    OdbcLogin login{dsn, user, password, OdbcQuote(dsn), QString()};
    if (user.isEmpty())
        login.name += QLatin1String(";UID=");
    if (password.isEmpty())
        login.name += QLatin1String(";PWD=");
    login.library = DriverLibrary(dsn);
    return login;
}

// The driver's own limits for the whole login (0: none of ours): psqlODBC
// and MariaDB otherwise wait for ever on a server that accepts and never
// answers. Returns the limit the watchdog keeps.
int SetLoginTimeout(QSqlDatabase &db, const OdbcLogin &login, int loginTimeout) {
    const int timeout = DsnSetsItsOwnTimeout(login.dsn) ? 0 : loginTimeout;
    if (timeout > 0)
        db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(timeout));
    // MariaDB's driver takes its connect timeout from CONN_TIMEOUT only;
    // without it, a host name that does not resolve is tried again and
    // again for 30 s, each try ended by the watchdog. It counts whole
    // seconds of the clock, so one second less ends its tries within the
    // limit whatever the fraction the login started at.
    if (timeout > 0 && IsMariaDbDriver(login.library) &&
        Profile(login.dsn, "CONN_TIMEOUT", "ODBC.INI").isEmpty())
        db.setDatabaseName(login.name +
                           QStringLiteral(";CONN_TIMEOUT=%1").arg(std::max(1, timeout - 1)));
    return timeout;
}

// Opens Qt's connection `connection` with the login, within the timeout.
// Returns whether it opened; otherwise `error` says why and the connection
// is closed (still registered).
bool OpenOdbc(const QString &connection, const OdbcLogin &login, int loginTimeout,
              QSqlError &error) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), connection);
    if (!db.isValid()) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection);
        throw EDatabaseError("没有可用的ODBC数据库驱动（Qt的QODBC插件）");
    }
    db.setDatabaseName(login.name);
    db.setUserName(OdbcQuote(login.user));
    db.setPassword(OdbcQuote(login.password));
    LoginWatchdog watchdog(SetLoginTimeout(db, login, loginTimeout));
    const bool opened = db.open();
    const bool timedOut = watchdog.Stop();
    if (opened && !timedOut)
        return true;
    error = opened ? QSqlError() : db.lastError();
    if (opened)
        db.close();
    // Ended by the watchdog, the driver tells only what it met next ("could
    // not receive data from server: Socket operation on non-socket."): the
    // reason comes first.
    if (timedOut)
        error = QSqlError(error.driverText(),
                          QStringLiteral("数据库服务器在%1秒内没有完成登录，登录在超时后被中止")
                                  .arg(loginTimeout) +
                              QLatin1Char('\n') + error.databaseText(),
                          QSqlError::ConnectionError);
    return false;
}

} // namespace

TDatabase::TDatabase() : LoginTimeout(ULVANE_LOGIN_TIMEOUT) {}

QString TDatabase::ParamValue(const QString &name) const {
    for (const QString &line : Params) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && line.left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return QString();
}

void TDatabase::SetLogin(const QString &userName, const QString &password) {
    Params = QStringList{UserNameParam + QLatin1Char('=') + userName,
                         PasswordParam + QLatin1Char('=') + password};
}

TDatabase::~TDatabase() {
    Close();
}

void TDatabase::Open() {
    if (connected_)
        return;
    if (BeforeConnect)
        BeforeConnect(this);

    const OdbcLogin login = MakeLogin(AliasName.isEmpty() ? DatabaseName : AliasName,
                                      ParamValue(UserNameParam), ParamValue(PasswordParam));
    PrepareSqliteLibrary(login.library);
    QSqlError error;
    connected_ = OpenOdbc(DatabaseName, login, LoginTimeout, error);
    if (!connected_) {
        QSqlDatabase::removeDatabase(DatabaseName);
        RaiseEngineError(error, login.password);
    }
    if (AfterConnect)
        AfterConnect(this);
}

void TDatabase::Close() {
    if (!connected_)
        return;
    connected_ = false;
    {
        QSqlDatabase db = QSqlDatabase::database(DatabaseName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(DatabaseName);
}

} // namespace ulv
