/*
 * Folds a message into one line ended by a line feed, writes that to standard error with a flush,
 * then on Windows sends the same text as UTF-16 to the debugger.
 */
#include "portable/Diagnostics.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace ulv {

void WriteDiagnosticLine(const std::string &line) {
    std::string one;
    one.reserve(line.size() + 1);
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\r' || c == '\n') {
            // A whole run of breaks becomes one separator: "a\r\n\r\nb" gives "a | b".
            while (i + 1 < line.size() && (line[i + 1] == '\r' || line[i + 1] == '\n'))
                ++i;
            one += " | ";
        } else {
            one += c;
        }
    }
    one += '\n';
    std::fputs(one.c_str(), stderr);
    std::fflush(stderr);
#ifdef _WIN32
    const int n = MultiByteToWideChar(CP_UTF8, 0, one.data(), int(one.size()), nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, one.data(), int(one.size()), wide.data(), n);
    OutputDebugStringW(wide.c_str());
#endif
}

} // namespace ulv
