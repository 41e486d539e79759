// TRegistry on Windows: the real registry through the wide API, always in the
// 32-bit view. The suite's programs are 32-bit, so on 64-bit Windows their
// HKEY_LOCAL_MACHINE\SOFTWARE is what a 64-bit build sees under Wow6432Node;
// a 32-bit build ignores the flag and sees the same keys.
#include "portable/Exceptions.h"
#include "portable/Registry.h"

// <windows.h> makes macros of the root names; name the enumerators first.
namespace {
constexpr ulv::RootKey MachineRoot = ulv::RootKey::LocalMachine;
constexpr ulv::RootKey UserRoot = ulv::RootKey::CurrentUser;
} // namespace

#include <windows.h>

#include <vector>

namespace ulv {

namespace {

constexpr REGSAM View = KEY_WOW64_32KEY;
constexpr REGSAM FullAccess = KEY_ALL_ACCESS;
constexpr REGSAM ProbeAccess = KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS;

// False when the text is not valid UTF-8: such a name or value would reach
// the registry altered.
bool Widen(const std::string &s, std::wstring &w) {
    w.clear();
    if (s.empty())
        return true;
    const int n =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), int(s.size()), nullptr, 0);
    if (n <= 0)
        return false;
    w.resize(size_t(n));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), int(s.size()), &w[0], n);
    return true;
}

// Unpaired surrogates (the registry does not check) become U+FFFD.
std::string Narrow(const wchar_t *w, size_t len) {
    if (len == 0)
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, int(len), nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, int(len), &s[0], n, nullptr, nullptr);
    return s;
}

// Paths are relative to the root; a leading backslash means the same.
bool KeyPath(const std::string &key, std::wstring &w) {
    const size_t skip = !key.empty() && key[0] == '\\' ? 1 : 0;
    return Widen(key.substr(skip), w);
}

} // namespace

class RegistryBackend {
public:
    RootKey root = UserRoot;
    HKEY current = nullptr;

    HKEY Root() const { return root == MachineRoot ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

    bool Open(const std::string &key, REGSAM access, HKEY &out) const {
        std::wstring path;
        return KeyPath(key, path) &&
               RegOpenKeyExW(Root(), path.c_str(), 0, access | View, &out) == ERROR_SUCCESS;
    }

    bool Create(const std::string &key, HKEY &out) const {
        std::wstring path;
        return KeyPath(key, path) &&
               RegCreateKeyExW(Root(), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               FullAccess | View, nullptr, &out, nullptr) == ERROR_SUCCESS;
    }
};

TRegistry::TRegistry() : backend_(new RegistryBackend) {}

TRegistry::~TRegistry() {
    CloseKey();
}

void TRegistry::SetRootKey(RootKey root) {
    CloseKey();
    backend_->root = root;
}

RootKey TRegistry::GetRootKey() const {
    return backend_->root;
}

std::string TRegistry::StorePath() {
    return "HKEY_LOCAL_MACHINE (registry, 32-bit view)";
}

bool TRegistry::KeyExists(const std::string &key) {
    HKEY h;
    if (!backend_->Open(key, ProbeAccess, h))
        return false;
    RegCloseKey(h);
    return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string &key) {
    CloseKey();
    for (REGSAM access : {REGSAM(KEY_READ), ProbeAccess, REGSAM(KEY_QUERY_VALUE)}) {
        if (backend_->Open(key, access, backend_->current))
            return true;
    }
    backend_->current = nullptr;
    return false;
}

bool TRegistry::CreateKey(const std::string &key) {
    HKEY h;
    if (!backend_->Create(key, h))
        throw ERegistryException("Failed to create key " + key);
    RegCloseKey(h);
    return true;
}

bool TRegistry::OpenKey(const std::string &key, bool canCreate) {
    CloseKey();
    const bool ok = canCreate ? backend_->Create(key, backend_->current)
                              : backend_->Open(key, FullAccess, backend_->current);
    if (!ok)
        backend_->current = nullptr;
    return ok;
}

std::string TRegistry::ReadString(const std::string &name) {
    std::wstring wname;
    if (!backend_->current || !Widen(name, wname))
        return std::string();
    // The value may grow between asking its size and reading it.
    std::vector<wchar_t> buf;
    DWORD type = 0, size = 0;
    LONG rc = RegQueryValueExW(backend_->current, wname.c_str(), nullptr, &type, nullptr, &size);
    while (rc == ERROR_SUCCESS && size > 0) {
        buf.assign(size / sizeof(wchar_t) + 1, L'\0');
        DWORD got = size;
        rc = RegQueryValueExW(backend_->current, wname.c_str(), nullptr, &type,
                              reinterpret_cast<BYTE *>(buf.data()), &got);
        if (rc == ERROR_MORE_DATA) {
            size = got;
            rc = ERROR_SUCCESS;
            continue;
        }
        size = got;
        break;
    }
    if (rc != ERROR_SUCCESS || size == 0)
        return std::string();
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw ERegistryException("Invalid data type for '" + name + "'");
    // Stored data need not end in a zero, nor have an even length.
    const size_t units = size / sizeof(wchar_t);
    size_t len = 0;
    while (len < units && buf[len] != L'\0')
        ++len;
    return Narrow(buf.data(), len);
}

void TRegistry::WriteString(const std::string &name, const std::string &value) {
    std::wstring wname, wvalue;
    if (!backend_->current || !Widen(name, wname) || !Widen(value, wvalue))
        throw ERegistryException("Failed to set data for '" + name + "'");
    const DWORD size = DWORD((wvalue.size() + 1) * sizeof(wchar_t));
    if (RegSetValueExW(backend_->current, wname.c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE *>(wvalue.c_str()), size) != ERROR_SUCCESS)
        throw ERegistryException("Failed to set data for '" + name + "'");
}

void TRegistry::BeginUpdate() {}

void TRegistry::EndUpdate() {}

void TRegistry::CloseKey() {
    if (backend_->current) {
        RegCloseKey(backend_->current);
        backend_->current = nullptr;
    }
}

} // namespace ulv
