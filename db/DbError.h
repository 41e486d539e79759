// Database failures leave the data layer as EDBEngineError with the engine's text.
#pragma once

#include "portable/Exceptions.h"

#include <QSqlError>
#include <QString>

#include <string>
#include <vector>

namespace ulv {

// The engine's records of the error, one line each, each distinct line
// once; Qt's text only where the engine gave none, and a text of ours where
// neither did. The password given to the driver (`secret`) is masked first,
// so that it never travels on in a message.
std::vector<std::string> EngineLines(const QSqlError &error, const QString &secret = QString());

// Raises EDBEngineError with EngineLines(error, secret).
[[noreturn]] void RaiseEngineError(const QSqlError &error, const QString &secret = QString());

// A statement failed because the connection is gone (the driver says it is
// dead). Its lines are the engine's text of the loss, also for every later
// statement on that connection, which the driver would otherwise answer with
// words such as "Connection not open." that tell nothing.
class EConnectionLost : public EDBEngineError {
public:
    EConnectionLost(std::vector<std::string> lines, bool executing, bool earlier)
        : EDBEngineError(std::move(lines)), executing_(executing), earlier_(earlier) {}
    // Whether the loss met a statement that had been sent to run (ExecSQL),
    // which the server may then have carried out, committed or not.
    bool Executing() const noexcept { return executing_; }
    // Whether the connection was lost before this statement, in an earlier
    // one (Executing() then tells of that one); this one did not run.
    bool Earlier() const noexcept { return earlier_; }

private:
    bool executing_;
    bool earlier_;
};

} // namespace ulv
