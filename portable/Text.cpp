/*
 * Converts text between UTF-8, UTF-16 and code page 936, and holds a byte trimmer and a strict
 * integer parser. Code page conversions pass through UTF-16 and the system calls on Windows, and
 * go straight through iconv elsewhere. The Try functions fill their output even when they return
 * false, with replacements standing in for what failed, and the lossy wrappers rely on that. Both
 * decoding directions of UTF-8 and UTF-16 are done by hand here, so their strictness is the same
 * on each platform.
 */
#include "portable/Text.h"

#include "portable/Exceptions.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace ulv {

std::string Trim(const std::string &s) {
    size_t b = 0, e = s.size();
    // The cast matters where char is signed: bytes from 0x80 up would compare as negative and be
    // cut off as blanks.
    while (b < e && static_cast<unsigned char>(s[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32)
        --e;
    return s.substr(b, e - b);
}

namespace {

#ifdef _WIN32
constexpr UINT Cp936 = 936;

// Code page 936 bytes to UTF-16; ok is false when some bytes form no
// character (those become U+FFFD).
std::u16string FromCp936(const std::string &s, bool &ok) {
    ok = true;
    if (s.empty())
        return std::u16string();
    int n = MultiByteToWideChar(Cp936, MB_ERR_INVALID_CHARS, s.data(), int(s.size()), nullptr, 0);
    // The filling call must use the same flags as the call that measured n. Bad bytes make the
    // strict measurement return 0, and both steps then go without the flag.
    const DWORD flags = n > 0 ? MB_ERR_INVALID_CHARS : 0;
    if (n <= 0) {
        ok = false;
        n = MultiByteToWideChar(Cp936, 0, s.data(), int(s.size()), nullptr, 0);
    }
    std::u16string w(size_t(n), u'\0');
    MultiByteToWideChar(Cp936, flags, s.data(), int(s.size()), reinterpret_cast<wchar_t *>(&w[0]),
                        n);
    return w;
}

// UTF-16 to code page 936; ok is false when some character has no form there.
std::string ToCp936(const std::u16string &w, bool &ok) {
    ok = true;
    if (w.empty())
        return std::string();
    BOOL used = FALSE;
    const wchar_t *units = reinterpret_cast<const wchar_t *>(w.data());
    // Without WC_NO_BEST_FIT_CHARS a character could turn into a mere look-alike and the
    // conversion would still count as exact.
    const int n = WideCharToMultiByte(Cp936, WC_NO_BEST_FIT_CHARS, units, int(w.size()), nullptr, 0,
                                      nullptr, &used);
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(Cp936, WC_NO_BEST_FIT_CHARS, units, int(w.size()), &s[0], n, nullptr,
                        &used);
    ok = !used;
    return s;
}
#else
// Converts with iconv; each input sequence that cannot be converted is
// replaced by `replacement` (in the target encoding) and makes ok false.
std::string Convert(const char *to, const char *from, const std::string &in,
                    const std::string &replacement, size_t badSkip, bool &ok) {
    ok = true;
    iconv_t cd = iconv_open(to, from);
    // An iconv that does not know the name CP936 is asked for GBK instead, on whichever side the
    // name stands.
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
        // E2BIG only means that buf is full: iconv has moved src and left on, so the next round
        // continues from there. Other errors leave src at the offending sequence, after the good
        // output has been appended.
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            ok = false;
            out += replacement;
            // Skip one whole UTF-8 character, or one byte of 8-bit input.
            size_t skip = 1;
            // A badSkip of 0 marks UTF-8 input, where the lead byte gives the length: 0xE3 skips
            // three bytes, so one character yields one replacement and not three.
            if (badSkip == 0) {
                const unsigned char c = static_cast<unsigned char>(*src);
                skip = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            }
            // A sequence cut short at the end of the input would otherwise make the unsigned left
            // wrap around.
            if (skip > left)
                skip = left;
            src += skip;
            left -= skip;
            // Puts the converter back into its initial state before it goes on after the skipped
            // bytes.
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
    std::u16string w;
    // On failure w holds the characters before the broken sequence; everything from there on is
    // represented by a single '?'.
    const bool valid = Utf8ToUtf16(utf8, w);
    if (!valid) // what an 8-bit interface would get for the broken rest
        w += u'?';
    cp936 = ToCp936(w, ok);
    ok = ok && valid;
#else
    cp936 = Convert("CP936", "UTF-8", utf8, "?", 0, ok);
#endif
    return ok;
}

std::u32string Cp936Unrepresentable(const std::string &utf8) {
    std::string ignored;
    std::u32string out;
    if (TryUtf8ToCp936(utf8, ignored))
        return out;
    std::u16string w;
    if (!Utf8ToUtf16(utf8, w))
        w += u'\uFFFD';
    for (size_t i = 0; i < w.size(); ++i) {
        char32_t cp = w[i];
        size_t n = 1;
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < w.size() && w[i + 1] >= 0xDC00 &&
            w[i + 1] < 0xE000) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            n = 2;
        }
        // One character at a time only once the whole text has failed.
        if (out.find(cp) == std::u32string::npos &&
            !TryUtf8ToCp936(Utf16ToUtf8(w.data() + i, n), ignored))
            out += cp;
        // Steps over the low surrogate of a pair, which would otherwise be tested as a character
        // of its own.
        i += n - 1;
    }
    return out;
}

std::string Utf8ToCp936Lossy(const std::string &utf8) {
    std::string out;
    TryUtf8ToCp936(utf8, out);
    return out;
}

bool TryCp936ToUtf8(const std::string &cp936, std::string &utf8) {
    bool ok = true;
#ifdef _WIN32
    const std::u16string w = FromCp936(cp936, ok);
    utf8 = Utf16ToUtf8(w.data(), w.size());
#else
    utf8 = Convert("UTF-8", "CP936", cp936, "\xEF\xBF\xBD", 1, ok);
#endif
    return ok;
}

std::string Cp936ToUtf8(const std::string &cp936) {
    std::string utf8;
    TryCp936ToUtf8(cp936, utf8);
    return utf8;
}

namespace {

// Does no checking: cp must not be a surrogate nor exceed 0x10FFFF, which Utf16ToUtf8 ensures.
void AppendUtf8(std::string &out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // For example, U+4E2D becomes E4 B8 AD.
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

} // namespace

bool Utf8ToUtf16(const char *s, size_t n, char16_t *out, size_t &written) {
    written = 0;
    size_t i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out[written++] = char16_t(c);
            ++i;
            continue;
        }
        uint32_t cp;
        size_t len;
        // C0 and C1 could only begin overlong forms, 80 to BF are continuation bytes, and F5
        // upwards would pass U+10FFFF, so none of them may lead.
        if (c >= 0xC2 && c <= 0xDF) {
            cp = c & 0x1F, len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0F, len = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07, len = 4;
        } else {
            return false;
        }
        // Checked before the continuation bytes are read, so the loop below stays within the n
        // bytes.
        if (len > n - i)
            return false;
        for (size_t k = 1; k < len; ++k) {
            const unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        // Catches what the lead byte alone cannot: E0 80 AF decodes to 0x2F, an overlong form, F4
        // 90 80 80 to 0x110000, and ED A0 80 to the surrogate D800. Two-byte forms need no test,
        // as C2 already starts at 0x80.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: the upper ten bits, 0x3D, give D83D and the lower
            // ten, 0x200, give DE00.
            out[written++] = char16_t(0xD800 + ((cp - 0x10000) >> 10));
            out[written++] = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out[written++] = char16_t(cp);
        }
        i += len;
    }
    return true;
}

bool Utf8ToUtf16(const std::string &s, std::u16string &out) {
    out.resize(s.size()); // never more units than bytes
    size_t written = 0;
    const bool ok = Utf8ToUtf16(s.data(), s.size(), out.data(), written);
    // Also cuts to size after a failure, leaving just the whole characters decoded before it.
    out.resize(written);
    return ok;
}

std::string Utf16ToUtf8(const char16_t *p, size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t u = p[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (uint32_t(p[i + 1]) - 0xDC00));
            ++i;
            continue;
        }
        // Only the unpaired unit is replaced; the unit after it is then examined by itself.
        AppendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
    }
    return out;
}

std::string Utf16LeToUtf8(const unsigned char *bytes, size_t count, bool stopAtZero) {
    std::u16string units;
    units.reserve(count / 2);
    // Testing i + 1 drops an odd last byte and also copes with a count of 0, where count - 1 would
    // wrap.
    for (size_t i = 0; i + 1 < count; i += 2) {
        // Built from single bytes, so neither the host's byte order nor the alignment of the data
        // matters: 2D 4E gives 0x4E2D.
        const char16_t u = char16_t(bytes[i] | (bytes[i + 1] << 8));
        if (u == 0 && stopAtZero)
            break;
        units += u;
    }
    return Utf16ToUtf8(units.data(), units.size());
}

bool IsValidUtf8(const std::string &s) {
    std::u16string ignored;
    return Utf8ToUtf16(s, ignored);
}

int StrToInt(const std::string &s) {
    const std::string error = "'" + s + "' is not a valid integer value";
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    // Refuses empty text and a sign with nothing after it.
    if (i == s.size())
        throw EConvertError(error);
    // strtol would skip leading blanks and stop quietly at the first other character, so " 12" and
    // "12x" have to be refused beforehand.
    for (size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9')
            throw EConvertError(error);
    // strtol does not clear errno on success, so an old ERANGE would make a good number fail.
    errno = 0;
    const long v = std::strtol(s.c_str(), nullptr, 10);
    // Where long is 64 bits wide, 2147483648 parses without ERANGE and only the comparison with
    // INT_MAX catches it; where long is as narrow as int, ERANGE does.
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX)
        throw EConvertError(error);
    return static_cast<int>(v);
}

} // namespace ulv
