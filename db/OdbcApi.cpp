/*
 * Finds the ODBC entry points in the driver manager already loaded in the process and wraps a few
 * of them for diagnostics and connection facts. OdbcStatement and OdbcConnection take the raw
 * handle out of Qt's objects, and the other helpers work on such a handle. Each wrapper checks its
 * handle and function pointer first, so a missing handle or entry point gives an empty or false
 * answer instead of a crash. The table of pointers is shared by the whole process and filled once.
 */
#include "db/OdbcApi.h"

#include "db/SqliteLibrary.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlResult>
#include <QVariant>

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace ulv {

static_assert(sizeof(SQLWCHAR) == sizeof(QChar), "ODBC wide characters must be UTF-16");

const OdbcApi &Odbc() {
    // Filled on the first call and kept, nulls included, so that call must come after Qt's ODBC
    // plugin has loaded the driver manager.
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
            // Without that library name the search covers the process's global symbols, which
            // finds a driver manager loaded globally under another name.
            return lib ? dlsym(lib, name) : dlsym(RTLD_DEFAULT, name);
        };
#endif
        a.bindParameter = reinterpret_cast<OdbcApi::BindParameter>(sym("SQLBindParameter"));
        a.execute = reinterpret_cast<OdbcApi::Execute>(sym("SQLExecute"));
        a.fetch = reinterpret_cast<OdbcApi::Fetch>(sym("SQLFetch"));
        a.getData = reinterpret_cast<OdbcApi::GetData>(sym("SQLGetData"));
        a.freeStmt = reinterpret_cast<OdbcApi::FreeStmt>(sym("SQLFreeStmt"));
        a.getDiagRecW = reinterpret_cast<OdbcApi::GetDiagRecW>(sym("SQLGetDiagRecW"));
        a.getConnectAttr = reinterpret_cast<OdbcApi::GetConnectAttr>(sym("SQLGetConnectAttrW"));
        a.getInfoW = reinterpret_cast<OdbcApi::GetInfoW>(sym("SQLGetInfoW"));
        return a;
    }();
    return api;
}

QString FromSqlW(const SQLWCHAR *s, qsizetype n) {
    return QString(reinterpret_cast<const QChar *>(s), n);
}

QStringList OdbcDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
    QStringList messages;
    if (!handle || !Odbc().getDiagRecW)
        return messages;
    // Records count from 1; the loop ends at the first one not delivered, or after 63.
    for (SQLSMALLINT rec = 1; rec < 64; ++rec) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR msg[4096];
        SQLSMALLINT len = 0;
        const SQLRETURN r = Odbc().getDiagRecW(handleType, handle, rec, state, &native, msg,
                                               SQLSMALLINT(std::size(msg)), &len);
        if (!SQL_SUCCEEDED(r))
            break;
        // len is the full length even when the text was cut: a 5000-unit message reports 5000, but
        // msg holds 4095 and the terminating zero.
        messages << FromSqlW(msg,
                             qBound(qsizetype(0), qsizetype(len), qsizetype(std::size(msg)) - 1));
    }
    return messages;
}

QString OdbcSqlState(SQLSMALLINT handleType, SQLHANDLE handle) {
    if (!handle || !Odbc().getDiagRecW)
        return QString();
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR msg[1];
    SQLSMALLINT len = 0;
    // Only the state is wanted. With no room for the message the call may return
    // SQL_SUCCESS_WITH_INFO, which SQL_SUCCEEDED accepts.
    const SQLRETURN r = Odbc().getDiagRecW(handleType, handle, 1, state, &native, msg, 0, &len);
    return SQL_SUCCEEDED(r) ? FromSqlW(state, 5) : QString();
}

bool OdbcAutocommit(SQLHDBC dbc) {
    // Starts as off, so that a failed query reads as no autocommit and ExecuteAsTheServerWould
    // does not run the statement again.
    SQLULEN on = SQL_AUTOCOMMIT_OFF;
    return dbc && Odbc().getConnectAttr &&
           SQL_SUCCEEDED(Odbc().getConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &on, 0, nullptr)) &&
           on == SQL_AUTOCOMMIT_ON;
}

bool OdbcConnectionDead(SQLHDBC dbc) {
    SQLUINTEGER dead = SQL_CD_FALSE;
    return dbc && Odbc().getConnectAttr &&
           SQL_SUCCEEDED(Odbc().getConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
           dead == SQL_CD_TRUE;
}

bool OdbcCharIsUtf8(SQLHDBC dbc) {
#ifdef _WIN32
    // There the SQLite driver converts SQL_C_CHAR to the ANSI code page.
    Q_UNUSED(dbc);
    return false;
#else
    // The SQLite driver hands over SQLite's own UTF-8 for SQL_C_CHAR, and for
    // SQL_C_WCHAR allocates, converts and frees a copy of every value: an
    // eighth of a large listing's cost above SQLite's.
    SQLWCHAR name[256] = {};
    SQLSMALLINT bytes = 0;
    if (!dbc || !Odbc().getInfoW ||
        !SQL_SUCCEEDED(
            Odbc().getInfoW(dbc, SQL_DRIVER_NAME, name, SQLSMALLINT(sizeof(name)), &bytes)))
        return false;
    // The length comes back in bytes, not characters: "libsqlite3odbc.so" gives 34, hence 17
    // units. The bound keeps a cut name inside the array.
    return IsSqliteDriver(
        FromSqlW(name, qBound(qsizetype(0), qsizetype(bytes / sizeof(SQLWCHAR)), qsizetype(255))));
#endif
}

QString OdbcDbmsName(SQLHDBC dbc) {
    SQLWCHAR name[256] = {};
    SQLSMALLINT bytes = 0;
    if (!dbc || !Odbc().getInfoW ||
        !SQL_SUCCEEDED(
            Odbc().getInfoW(dbc, SQL_DBMS_NAME, name, SQLSMALLINT(sizeof(name)), &bytes)))
        return QString();
    return FromSqlW(name,
                    qBound(qsizetype(0), qsizetype(bytes / sizeof(SQLWCHAR)), qsizetype(255)));
}

namespace {

// A handle Qt hands out as a QVariant holding an ODBC handle.
SQLHANDLE HandleOf(const QVariant &handle) {
    // The variant's bytes are read as a handle below, so its type must be a pointer of exactly
    // that size. An incomplete table also gives null, which callers treat as having no handle.
    if (!Odbc().Ok() || !handle.isValid() || handle.metaType().sizeOf() != int(sizeof(SQLHANDLE)) ||
        !(handle.metaType().flags() & QMetaType::IsPointer))
        return nullptr;
    return *static_cast<const SQLHANDLE *>(handle.constData());
}

} // namespace

SQLHSTMT OdbcStatement(const QSqlQuery &q) {
    return q.result() ? HandleOf(q.result()->handle()) : nullptr;
}

SQLHDBC OdbcConnection(const QSqlDatabase &db) {
    return db.isOpen() && db.driver() ? HandleOf(db.driver()->handle()) : nullptr;
}

} // namespace ulv
