#include "db/Database.h"

#include "db/DbError.h"
#include "portable/Exceptions.h"

#include <QSqlDatabase>
#include <QSqlError>

namespace ulv {

QString OdbcQuote(const QString &value) {
    // Braces only where a plain value would be misread: the drivers split
    // on ';' and take a leading '{' as quoting, but several of them keep
    // the braces of a quoted login name (the SQLite one even looks up
    // "{LibODBC}" as a data source), so plain values go as they are.
    const bool plain = value.isEmpty() ||
                       (!value.contains(QLatin1Char(';')) && !value.startsWith(QLatin1Char('{')) &&
                        !value.front().isSpace() && !value.back().isSpace());
    if (plain)
        return value;
    QString v = value;
    v.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + v + QLatin1Char('}');
}

QString TDatabase::ParamValue(const QString &name) const {
    for (const QString &line : Params) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && line.left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return QString();
}

TDatabase::~TDatabase() {
    Close();
}

void TDatabase::Open() {
    if (connected_)
        return;
    if (BeforeConnect)
        BeforeConnect(this);

    const QString dsn = AliasName.isEmpty() ? DatabaseName : AliasName;
    const QString user = ParamValue(QStringLiteral("USER NAME"));
    const QString password = ParamValue(QStringLiteral("PASSWORD"));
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
    QString name = OdbcQuote(dsn);
    if (user.isEmpty())
        name += QLatin1String(";UID=");
    if (password.isEmpty())
        name += QLatin1String(";PWD=");
    QSqlError error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), DatabaseName);
        if (!db.isValid()) {
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(DatabaseName);
            throw EDatabaseError("没有可用的ODBC数据库驱动（Qt的QODBC插件）");
        }
        db.setDatabaseName(name);
        db.setUserName(OdbcQuote(user));
        db.setPassword(OdbcQuote(password));
        if (db.open()) {
            connected_ = true;
        } else {
            error = db.lastError();
        }
    }
    if (!connected_) {
        QSqlDatabase::removeDatabase(DatabaseName);
        RaiseEngineError(error, password);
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
