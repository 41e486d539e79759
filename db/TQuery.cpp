#include "db/TQuery.h"

#include "db/DbError.h"
#include "db/OdbcApi.h"
#include "portable/Exceptions.h"
#include "portable/Text.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>

#include <string>
#include <utility>
#include <vector>

namespace ulv {

namespace {

// The engine's diagnostics of a statement, one line per record.
QSqlError StatementError(SQLHSTMT stmt, const QString &context) {
    return QSqlError(context, OdbcDiagnostics(SQL_HANDLE_STMT, stmt).join(QLatin1Char('\n')),
                     QSqlError::StatementError);
}

// How often the server itself runs an autocommit statement again that a
// conflict rolled back: Galera's wsrep_retry_autocommit where replication
// is on, nothing anywhere else. Galera applies it to plain statements only,
// not to prepared ones such as ours, so the query does it in the server's
// place. Asked only of the engines that have the setting (MariaDB, and
// MySQL with Galera; another would log the question as an error), once per
// connection: the answer stays with the connection's driver.
int ServerAutocommitRetries(const QString &databaseName) {
    const QSqlDatabase db = QSqlDatabase::database(databaseName, false);
    QSqlDriver *driver = db.driver();
    const char *const key = "ulvaneAutocommitRetries";
    if (driver && driver->property(key).isValid())
        return driver->property(key).toInt();
    int retries = 0;
    const QString dbms = OdbcDbmsName(OdbcConnection(db));
    if (dbms.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive) ||
        dbms.contains(QLatin1String("MySQL"), Qt::CaseInsensitive)) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (q.exec(QStringLiteral("select @@wsrep_on, @@wsrep_retry_autocommit")) && q.next())
            retries = q.value(0).toInt() == 1 ? qBound(0, q.value(1).toInt(), 10000) : 0;
    }
    if (driver)
        driver->setProperty(key, retries);
    return retries;
}

// Where a connection keeps the engine's text of its loss, and whether the
// loss met a statement sent to run: on the connection's driver, so that
// they go with the connection.
const char *const LostLinesKey = "ulvaneLostLines";
const char *const LostExecutingKey = "ulvaneLostExecuting";

// Raises the error of a statement on the connection: EConnectionLost where
// the connection is gone, with the text of its loss (that of the first
// statement to meet it); else EDBEngineError with the engine's text.
[[noreturn]] void RaiseStatementError(const QString &databaseName, const QSqlError &error,
                                      bool executing) {
    const QSqlDatabase db = QSqlDatabase::database(databaseName, false);
    QSqlDriver *driver = db.driver();
    if (driver && driver->property(LostLinesKey).isValid()) {
        std::vector<std::string> lines;
        for (const QString &line : driver->property(LostLinesKey).toStringList())
            lines.push_back(line.toStdString());
        throw EConnectionLost(std::move(lines), driver->property(LostExecutingKey).toBool(), true);
    }
    std::vector<std::string> lines = EngineLines(error);
    if (driver && OdbcConnectionDead(OdbcConnection(db))) {
        QStringList kept;
        for (const std::string &line : lines)
            kept << QString::fromStdString(line);
        driver->setProperty(LostLinesKey, kept);
        driver->setProperty(LostExecutingKey, executing);
        throw EConnectionLost(std::move(lines), executing, false);
    }
    throw EDBEngineError(std::move(lines));
}

// The values bound to a statement; they must live until it has run.
struct BoundText {
    std::vector<QString> values;
    std::vector<SQLLEN> lengths;
};

// Binds every parameter as text through the ODBC API itself: Qt 6.4's own
// binding passes the terminating NUL as part of the value's length, which
// some drivers (MariaDB's) then store and compare, so that no row ever
// matches and a matched row would be corrupted. False, with `error`, when
// the driver refuses one.
bool BindText(SQLHSTMT stmt, const QVector<QVariant> &params, BoundText &bound, QSqlError &error) {
    std::vector<QString> &values = bound.values;
    std::vector<SQLLEN> &lengths = bound.lengths;
    lengths.resize(size_t(params.size()));
    values.reserve(size_t(params.size())); // the bound pointers stay valid
    static SQLWCHAR empty[1] = {0};
    for (qsizetype i = 0; i < params.size(); ++i) {
        values.push_back(params[i].toString());
        const QString &v = values.back();
        lengths[i] = SQLLEN(v.size() * sizeof(SQLWCHAR));
        SQLPOINTER data =
            v.isEmpty() ? static_cast<SQLPOINTER>(empty) : const_cast<QChar *>(v.constData());
        const SQLRETURN r = Odbc().bindParameter(
            stmt, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR,
            v.size() > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR,
            SQLULEN(qMax<qsizetype>(v.size(), 1)), 0, data, lengths[i], &lengths[i]);
        if (!SQL_SUCCEEDED(r)) {
            error = StatementError(stmt, QStringLiteral("Unable to bind value"));
            return false;
        }
    }
    return true;
}

// Executes the prepared statement. 40001: the engine rolled the transaction
// back for a conflict (a deadlock, or a Galera node's write certified
// first). In autocommit that transaction was this one statement, wholly
// undone, so running it again with the same values is what the engine
// itself would do.
SQLRETURN ExecuteAsTheServerWould(SQLHSTMT stmt, const QString &databaseName) {
    SQLRETURN r = Odbc().execute(stmt);
    int retries = -1;
    while (!SQL_SUCCEEDED(r) && r != SQL_NO_DATA &&
           OdbcSqlState(SQL_HANDLE_STMT, stmt) == QLatin1String("40001") &&
           OdbcAutocommit(OdbcConnection(QSqlDatabase::database(databaseName, false)))) {
        if (retries < 0)
            retries = ServerAutocommitRetries(databaseName);
        if (retries-- == 0)
            break;
        r = Odbc().execute(stmt);
    }
    return r;
}

// As Qt words a failed fetch: the statement's records, or the
// connection's where the statement holds none.
QSqlError FetchError(SQLHSTMT stmt, SQLHDBC dbc) {
    const QString context = QStringLiteral("Unable to fetch next");
    const QSqlError error = StatementError(stmt, context);
    if (!error.databaseText().isEmpty() || !dbc)
        return error;
    return QSqlError(context, OdbcDiagnostics(SQL_HANDLE_DBC, dbc).join(QLatin1Char('\n')),
                     QSqlError::ConnectionError);
}

} // namespace

TQuery::TQuery(QString databaseName) : databaseName_(std::move(databaseName)) {}

void TQuery::SetSql(const QString &text) {
    Close();
    sql_ = text;
    params_.clear();
}

void TQuery::SetParam(int index, const QString &value) {
    if (index >= params_.size())
        params_.resize(index + 1);
    params_[index] = value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

QSqlQuery &TQuery::NewQuery() {
    Close();
    // A connection that is gone must show as an engine error, not as a
    // silently created default connection.
    query_.emplace(QSqlDatabase::database(databaseName_, false));
    query_->setForwardOnly(true);
    return *query_;
}

bool TQuery::Run(QSqlQuery &q) {
    if (params_.isEmpty())
        return q.exec(sql_);
    if (!q.prepare(sql_))
        return false;
    for (const QVariant &p : std::as_const(params_))
        q.addBindValue(p);
    return q.exec();
}

// The engine's records one per line where the statement still holds them;
// Qt joins them into one line. A statement that could not even be allocated
// (a connection lost) has none, and Qt keeps no error for it: the driver's
// records are then those of the connection.
QSqlError TQuery::LastError(QSqlQuery &q) const {
    if (const SQLHSTMT stmt = OdbcStatement(q)) {
        const QSqlError records = StatementError(stmt, q.lastError().driverText());
        if (!records.databaseText().isEmpty())
            return records;
    } else if (const SQLHDBC dbc = OdbcConnection(QSqlDatabase::database(databaseName_, false))) {
        const QStringList records = OdbcDiagnostics(SQL_HANDLE_DBC, dbc);
        if (!records.isEmpty())
            return QSqlError(q.lastError().driverText(), records.join(QLatin1Char('\n')),
                             QSqlError::StatementError);
    }
    return q.lastError();
}

void TQuery::Open() {
    QSqlQuery &q = NewQuery();
    if (!Run(q)) {
        const QSqlError error = LastError(q);
        Close();
        RaiseStatementError(databaseName_, error, false);
    }
    // Qt reads a text value into a buffer of the column's declared size and
    // clears it first: 128 KB for every value of a SQLite TEXT column
    // (declared 65536), which made the listing twice as slow as the engine.
    // When every column is text, the values are read here instead, in
    // column order as Qt would, into a buffer fitted to the value. The
    // record is taken before the first row: on a row, Qt's record() reads
    // every value.
    record_ = q.record();
    bool allText = record_.count() > 0;
    for (int i = 0; i < record_.count() && allText; ++i)
        allText = record_.field(i).metaType().id() == QMetaType::QString;
    stmt_ = allText ? OdbcStatement(q) : nullptr;
    utf8_ = stmt_ && OdbcCharIsUtf8(OdbcConnection(QSqlDatabase::database(databaseName_, false)));
    Next();
}

void TQuery::Next() {
    if (!query_)
        return;
    row_.clear();
    if (stmt_) {
        // Qt's next() would fetch the same row and keep books of its own
        // on it that the values read here never use. Qt's result stays
        // active before its first row, so that finish() closes the cursor.
        const auto stmt = static_cast<SQLHSTMT>(stmt_);
        const SQLRETURN r = Odbc().fetch(stmt);
        eof_ = !SQL_SUCCEEDED(r);
        if (eof_ && r != SQL_NO_DATA)
            RaiseStatementError(
                databaseName_,
                FetchError(stmt, OdbcConnection(QSqlDatabase::database(databaseName_, false))),
                false);
        return;
    }
    eof_ = !query_->next();
    if (eof_ && query_->lastError().isValid())
        RaiseStatementError(databaseName_, LastError(*query_), false);
}

QString TQuery::FieldAsString(const QString &fieldName) {
    if (!query_ || eof_)
        return QStringLiteral("");
    if (fieldIndex_ < 0 || fieldName != fieldName_) {
        fieldName_ = fieldName;
        fieldIndex_ = record_.indexOf(fieldName);
    }
    if (fieldIndex_ < 0)
        throw EDatabaseError(
            QStringLiteral("%1: Field '%2' not found").arg(databaseName_, fieldName).toStdString());
    if (stmt_) {
        while (row_.size() <= size_t(fieldIndex_))
            row_.push_back(ReadText(SQLUSMALLINT(row_.size() + 1)));
        return row_[size_t(fieldIndex_)];
    }
    const QVariant v = query_->value(fieldIndex_);
    QString s = v.isNull() ? QString() : v.toString();
    return s.isNull() ? QStringLiteral("") : s;
}

QString TQuery::ReadText(unsigned short column) {
    static_assert(sizeof(char16_t) == sizeof(SQLWCHAR), "ODBC wide characters must be UTF-16");
    if (!utf8_)
        return ReadPieces(column, SQL_C_WCHAR, buffer_, [](const char16_t *units, qsizetype n) {
            return QString(reinterpret_cast<const QChar *>(units), n);
        });
    // Decoded here into the wide buffer, a fifth cheaper for names this
    // short than QString::fromUtf8. Bytes that are not UTF-8 get Qt's reading.
    return ReadPieces(column, SQL_C_CHAR, bytes_, [this](const char *bytes, qsizetype n) {
        if (buffer_.size() < size_t(n))
            buffer_.resize(size_t(n));
        size_t units = 0;
        if (!Utf8ToUtf16(bytes, size_t(n), buffer_.data(), units))
            return QString::fromUtf8(bytes, n);
        return QString(reinterpret_cast<const QChar *>(buffer_.data()), qsizetype(units));
    });
}

template <typename Unit, typename Decode>
QString TQuery::ReadPieces(unsigned short column, short cType, std::vector<Unit> &buffer,
                           Decode decode) {
    const auto stmt = static_cast<SQLHSTMT>(stmt_);
    if (buffer.size() < 256)
        buffer.resize(256);
    const auto text = [&](const Unit *units, qsizetype n) {
        return n > 0 ? decode(units, n) : QStringLiteral("");
    };
    // A value longer than the buffer comes in pieces, which may end inside
    // a character: they are joined before decoding.
    std::basic_string<Unit> pieces;
    for (;;) {
        SQLLEN ind = 0;
        const auto room = qsizetype(buffer.size()) - 1; // one place for the terminating zero
        const SQLRETURN r = Odbc().getData(stmt, column, SQLSMALLINT(cType), buffer.data(),
                                           SQLLEN(buffer.size() * sizeof(Unit)), &ind);
        if (r == SQL_NO_DATA)
            return text(pieces.data(), qsizetype(pieces.size()));
        if (!SQL_SUCCEEDED(r)) {
            const QSqlError error = StatementError(stmt, QStringLiteral("Unable to fetch value"));
            Close();
            RaiseStatementError(databaseName_, error, false);
        }
        if (ind == SQL_NULL_DATA)
            return QStringLiteral("");
        const qsizetype left = ind == SQL_NO_TOTAL ? -1 : qsizetype(ind / SQLLEN(sizeof(Unit)));
        if (left >= 0 && left <= room) {
            // Almost every value: made once, where it was read.
            if (pieces.empty())
                return text(buffer.data(), left);
            pieces.append(buffer.data(), size_t(left));
            return text(pieces.data(), qsizetype(pieces.size()));
        }
        pieces.append(buffer.data(), size_t(room));
        buffer.resize(left < 0 ? buffer.size() * 2 : size_t(left - room + 1));
    }
}

void TQuery::ExecSQL() {
    QSqlQuery &q = NewQuery();
    // Always prepared, so that values travel as bound parameters.
    if (!q.prepare(sql_)) {
        const QSqlError error = LastError(q);
        Close();
        RaiseStatementError(databaseName_, error, false);
    }
    const SQLHSTMT stmt = OdbcStatement(q);
    if (!stmt) {
        Close();
        throw EDatabaseError("ODBC driver manager not available");
    }
    BoundText bound;
    QSqlError error;
    if (!BindText(stmt, params_, bound, error)) {
        Close();
        RaiseStatementError(databaseName_, error, false);
    }
    const SQLRETURN r = ExecuteAsTheServerWould(stmt, databaseName_);
    if (!SQL_SUCCEEDED(r) && r != SQL_NO_DATA) {
        error = StatementError(stmt, QStringLiteral("Unable to execute statement"));
        Odbc().freeStmt(stmt, SQL_RESET_PARAMS);
        Close();
        RaiseStatementError(databaseName_, error, true);
    }
    Odbc().freeStmt(stmt, SQL_CLOSE);
    Odbc().freeStmt(stmt, SQL_RESET_PARAMS);
    Close();
}

void TQuery::Close() {
    if (query_) {
        query_->finish();
        query_.reset();
    }
    stmt_ = nullptr;
    row_.clear();
    record_.clear();
    eof_ = true;
    fieldIndex_ = -1;
}

} // namespace ulv
