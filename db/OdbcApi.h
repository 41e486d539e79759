// The few ODBC calls the query makes itself, looked up at run time in the
// driver manager that Qt's ODBC plugin has loaded, so that the handles Qt
// gives out are valid for them.
#pragma once

#include <QString>
#include <QStringList>

// mingw's sqltypes.h needs the Windows types declared first.
#ifdef _WIN32
#include <windows.h>
#endif

#include <sql.h>
#include <sqlext.h>

class QSqlDatabase;
class QSqlQuery;

namespace ulv {

struct OdbcApi {
    using BindParameter = SQLRETURN(SQL_API *)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT,
                                               SQLSMALLINT, SQLULEN, SQLSMALLINT, SQLPOINTER,
                                               SQLLEN, SQLLEN *);
    using Execute = SQLRETURN(SQL_API *)(SQLHSTMT);
    using Fetch = SQLRETURN(SQL_API *)(SQLHSTMT);
    using GetData = SQLRETURN(SQL_API *)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN,
                                         SQLLEN *);
    using FreeStmt = SQLRETURN(SQL_API *)(SQLHSTMT, SQLUSMALLINT);
    using GetDiagRecW = SQLRETURN(SQL_API *)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR *,
                                             SQLINTEGER *, SQLWCHAR *, SQLSMALLINT, SQLSMALLINT *);
    using GetConnectAttr = SQLRETURN(SQL_API *)(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER,
                                                SQLINTEGER *);
    using GetInfoW = SQLRETURN(SQL_API *)(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT,
                                          SQLSMALLINT *);
    BindParameter bindParameter = nullptr;
    Execute execute = nullptr;
    Fetch fetch = nullptr;
    GetData getData = nullptr;
    FreeStmt freeStmt = nullptr;
    GetDiagRecW getDiagRecW = nullptr;
    GetConnectAttr getConnectAttr = nullptr; // not needed for Ok()
    GetInfoW getInfoW = nullptr;             // nor this
    bool Ok() const {
        return bindParameter && execute && fetch && getData && freeStmt && getDiagRecW;
    }
};

// The calls, all null where no driver manager is loaded.
const OdbcApi &Odbc();

QString FromSqlW(const SQLWCHAR *s, qsizetype n);

// The message of each diagnostic record of a handle, in order.
QStringList OdbcDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);
// The SQLSTATE of a handle's first diagnostic record; empty when it has none.
QString OdbcSqlState(SQLSMALLINT handleType, SQLHANDLE handle);

// Whether the connection commits each statement on its own (autocommit).
bool OdbcAutocommit(SQLHDBC dbc);

// Whether the driver knows the connection is gone (SQL_ATTR_CONNECTION_DEAD).
bool OdbcConnectionDead(SQLHDBC dbc);

// Whether the connection's driver hands over SQL_C_CHAR text as UTF-8
// unchanged, so that reading it so is the same as reading it wide.
bool OdbcCharIsUtf8(SQLHDBC dbc);

// The connection's SQL_DBMS_NAME ("PostgreSQL", "MariaDB", ...); empty
// where the driver does not say.
QString OdbcDbmsName(SQLHDBC dbc);

// Qt's statement handle of a query, null when it has none.
SQLHSTMT OdbcStatement(const QSqlQuery &q);
// Qt's connection handle of an open connection, null when it has none.
SQLHDBC OdbcConnection(const QSqlDatabase &db);

} // namespace ulv
