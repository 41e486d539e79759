/*
 * Builds the byte images of registry values that tests pass to ScratchStore::Put, splitting
 * numbers by shifts so the host's byte order doesn't matter.
 */
#include "tests/portable/StoreFixture.h"

namespace ulvtest {

std::vector<unsigned char> StringData(const std::string &utf8) {
    std::vector<unsigned char> out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = utf8[i];
        const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // The lead byte is masked with 0x7F >> len: E5 BC A0 gives 5, then 0x17C, then 0x5F20,
        // stored as 20 5F.
        uint32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (int k = 1; k < len; ++k)
            cp = (cp << 6) | (utf8[i + k] & 0x3F);
        i += len;
        auto unit = [&out](uint32_t u) {
            out.push_back(u & 0xFF);
            out.push_back(u >> 8);
        };
        // Beyond 16 bits a surrogate pair is needed: U+1F600 becomes D83D DE00.
        if (cp >= 0x10000) {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

std::vector<unsigned char> DwordData(uint32_t v) {
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
            static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
}

} // namespace ulvtest
