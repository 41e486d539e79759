#include "platform/Database.h"

#include "data/DbError.h"
#include "platform/Exceptions.h"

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

QString TDatabase::ConnectionString(const QString &dsn, const QString &user,
                                    const QString &password) {
    return QLatin1String("DSN=") + OdbcQuote(dsn) + QLatin1String(";UID=") + OdbcQuote(user) +
           QLatin1String(";PWD=") + OdbcQuote(password);
}

QString TDatabase::ParamValue(const QString &name) const {
    for (const QString &line : Params) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && line.left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return QString();
}

TDatabase::~TDatabase() { Close(); }

void TDatabase::Open() {
    if (connected_)
        return;
    if (BeforeConnect)
        BeforeConnect(this);

    const QString dsn = AliasName.isEmpty() ? DatabaseName : AliasName;
    const QString user = ParamValue(QStringLiteral("USER NAME"));
    const QString password = ParamValue(QStringLiteral("PASSWORD"));
    // Qt's ODBC driver glues "DSN=" + name + ";UID=" + user + ";PWD=" +
    // password without quoting, and passes a name holding "DRIVER=" or
    // "SERVER=" on as a whole connection string, or one holding ".dsn" as
    // a file data source. Quoted values keep the glued string well formed;
    // the other two cases get the whole string, or are refused.
    if (dsn.contains(QLatin1String(".dsn"), Qt::CaseInsensitive))
        throw EDatabaseError("数据源名称【" + dsn.toStdString() + "】中不能含有“.dsn”");
    QSqlError error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), DatabaseName);
        if (!db.isValid()) {
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(DatabaseName);
            throw EDatabaseError("没有可用的ODBC数据库驱动（Qt的QODBC插件）");
        }
        if (dsn.contains(QLatin1String("DRIVER="), Qt::CaseInsensitive) ||
            dsn.contains(QLatin1String("SERVER="), Qt::CaseInsensitive)) {
            db.setDatabaseName(ConnectionString(dsn, user, password));
        } else {
            db.setDatabaseName(OdbcQuote(dsn));
            db.setUserName(OdbcQuote(user));
            db.setPassword(OdbcQuote(password));
        }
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
