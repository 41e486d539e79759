// A scratch HKEY_LOCAL_MACHINE for one test: a fresh temp store file off
// Windows; on Windows the suite's key of the real (32-bit) registry, emptied
// before and after.
#pragma once

#ifndef _WIN32
#include "tests/support/PrivateStore.h"
#endif

#include "common/unGlobal.h"
#include "portable/RegistryBackend.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ulvtest {

using ulv::RegBinary;
using ulv::RegDword;
using ulv::RegExpandSz;
using ulv::RegMultiSz;
using ulv::RegSz;

// What ReadConnSettings handed over, in order, until it stopped.
struct Received {
    std::optional<std::string> alias, user, pass;
    bool Read() {
        ulv::ConnSettings into;
        return ulv::ReadConnSettings(
            into, [this](const ulv::ConnSettings &s, const ulv::ConnSetting &v) {
                (v.member == &ulv::ConnSettings::alias      ? alias
                 : v.member == &ulv::ConnSettings::userName ? user
                                                            : pass) = s.*v.member;
            });
    }
};

class ScratchStore {
public:
    ScratchStore();
    ~ScratchStore();
    ScratchStore(const ScratchStore &) = delete;
    ScratchStore &operator=(const ScratchStore &) = delete;

    // Puts a value of any type (key created as needed), bypassing TRegistry.
    void Put(const std::string &key, const std::string &name, uint32_t type,
             const std::vector<unsigned char> &data);
    void PutKey(const std::string &key);
    // Everything the store holds, to compare before and after.
    std::string Snapshot() const;

private:
#ifndef _WIN32
    PrivateStore file_;
#endif
};

// UTF-16LE with the terminating zero, from UTF-8.
std::vector<unsigned char> StringData(const std::string &utf8);
std::vector<unsigned char> DwordData(uint32_t v);

} // namespace ulvtest
