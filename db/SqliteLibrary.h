// The system's SQLite library under the SQLite ODBC driver.
#pragma once

#include <QString>

namespace ulv {

// Whether a driver library (a path or a file name) is the SQLite ODBC driver.
bool IsSqliteDriver(const QString &library);

// Before the first connection through the SQLite driver: SQLite without the
// locks and counts this program never needs. Does nothing for other drivers,
// on Windows, or once SQLite has started in this process.
void PrepareSqliteLibrary(const QString &driverLibrary);

} // namespace ulv
