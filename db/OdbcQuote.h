// How a value is written into an ODBC connection string. Apart from the
// connection so that the error text, which masks the password as the driver
// got it, needs no part of the connection.
#pragma once

#include <QString>

namespace ulv {

// One attribute value as ODBC wants it: as it is when plain, else (holding
// ';', or starting with '{' or a blank) in braces with "}" doubled.
QString OdbcQuote(const QString &value);

} // namespace ulv
