#include "portable/Text.h"

#include "portable/Exceptions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace ulv {

std::string Trim(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32)
        --e;
    return s.substr(b, e - b);
}

namespace {

#ifdef _WIN32
constexpr UINT Cp936 = 936;

std::wstring Widen(const std::string &s, UINT cp, bool &ok) {
    ok = true;
    if (s.empty())
        return std::wstring();
    const int n =
        MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, s.data(), int(s.size()), nullptr, 0);
    if (n <= 0) {
        ok = false;
        const int m = MultiByteToWideChar(cp, 0, s.data(), int(s.size()), nullptr, 0);
        std::wstring w(m, L'\0');
        MultiByteToWideChar(cp, 0, s.data(), int(s.size()), w.data(), m);
        return w;
    }
    std::wstring w(n, L'\0');
    MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, s.data(), int(s.size()), w.data(), n);
    return w;
}

std::string Narrow(const std::wstring &w, UINT cp, bool &lossless) {
    lossless = true;
    if (w.empty())
        return std::string();
    BOOL used = FALSE;
    const int n = WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, w.data(), int(w.size()), nullptr, 0,
                                      nullptr, cp == CP_UTF8 ? nullptr : &used);
    std::string s(n, '\0');
    WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, w.data(), int(w.size()), s.data(), n, nullptr,
                        cp == CP_UTF8 ? nullptr : &used);
    lossless = !used;
    return s;
}
#else
// Converts with iconv; each input sequence that cannot be converted is
// replaced by `replacement` (in the target encoding) and makes ok false.
std::string Convert(const char *to, const char *from, const std::string &in,
                    const std::string &replacement, size_t badSkip, bool &ok) {
    ok = true;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        cd = iconv_open(std::string(to) == "CP936" ? "GBK" : to,
                        std::string(from) == "CP936" ? "GBK" : from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw EConvertError(std::string("no converter from ") + from + " to " + to);
    std::string out;
    out.reserve(in.size() * 2 + 8);
    char buf[1024];
    char *src = const_cast<char *>(in.data());
    size_t left = in.size();
    while (left > 0) {
        char *dst = buf;
        size_t room = sizeof buf;
        const size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, dst - buf);
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            ok = false;
            out += replacement;
            // Skip one whole UTF-8 character, or one byte of 8-bit input.
            size_t skip = 1;
            if (badSkip == 0) {
                const unsigned char c = static_cast<unsigned char>(*src);
                skip = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            }
            if (skip > left)
                skip = left;
            src += skip;
            left -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}
#endif

} // namespace

bool TryUtf8ToCp936(const std::string &utf8, std::string &cp936) {
    bool ok = true;
#ifdef _WIN32
    bool valid = true;
    const std::wstring w = Widen(utf8, CP_UTF8, valid);
    cp936 = Narrow(w, Cp936, ok);
    ok = ok && valid;
#else
    cp936 = Convert("CP936", "UTF-8", utf8, "?", 0, ok);
#endif
    return ok;
}

std::string Utf8ToCp936Lossy(const std::string &utf8) {
    std::string out;
    TryUtf8ToCp936(utf8, out);
    return out;
}

bool TryCp936ToUtf8(const std::string &cp936, std::string &utf8) {
    bool ok = true;
#ifdef _WIN32
    const std::wstring w = Widen(cp936, Cp936, ok);
    bool lossless = true;
    utf8 = Narrow(w, CP_UTF8, lossless);
#else
    utf8 = Convert("UTF-8", "CP936", cp936, "\xEF\xBF\xBD", 1, ok);
#endif
    return ok;
}

std::string Cp936ToUtf8(const std::string &cp936) {
    bool ok = true;
#ifdef _WIN32
    const std::wstring w = Widen(cp936, Cp936, ok);
    bool lossless = true;
    return Narrow(w, CP_UTF8, lossless);
#else
    return Convert("UTF-8", "CP936", cp936, "\xEF\xBF\xBD", 1, ok);
#endif
}

int StrToInt(const std::string &s) {
    const std::string error = "'" + s + "' is not a valid integer value";
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    if (i == s.size())
        throw EConvertError(error);
    for (size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9')
            throw EConvertError(error);
    errno = 0;
    const long v = std::strtol(s.c_str(), nullptr, 10);
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX)
        throw EConvertError(error);
    return static_cast<int>(v);
}

} // namespace ulv
