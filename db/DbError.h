// Database failures leave the data layer as EDBEngineError with the engine's text.
#pragma once

#include <QSqlError>
#include <QString>

namespace ulv {

// Raises EDBEngineError built from the error: the engine's records, one
// line each, each distinct line once; Qt's text only where the engine gave
// none, and a text of ours where neither did. The
// password given to the driver (`secret`) is masked first, so that it never
// travels on in a message.
[[noreturn]] void RaiseEngineError(const QSqlError &error, const QString &secret = QString());

} // namespace ulv
