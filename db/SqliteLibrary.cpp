#include "db/SqliteLibrary.h"

#include "db/OdbcInst.h"

#ifndef _WIN32
#include <dlfcn.h>
#include <sqlite3.h>
#endif

namespace ulv {

bool IsSqliteDriver(const QString &library) {
    const QString file = DriverFileName(library);
    return file.startsWith(QLatin1String("libsqlite3odbc")) ||
           file.startsWith(QLatin1String("sqlite3odbc"));
}

void PrepareSqliteLibrary(const QString &driverLibrary) {
#ifdef _WIN32
    // The driver there carries its own SQLite inside it.
    Q_UNUSED(driverLibrary);
#else
    // By default SQLite takes a mutex around each call on a connection and
    // each allocation (for its memory counts). This process always has more
    // than one thread (Qt's own, the login watchdog), so glibc takes each of
    // them with an atomic instruction, where a single-threaded client such
    // as the sqlite3 shell takes them for nothing: a large listing spent
    // 8 % of its time on them. The program uses each connection from one
    // thread only, which is all SQLite's multi-thread mode asks, and reads
    // no memory counts. Both must be set before SQLite starts; afterwards
    // SQLite refuses them and nothing changes.
    static bool tried = false;
    if (tried || !IsSqliteDriver(driverLibrary))
        return;
    tried = true;
    // The driver's own dependency; loaded now, it is the one the driver
    // gets, and it stays loaded, since the settings live in it.
    void *lib = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return;
    const auto config = reinterpret_cast<int (*)(int, ...)>(dlsym(lib, "sqlite3_config"));
    if (!config)
        return;
    config(SQLITE_CONFIG_MULTITHREAD);
    config(SQLITE_CONFIG_MEMSTATUS, 0);
#endif
}

} // namespace ulv
