// What a call ended in, as text a test compares in one expectation: its own
// answer or the message it raised. Qt-free, for the store tests on every
// platform.
#pragma once

#include "common/unGlobal.h"
#include "portable/Exceptions.h"

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace ulvtest {

// f's answer, or "error: " and the message of the exception it raised.
inline std::string Outcome(const std::function<std::string()> &f) {
    try {
        return f();
    } catch (const ulv::Exception &e) {
        return "error: " + e.Message();
    }
}

// The message f raised, or "<no error>".
inline std::string ErrorOf(const std::function<void()> &f) {
    try {
        f();
    } catch (const ulv::Exception &e) {
        return e.Message();
    }
    return "<no error>";
}

// Saving the settings as the parameters window does: "saved", "not opened"
// or the error.
inline std::string Save(const ulv::ConnSettings &values) {
    return Outcome([&] { return ulv::WriteConnSettings(values) ? "saved" : "not opened"; });
}

// A file's bytes, or "<no file>".
inline std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<no file>";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace ulvtest
