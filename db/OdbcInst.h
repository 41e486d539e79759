// The driver manager's configuration, read through its installer library
// (odbcinst on POSIX, odbccp32 on Windows), looked up when first needed.
#pragma once

#include <QString>

namespace ulv {

// An entry of the driver manager's configuration (odbc.ini: "ODBC.INI",
// odbcinst.ini: "ODBCINST.INI"); empty when absent or not to be had.
QString Profile(const QString &section, const char *entry, const char *file);

// The driver library a data source names, as the driver manager's
// configuration gives it (odbc.ini, then odbcinst.ini for a driver's name).
QString DriverLibrary(const QString &dsn);

// The file name of a driver library, lower case, from a path with either
// separator: what tells one driver from another.
QString DriverFileName(const QString &library);

} // namespace ulv
