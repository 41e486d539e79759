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
// What an 8-bit interface would receive: unrepresentable characters become '?'.
std::string Utf8ToCp936Lossy(const std::string &utf8);
// Bytes that form no code page 936 character become U+FFFD.
std::string Cp936ToUtf8(const std::string &cp936);
// Strict: false when some bytes form no code page 936 character.
bool TryCp936ToUtf8(const std::string &cp936, std::string &utf8);

// Decimal text to integer; EConvertError "'%s' is not a valid integer value".
int StrToInt(const std::string &s);

} // namespace ulv
