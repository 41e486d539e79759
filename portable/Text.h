// Text routines. Internal text is UTF-8; code page 936 bytes appear only
// where a stored form is defined on them (the digit form of the login).
#pragma once

#include <string>

namespace ulv {

// Removes leading and trailing bytes 0..32. In UTF-8 every byte of a
// multi-byte character is >= 0x80, so U+3000 and the like are never touched.
std::string Trim(const std::string &s);

// Strict conversion: false when some character has no code page 936 form.
bool TryUtf8ToCp936(const std::string &utf8, std::string &cp936);
// The characters of the text that code page 936 has no form for, each once,
// in the order they first appear; empty when it can hold the whole text. A
// broken UTF-8 sequence counts as U+FFFD.
std::u32string Cp936Unrepresentable(const std::string &utf8);
// What an 8-bit interface would receive: unrepresentable characters become '?'.
std::string Utf8ToCp936Lossy(const std::string &utf8);
// Bytes that form no code page 936 character become U+FFFD.
std::string Cp936ToUtf8(const std::string &cp936);
// Strict: false when some bytes form no code page 936 character.
bool TryCp936ToUtf8(const std::string &cp936, std::string &utf8);

// UTF-8 to UTF-16. Strict: false for overlong forms, surrogates, code points
// above U+10FFFF and broken sequences (out then holds what came before).
bool Utf8ToUtf16(const std::string &utf8, std::u16string &utf16);
// The same into `out`, which has room for `n` units (never more are needed);
// `written` is how many it holds.
bool Utf8ToUtf16(const char *utf8, size_t n, char16_t *out, size_t &written);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const char16_t *units, size_t count);
// UTF-16LE bytes to UTF-8, up to the first zero character when stopAtZero;
// an odd last byte is left out.
std::string Utf16LeToUtf8(const unsigned char *bytes, size_t count, bool stopAtZero);
// Whether Utf8ToUtf16 would accept the text.
bool IsValidUtf8(const std::string &s);

// Decimal text to integer; EConvertError "'%s' is not a valid integer value".
int StrToInt(const std::string &s);

} // namespace ulv
