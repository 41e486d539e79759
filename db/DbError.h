// Database failures leave the data layer as EDBEngineError with the engine's text.
#pragma once

#include <QSqlError>
#include <QString>

namespace ulv {

// Raises EDBEngineError built from the error: the engine's message first,
// then the driver's context, each distinct non-empty line once. The
// password given to the driver (`secret`) is masked first, so that it never
// travels on in a message.
[[noreturn]] void RaiseEngineError(const QSqlError &error, const QString &secret = QString());

} // namespace ulv
