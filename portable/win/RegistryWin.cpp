// The registry backend on Windows: the real registry through the wide API,
// always in the 32-bit view. The suite's programs are 32-bit, so on 64-bit
// Windows their HKEY_LOCAL_MACHINE\SOFTWARE is what a 64-bit build sees under
// Wow6432Node; a 32-bit build ignores the flag and sees the same keys.
#include "portable/RegistryBackend.h"
#include "portable/Text.h"

// <windows.h> makes macros of the root names; name the enumerator first.
namespace {
constexpr ulv::RootKey MachineRoot = ulv::RootKey::LocalMachine;
} // namespace

#include <windows.h>

namespace ulv {

namespace {

constexpr REGSAM View = KEY_WOW64_32KEY;
constexpr REGSAM FullAccess = KEY_ALL_ACCESS;
constexpr REGSAM ProbeAccess = KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS;

// False when the text is not valid UTF-8: such a name or value would reach
// the registry altered.
bool Wide(const std::string &s, std::wstring &w) {
    std::u16string units;
    if (!Utf8ToUtf16(s, units))
        return false;
    w.assign(units.begin(), units.end());
    return true;
}

// Paths are relative to the root; a leading backslash means the same.
bool KeyPath(const std::string &key, std::wstring &w) {
    const size_t skip = !key.empty() && key[0] == '\\' ? 1 : 0;
    return Wide(key.substr(skip), w);
}

HKEY RootHandle(RootKey root) {
    return root == MachineRoot ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

bool OpenHandle(RootKey root, const std::string &key, REGSAM access, HKEY &out) {
    std::wstring path;
    return KeyPath(key, path) &&
           RegOpenKeyExW(RootHandle(root), path.c_str(), 0, access | View, &out) == ERROR_SUCCESS;
}

bool CreateHandle(RootKey root, const std::string &key, HKEY &out) {
    std::wstring path;
    return KeyPath(key, path) &&
           RegCreateKeyExW(RootHandle(root), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           FullAccess | View, nullptr, &out, nullptr) == ERROR_SUCCESS;
}

class WinRegistry : public RegistryBackend {
public:
    ~WinRegistry() override { Close(); }

    bool KeyExists(RootKey root, const std::string &key) override {
        HKEY h;
        if (!OpenHandle(root, key, ProbeAccess, h))
            return false;
        RegCloseKey(h);
        return true;
    }

    bool Open(RootKey root, const std::string &key, Access access) override {
        Close();
        bool ok = false;
        if (access == Access::Read) {
            for (REGSAM a : {REGSAM(KEY_READ), ProbeAccess, REGSAM(KEY_QUERY_VALUE)})
                if ((ok = OpenHandle(root, key, a, current_)))
                    break;
        } else if (access == Access::Write) {
            ok = OpenHandle(root, key, FullAccess, current_);
        } else {
            ok = CreateHandle(root, key, current_);
        }
        if (!ok)
            current_ = nullptr;
        return ok;
    }

    void Close() override {
        if (current_)
            RegCloseKey(current_);
        current_ = nullptr;
    }

    bool CreateKey(RootKey root, const std::string &key, std::string &) override {
        HKEY h;
        if (!CreateHandle(root, key, h))
            return false;
        RegCloseKey(h);
        return true;
    }

    bool Query(const std::string &name, RegData &out) override {
        std::wstring wname;
        if (!current_ || !Wide(name, wname))
            return false;
        // The value may grow between asking its size and reading it.
        DWORD type = 0, size = 0;
        LONG rc = RegQueryValueExW(current_, wname.c_str(), nullptr, &type, nullptr, &size);
        while (rc == ERROR_SUCCESS && size > 0) {
            out.bytes.assign(size, 0);
            DWORD got = size;
            rc = RegQueryValueExW(current_, wname.c_str(), nullptr, &type, out.bytes.data(), &got);
            if (rc == ERROR_MORE_DATA) {
                size = got;
                rc = ERROR_SUCCESS;
                continue;
            }
            out.bytes.resize(got);
            break;
        }
        out.type = type;
        return rc == ERROR_SUCCESS;
    }

    size_t SetStrings(const Values &values, std::string &) override {
        size_t stored = 0;
        for (const auto &v : values) {
            std::wstring wname, wvalue;
            if (!current_ || !Wide(v.first, wname) || !Wide(v.second, wvalue))
                break;
            const DWORD size = DWORD((wvalue.size() + 1) * sizeof(wchar_t));
            if (RegSetValueExW(current_, wname.c_str(), 0, REG_SZ,
                               reinterpret_cast<const BYTE *>(wvalue.c_str()),
                               size) != ERROR_SUCCESS)
                break;
            ++stored;
        }
        return stored;
    }

private:
    HKEY current_ = nullptr;
};

} // namespace

std::unique_ptr<RegistryBackend> RegistryBackend::Create() {
    return std::make_unique<WinRegistry>();
}

std::string RegistryBackend::StorePath() {
    return "HKEY_LOCAL_MACHINE (registry, 32-bit view)";
}

} // namespace ulv
