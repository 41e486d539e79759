// Lines for whoever looks after the program: what it had to keep from the
// operator, written where an administrator can read it.
#pragma once

#include <string>

namespace ulv {

// Writes one line of UTF-8 text to the standard error stream and, on
// Windows, to the debugger output (OutputDebugString), where a program
// without a console is still heard. Line breaks inside become " | ".
void WriteDiagnosticLine(const std::string &line);

} // namespace ulv
