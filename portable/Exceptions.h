// Exception classes of the platform layer. Messages are UTF-8 text.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace ulv {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string &Message() const noexcept { return message_; }
    const char *what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Silent exception: the standard error report swallows it.
class EAbort : public Exception {
public:
    using Exception::Exception;
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

// A failure reported by the database engine. Message() is the engine's
// main message; Errors() holds every line of the engine's error stack,
// the main message first.
class EDBEngineError : public EDatabaseError {
public:
    explicit EDBEngineError(std::vector<std::string> errors)
        : EDatabaseError(errors.empty() ? std::string() : errors.front()),
          errors_(std::move(errors)) {}
    const std::vector<std::string> &Errors() const noexcept { return errors_; }

private:
    std::vector<std::string> errors_;
};

} // namespace ulv
