// What TRegistry needs of a store: keys and raw values, no messages and no
// rules of its own. One backend per platform (portable/posix: the file
// store, portable/win: the registry); TRegistry (Registry.cpp) turns their
// answers into the registry class's behaviour and texts.
#pragma once

#include "portable/Registry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ulv {

// The registry's value types (REG_SZ, ...), by their numbers.
enum : uint32_t {
    RegNone = 0,
    RegSz = 1,
    RegExpandSz = 2,
    RegBinary = 3,
    RegDword = 4,
    RegMultiSz = 7,
};

// A value as the registry holds it; text is UTF-16LE with its zero.
struct RegData {
    uint32_t type = 0;
    std::vector<unsigned char> bytes;
};

class RegistryBackend {
public:
    // Pending: full access to a key that the save's changes may create
    // (stores that apply a save's changes together only).
    enum class Access { Read, Write, Create, Pending };
    using Values = std::vector<std::pair<std::string, std::string>>; // name, text

    // One change of a save: a key to create, or a REG_SZ value of a key.
    struct Change {
        std::string key;
        bool createsKey = false;
        std::string name, text;
    };
    using Changes = std::vector<Change>;

    virtual ~RegistryBackend() = default;
    static std::unique_ptr<RegistryBackend> Create();
    static std::string StorePath();

    // Each of these may throw ERegistryException for a store that cannot be
    // read at all (malformed, refused); rights are answered with false.
    virtual bool KeyExists(RootKey root, const std::string &key) = 0;
    // Makes the key current: Read with the widest read rights held, Write
    // with full access, Create the same and creating it when missing.
    virtual bool Open(RootKey root, const std::string &key, Access access) = 0;
    virtual void Close() = 0;
    // Creates the key and its missing parents; false, with why set when
    // there is more to say than that it failed, when it could not.
    virtual bool CreateKey(RootKey root, const std::string &key, std::string &why) = 0;
    // A value of the current key; false when there is none.
    virtual bool Query(const std::string &name, RegData &out) = 0;
    // Stores the texts as REG_SZ under the current key, in order, as far as
    // it can; returns how many were stored. `why` as for CreateKey.
    virtual size_t SetStrings(const Values &values, std::string &why) = 0;

    // Whether a save's key creations and values reach this store together
    // (Apply); the registry takes each at once and keeps these defaults.
    virtual bool AppliesTogether() const { return false; }
    // Between these, every wait of the store shares one deadline.
    virtual void BeginSave() {}
    virtual void EndSave() {}
    // Whether a change could be made now; false, with why as for CreateKey,
    // when it could not.
    virtual bool CanWrite(RootKey, std::string &) { return true; }
    // Makes the changes in order, in one replacement of the store as far as
    // it can; returns how many took effect (those before the first that did
    // not). `why` as for CreateKey.
    virtual size_t Apply(RootKey, const Changes &, std::string &) { return 0; }
};

} // namespace ulv
