#include "db/TQuery.h"

#include "db/DbError.h"
#include "portable/Exceptions.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>

// mingw's sqltypes.h needs the Windows types declared first.
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <sql.h>
#include <sqlext.h>

#include <utility>
#include <vector>

namespace ulv {

namespace {

// Text parameters are bound through the ODBC API itself: Qt 6.4's own
// binding passes the terminating NUL as part of the value's length, which
// some drivers (MariaDB's) then store and compare, so that no row ever
// matches and a matched row would be corrupted. The functions come from
// the driver manager that Qt's ODBC plugin has loaded, so the handles Qt
// gives us are valid for them.
struct OdbcApi {
    using BindParameter = SQLRETURN(SQL_API *)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT,
                                               SQLSMALLINT, SQLULEN, SQLSMALLINT, SQLPOINTER,
                                               SQLLEN, SQLLEN *);
    using Execute = SQLRETURN(SQL_API *)(SQLHSTMT);
    using GetData = SQLRETURN(SQL_API *)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN,
                                         SQLLEN *);
    using FreeStmt = SQLRETURN(SQL_API *)(SQLHSTMT, SQLUSMALLINT);
    using GetDiagRecW = SQLRETURN(SQL_API *)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR *,
                                             SQLINTEGER *, SQLWCHAR *, SQLSMALLINT, SQLSMALLINT *);
    BindParameter bindParameter = nullptr;
    Execute execute = nullptr;
    GetData getData = nullptr;
    FreeStmt freeStmt = nullptr;
    GetDiagRecW getDiagRecW = nullptr;
    bool Ok() const { return bindParameter && execute && getData && freeStmt && getDiagRecW; }
};

const OdbcApi &Odbc() {
    static const OdbcApi api = [] {
        OdbcApi a;
#ifdef _WIN32
        HMODULE lib = GetModuleHandleW(L"odbc32.dll");
        const auto sym = [&](const char *name) {
            return lib ? reinterpret_cast<void *>(GetProcAddress(lib, name)) : nullptr;
        };
#else
        // Never a driver manager of our own: the handles are the one's that
        // Qt's plugin loaded.
        void *lib = dlopen("libodbc.so.2", RTLD_NOW | RTLD_NOLOAD);
        const auto sym = [&](const char *name) {
            return lib ? dlsym(lib, name) : dlsym(RTLD_DEFAULT, name);
        };
#endif
        a.bindParameter = reinterpret_cast<OdbcApi::BindParameter>(sym("SQLBindParameter"));
        a.execute = reinterpret_cast<OdbcApi::Execute>(sym("SQLExecute"));
        a.getData = reinterpret_cast<OdbcApi::GetData>(sym("SQLGetData"));
        a.freeStmt = reinterpret_cast<OdbcApi::FreeStmt>(sym("SQLFreeStmt"));
        a.getDiagRecW = reinterpret_cast<OdbcApi::GetDiagRecW>(sym("SQLGetDiagRecW"));
        return a;
    }();
    return api;
}

static_assert(sizeof(SQLWCHAR) == sizeof(QChar), "ODBC wide characters must be UTF-16");

QString FromSqlW(const SQLWCHAR *s, qsizetype n) {
    return QString(reinterpret_cast<const QChar *>(s), n);
}

// The engine's diagnostics of a statement, one line per record.
QSqlError StatementError(SQLHSTMT stmt, const QString &context) {
    QStringList lines;
    for (SQLSMALLINT rec = 1; rec < 64; ++rec) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR msg[4096];
        SQLSMALLINT len = 0;
        const SQLRETURN r = Odbc().getDiagRecW(SQL_HANDLE_STMT, stmt, rec, state, &native, msg,
                                               SQLSMALLINT(std::size(msg)), &len);
        if (!SQL_SUCCEEDED(r))
            break;
        lines << FromSqlW(msg, qMin<qsizetype>(len, qsizetype(std::size(msg)) - 1));
    }
    return QSqlError(context, lines.join(QLatin1Char('\n')), QSqlError::StatementError);
}

// Qt's statement handle, or null when the query has none.
SQLHSTMT StatementHandle(const QSqlQuery &q) {
    const QVariant handle = q.result() ? q.result()->handle() : QVariant();
    if (!Odbc().Ok() || !handle.isValid() || handle.metaType().sizeOf() != int(sizeof(SQLHSTMT)) ||
        !(handle.metaType().flags() & QMetaType::IsPointer))
        return nullptr;
    return *static_cast<const SQLHSTMT *>(handle.constData());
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
// Qt joins them into one line.
QSqlError TQuery::LastError(QSqlQuery &q) const {
    if (const SQLHSTMT stmt = StatementHandle(q)) {
        const QSqlError records = StatementError(stmt, q.lastError().driverText());
        if (!records.databaseText().isEmpty())
            return records;
    }
    return q.lastError();
}

void TQuery::Open() {
    QSqlQuery &q = NewQuery();
    if (!Run(q)) {
        const QSqlError error = LastError(q);
        Close();
        RaiseEngineError(error);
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
    stmt_ = allText ? StatementHandle(q) : nullptr;
    Next();
}

void TQuery::Next() {
    if (!query_)
        return;
    row_.clear();
    eof_ = !query_->next();
    if (eof_ && query_->lastError().isValid())
        RaiseEngineError(LastError(*query_));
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
        while (row_.size() <= fieldIndex_)
            row_.push_back(ReadText(SQLUSMALLINT(row_.size() + 1)));
        return row_[fieldIndex_];
    }
    const QVariant v = query_->value(fieldIndex_);
    QString s = v.isNull() ? QString() : v.toString();
    return s.isNull() ? QStringLiteral("") : s;
}

QString TQuery::ReadText(unsigned short column) {
    static_assert(sizeof(char16_t) == sizeof(SQLWCHAR), "ODBC wide characters must be UTF-16");
    const auto stmt = static_cast<SQLHSTMT>(stmt_);
    if (buffer_.size() < 256)
        buffer_.resize(256);
    QString out = QStringLiteral("");
    for (;;) {
        SQLLEN ind = 0;
        const auto room = qsizetype(buffer_.size()) - 1; // one place for the terminating zero
        const auto data = reinterpret_cast<SQLWCHAR *>(buffer_.data());
        const SQLRETURN r = Odbc().getData(stmt, column, SQL_C_WCHAR, data,
                                           SQLLEN(buffer_.size() * sizeof(SQLWCHAR)), &ind);
        if (r == SQL_NO_DATA)
            return out;
        if (!SQL_SUCCEEDED(r)) {
            const QSqlError error = StatementError(stmt, QStringLiteral("Unable to fetch value"));
            Close();
            RaiseEngineError(error);
        }
        if (ind == SQL_NULL_DATA)
            return out;
        const qsizetype left = ind == SQL_NO_TOTAL ? -1 : qsizetype(ind / sizeof(SQLWCHAR));
        if (left >= 0 && left <= room) {
            out.append(FromSqlW(data, left));
            return out;
        }
        // Truncated: the next call hands over the rest.
        out.append(FromSqlW(data, room));
        buffer_.resize(left < 0 ? buffer_.size() * 2 : size_t(left - room + 1));
    }
}

void TQuery::ExecSQL() {
    QSqlQuery &q = NewQuery();
    // Always prepared, so that values travel as bound parameters.
    if (!q.prepare(sql_)) {
        const QSqlError error = q.lastError();
        Close();
        RaiseEngineError(error);
    }
    const SQLHSTMT stmt = StatementHandle(q);
    if (!stmt) {
        Close();
        throw EDatabaseError("ODBC driver manager not available");
    }

    // The buffers must live until the statement has run.
    std::vector<QString> values;
    std::vector<SQLLEN> lengths(params_.size());
    values.reserve(params_.size());
    static SQLWCHAR empty[1] = {0};
    for (qsizetype i = 0; i < params_.size(); ++i) {
        values.push_back(params_[i].toString());
        const QString &v = values.back();
        lengths[i] = SQLLEN(v.size() * sizeof(SQLWCHAR));
        SQLPOINTER data =
            v.isEmpty() ? static_cast<SQLPOINTER>(empty) : const_cast<QChar *>(v.constData());
        const SQLRETURN r = Odbc().bindParameter(
            stmt, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR,
            v.size() > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR,
            SQLULEN(qMax<qsizetype>(v.size(), 1)), 0, data, lengths[i], &lengths[i]);
        if (!SQL_SUCCEEDED(r)) {
            const QSqlError error = StatementError(stmt, QStringLiteral("Unable to bind value"));
            Close();
            RaiseEngineError(error);
        }
    }
    const SQLRETURN r = Odbc().execute(stmt);
    if (!SQL_SUCCEEDED(r) && r != SQL_NO_DATA) {
        const QSqlError error = StatementError(stmt, QStringLiteral("Unable to execute statement"));
        Odbc().freeStmt(stmt, SQL_RESET_PARAMS);
        Close();
        RaiseEngineError(error);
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
