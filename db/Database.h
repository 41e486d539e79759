// The database connection object: opened by data source name with a login,
// never asking the operator, and registered under its own name so that
// queries naming it run on it.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace ulv {

// The name the program's one connection is known by; every query names it.
inline const QString LibDBName = QStringLiteral("LibDB");

// The names of the login's lines in TDatabase::Params.
inline const QString UserNameParam = QStringLiteral("USER NAME");
inline const QString PasswordParam = QStringLiteral("PASSWORD");

class TDatabase {
public:
    TDatabase();
    ~TDatabase(); // closes the connection
    TDatabase(const TDatabase &) = delete;
    TDatabase &operator=(const TDatabase &) = delete;

    QString DatabaseName; // the name queries use
    QString AliasName;    // ODBC data source name; empty: DatabaseName
    QStringList Params;   // "USER NAME=...", "PASSWORD=..." (SetLogin)
    int LoginTimeout;     // seconds; the build setting ULVANE_LOGIN_TIMEOUT
    std::function<void(TDatabase *)> BeforeConnect;
    std::function<void(TDatabase *)> AfterConnect;

    // BeforeConnect, the engine's open, AfterConnect. Raises EDBEngineError
    // with the engine's text when the open fails; AfterConnect then does not run.
    void Open();
    void Close();

    // The value of a "NAME=value" line of Params, empty when absent.
    QString ParamValue(const QString &name) const;
    // Params holding this login and nothing else.
    void SetLogin(const QString &userName, const QString &password);

private:
    bool connected_ = false;
};

// Raises EDatabaseError naming the file when Qt's ODBC driver plugin is
// missing or cannot be loaded: without it no connection can ever be made,
// whatever the settings say.
void RequireOdbcDriver();

} // namespace ulv
