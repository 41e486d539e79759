// Shared helpers of the test programs: processes, users, ports, drivers.
#pragma once

#include "tests/support/TestUser.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace ulvtest {

// Throws FixtureError.
[[noreturn]] void Fail(const QString &what);

// One row of lib_people as the engine's own client path sees it.
struct Row {
    qint64 id = 0;
    std::optional<QString> dept;
    bool operator==(const Row &o) const { return id == o.id && dept == o.dept; }
};
std::ostream &operator<<(std::ostream &os, const Row &r);

struct ProcResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The command line that runs a program as this user: through setpriv when we
// are root, as it is otherwise.
QStringList AsUser(const QString &user, const QString &program, const QStringList &args);
// Runs a program to its end. With asUser set (and when we are root) the
// program runs as that user through setpriv. Fails loudly when it cannot start.
ProcResult Run(const QString &program, const QStringList &args, const QByteArray &input = {},
               const QString &asUser = {}, int timeoutMs = 120000);
// As Run, but a non-zero exit is a fixture failure.
QByteArray RunOk(const QString &program, const QStringList &args, const QByteArray &input = {},
                 const QString &asUser = {}, int timeoutMs = 120000);

bool IsRoot();
// As root: the test user's name (see TestUser.h), failing the test when it
// does not exist. Unprivileged we are such a user already: empty.
QString RequireTestUser();
// Gives a path (recursively) to the test user when we are root.
void GiveToTestUser(const QString &path);

// A free TCP port on 127.0.0.1.
quint16 FreeLoopbackPort();

// Absolute path of an ODBC driver library, e.g. "libsqlite3odbc.so",
// searched in the usual library folders and the system's odbcinst.ini.
QString FindOdbcDriver(const QStringList &fileNames);

// Finds a program in PATH or in the given folders; fails loudly if absent.
QString FindProgram(const QString &name, const QStringList &extraDirs = {});

// The settings key and its parent key as sections of a store, the settings
// key holding these value lines ("\"ODBCNAME\"=\"LibODBC\"\n...").
std::string SettingsKeySections(const std::string &valueLines);
// The text of a settings store whose settings key holds these value lines
// ("\"ODBCNAME\"=\"LibODBC\"\n..."); with null, a store without the key.
QByteArray StoreText(const char *valueLines);
// A login as the store holds it: the digit form of its code page 936 bytes.
std::string StoredLogin(const QString &clear);

QString ToHex(const QString &s);        // UTF-8 bytes as hex digits
QString FromHex(const QByteArray &hex); // the reverse

// Clears the start's pointers to the module and the windows (Startup.h) once
// the TApplication that owned them is gone, so that no later test sees them.
void ForgetStartedForms();

} // namespace ulvtest
