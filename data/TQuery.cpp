/*
 * Runs one SQL statement at a time on a named Qt connection. SetSql and then SetParam supply the
 * text and values. Open runs a select through Qt and moves to the first row, after which
 * FieldAsString and Next walk the result; ExecSQL runs a statement without a result and binds its
 * values through the driver manager directly. These steps share query_, eof_ and a cached field
 * index, which Close resets.
 */
#include "data/TQuery.h"

#include "data/DbError.h"
#include "platform/Exceptions.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlResult>

#include <sql.h>
#include <sqlext.h>

#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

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
    using FreeStmt = SQLRETURN(SQL_API *)(SQLHSTMT, SQLUSMALLINT);
    using GetDiagRecW = SQLRETURN(SQL_API *)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR *,
                                             SQLINTEGER *, SQLWCHAR *, SQLSMALLINT, SQLSMALLINT *);
    BindParameter bindParameter = nullptr;
    Execute execute = nullptr;
    FreeStmt freeStmt = nullptr;
    GetDiagRecW getDiagRecW = nullptr;
    bool Ok() const { return bindParameter && execute && freeStmt && getDiagRecW; }
};

// Looks the functions up once, on first use, and keeps the table for the process. A missing
// library or function leaves null pointers, which Ok() reports.
const OdbcApi &Odbc() {
    static const OdbcApi api = [] {
        OdbcApi a;
#ifdef _WIN32
        HMODULE lib = GetModuleHandleW(L"odbc32.dll");
        const auto sym = [&](const char *name) {
            return lib ? reinterpret_cast<void *>(GetProcAddress(lib, name)) : nullptr;
        };
#else
        // RTLD_NOLOAD gives a handle only to a library already in the process, so the loaded copy
        // is preferred to loading one.
        void *lib = dlopen("libodbc.so.2", RTLD_NOW | RTLD_NOLOAD);
        if (!lib)
            lib = dlopen("libodbc.so.2", RTLD_NOW);
        const auto sym = [&](const char *name) { return lib ? dlsym(lib, name) : nullptr; };
#endif
        a.bindParameter = reinterpret_cast<OdbcApi::BindParameter>(sym("SQLBindParameter"));
        a.execute = reinterpret_cast<OdbcApi::Execute>(sym("SQLExecute"));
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
        // ODBC reports the full message length even when it cut the text, so the count is held to
        // the 4095 characters that fit beside the terminator.
        lines << FromSqlW(msg, qMin<qsizetype>(len, qsizetype(std::size(msg)) - 1));
    }
    return QSqlError(context, lines.join(QLatin1Char('\n')), QSqlError::StatementError);
}

} // namespace

TQuery::TQuery(QString databaseName) : databaseName_(std::move(databaseName)) {}

void TQuery::SetSql(const QString &text) {
    Close();
    sql_ = text;
    params_.clear();
}

// The index counts from 0 and the list grows to reach it. A null string is stored as an empty one,
// so that '' is bound and not NULL.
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

void TQuery::Open() {
    QSqlQuery &q = NewQuery();
    if (!Run(q)) {
        // Copied first, because Close() destroys the query that q refers to.
        const QSqlError error = q.lastError();
        Close();
        RaiseEngineError(error);
    }
    Next();
}

void TQuery::Next() {
    if (!query_)
        return;
    // next() returns false both at the end and on a failed fetch; lastError() tells them apart.
    eof_ = !query_->next();
    if (eof_ && query_->lastError().isValid())
        RaiseEngineError(query_->lastError());
}

QString TQuery::FieldAsString(const QString &fieldName) {
    if (!query_ || eof_)
        return QStringLiteral("");
    // The column is looked up once for a run of reads of the same name; Close() sets the index to
    // -1 so that a new result is searched afresh.
    if (fieldIndex_ < 0 || fieldName != fieldName_) {
        fieldName_ = fieldName;
        fieldIndex_ = query_->record().indexOf(fieldName);
    }
    if (fieldIndex_ < 0)
        throw EDatabaseError(
            QStringLiteral("%1: Field '%2' not found").arg(databaseName_, fieldName).toStdString());
    const QVariant v = query_->value(fieldIndex_);
    QString s = v.isNull() ? QString() : v.toString();
    return s.isNull() ? QStringLiteral("") : s;
}

void TQuery::ExecSQL() {
    QSqlQuery &q = NewQuery();
    // Always prepared, so that values travel as bound parameters.
    if (!q.prepare(sql_)) {
        const QSqlError error = q.lastError();
        Close();
        RaiseEngineError(error);
    }
    const QVariant handle = q.result() ? q.result()->handle() : QVariant();
    // The handle is read as raw memory below, so the variant must hold a pointer type of exactly
    // SQLHSTMT's size.
    if (!Odbc().Ok() || !handle.isValid() || handle.metaType().sizeOf() != int(sizeof(SQLHSTMT)) ||
        !(handle.metaType().flags() & QMetaType::IsPointer)) {
        Close();
        throw EDatabaseError("ODBC driver manager not available");
    }
    const auto stmt = *static_cast<const SQLHSTMT *>(handle.constData());

    // The buffers must live until the statement has run.
    std::vector<QString> values;
    // Sized before the loop, since the driver keeps the address of each element until execution.
    std::vector<SQLLEN> lengths(params_.size());
    values.reserve(params_.size());
    static SQLWCHAR empty[1] = {0};
    for (qsizetype i = 0; i < params_.size(); ++i) {
        values.push_back(params_[i].toString());
        const QString &v = values.back();
        // Lengths are bytes, the column size is characters: "ab" gives 4 and 2. Empty text gives
        // length 0 with column size 1, and points at a static zero so that the driver gets a
        // non-null address.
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
    // An update or delete that touches no row can return SQL_NO_DATA, which is not an error.
    if (!SQL_SUCCEEDED(r) && r != SQL_NO_DATA) {
        const QSqlError error = StatementError(stmt, QStringLiteral("Unable to execute statement"));
        Odbc().freeStmt(stmt, SQL_RESET_PARAMS);
        Close();
        RaiseEngineError(error);
    }
    Odbc().freeStmt(stmt, SQL_CLOSE);
    // Drops the driver's pointers into values and lengths before these vectors go.
    Odbc().freeStmt(stmt, SQL_RESET_PARAMS);
    Close();
}

// Leaves sql_ and params_ alone, which NewQuery() needs as it closes the old query just before the
// next run. A second call changes nothing.
void TQuery::Close() {
    if (query_) {
        query_->finish();
        query_.reset();
    }
    eof_ = true;
    fieldIndex_ = -1;
}

} // namespace ulv
