// DecodeStr on arbitrary input must either raise EConvertError or give one
// byte per four digits; the digit form of its result must decode back to it,
// and the digit form of the input bytes themselves must decode to the input.
#include "common/unGlobal.h"
#include "portable/Exceptions.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#define Check(ok) ((ok) ? (void)0 : Fail(__LINE__))

namespace {

void Fail(int line) {
    std::fprintf(stderr, "property broken at %s:%d\n", __FILE__, line);
    std::abort();
}

bool AllDigits(const std::string &s) {
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);

    const std::string encoded = ulv::EncodeStr(input);
    Check(encoded.size() == 4 * input.size() && AllDigits(encoded));
    Check(ulv::DecodeStr(encoded) == input);

    std::string decoded;
    bool raised = false;
    try {
        decoded = ulv::DecodeStr(input);
    } catch (const ulv::EConvertError &e) {
        raised = true;
        // The message names one offending character, never the whole value.
        Check(e.Message().size() < 40);
    }
    if (size % 4 != 0) {
        Check(!raised && decoded.empty());
        return 0;
    }
    Check(raised == !AllDigits(input));
    if (!raised) {
        Check(decoded.size() == size / 4);
        // Digits outside the alphabet decode too; re-encoding then differs
        // from the input but must decode to the same bytes.
        Check(ulv::DecodeStr(ulv::EncodeStr(decoded)) == decoded);
    }
    return 0;
}
