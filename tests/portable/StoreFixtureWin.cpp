/*
 * Works on one fixed key in the 32-bit view of the real registry, so all ScratchStore objects of a
 * process share the same contents. Constructing or destroying one deletes that key with everything
 * below it, even while another object is alive. Put and PutKey take paths from HKEY_LOCAL_MACHINE,
 * and a key outside the suite's own would be neither removed nor seen by Snapshot. Opening with
 * KEY_ALL_ACCESS there normally needs an elevated process.
 */
#include "tests/portable/StoreFixture.h"

#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0600
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0600 // RegDeleteTreeW
#endif
#include <windows.h>

#include <cstdlib>

#include <sstream>
#include <stdexcept>

namespace ulvtest {

namespace {

// Every test key lies below the suite's key; it is removed whole.
const wchar_t *const TestRoot = L"SOFTWARE\\Brenquist";
constexpr REGSAM View = KEY_WOW64_32KEY;

std::wstring Wide(const std::string &s) {
    // MultiByteToWideChar fails on a length of zero, so empty text, such as the default value's
    // name, is answered here.
    if (s.empty())
        return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), &w[0], n);
    return w;
}

void RemoveTestRoot() {
    HKEY software;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_ALL_ACCESS | View, &software) !=
        ERROR_SUCCESS)
        return;
    RegDeleteTreeW(software, L"Brenquist");
    RegCloseKey(software);
}

void Dump(HKEY key, const std::wstring &path, std::wostringstream &out) {
    out << L"[" << path << L"]\n";
    for (DWORD i = 0;; ++i) {
        wchar_t name[16384];
        DWORD nameLen = 16384, type = 0, size = 0;
        if (RegEnumValueW(key, i, name, &nameLen, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            break;
        std::string data(size, '\0');
        // The first call left the name's own length here; without the reset the buffer would count
        // as too small for the name and its terminator.
        nameLen = 16384;
        RegEnumValueW(key, i, name, &nameLen, nullptr, &type, reinterpret_cast<BYTE *>(&data[0]),
                      &size);
        // Type and bytes appear as decimal numbers, so that a value of any type can be compared: a
        // dword 1 named n gives n=4:1,0,0,0, with the closing comma.
        out << name << L"=" << type << L":";
        for (unsigned char c : data)
            out << int(c) << L",";
        out << L"\n";
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLen = 256;
        if (RegEnumKeyExW(key, i, name, &nameLen, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        HKEY sub;
        if (RegOpenKeyExW(key, name, 0, KEY_READ | View, &sub) == ERROR_SUCCESS) {
            Dump(sub, path + L"\\" + name, out);
            RegCloseKey(sub);
        }
    }
}

} // namespace

ScratchStore::ScratchStore() {
    // The suite's real settings on this machine would go with the tests' keys.
    static bool cleared = false;
    // Checked once per process, since later on a key found here is the tests' own. The flag is set
    // only after the check passes, so a refused run throws again for each further store instead of
    // deleting anything.
    if (!cleared) {
        HKEY h;
        const bool exists =
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, TestRoot, 0, KEY_READ | View, &h) == ERROR_SUCCESS;
        if (exists)
            RegCloseKey(h);
        const char *may = std::getenv("ULVANE_TEST_MAY_CLEAR_REGISTRY");
        if (exists && !(may && std::string(may) == "1"))
            throw std::runtime_error("HKEY_LOCAL_MACHINE\\SOFTWARE\\Brenquist exists; set "
                                     "ULVANE_TEST_MAY_CLEAR_REGISTRY=1 to let the tests remove it");
        cleared = true;
    }
    RemoveTestRoot();
}

ScratchStore::~ScratchStore() {
    RemoveTestRoot();
}

void ScratchStore::PutKey(const std::string &key) {
    HKEY h;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, Wide(key).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | View,
                        nullptr, &h, nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot create " + key);
    RegCloseKey(h);
}

void ScratchStore::Put(const std::string &key, const std::string &name, uint32_t type,
                       const std::vector<unsigned char> &data) {
    HKEY h;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, Wide(key).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | View,
                        nullptr, &h, nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot create " + key);
    const LONG rc = RegSetValueExW(h, Wide(name).c_str(), 0, type, data.data(), DWORD(data.size()));
    // Closed before the result is examined, so that the throw leaves no open handle.
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS)
        throw std::runtime_error("cannot set " + name);
}

std::string ScratchStore::Snapshot() const {
    HKEY h;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, TestRoot, 0, KEY_READ | View, &h) != ERROR_SUCCESS)
        return "<no store>";
    std::wostringstream out;
    Dump(h, TestRoot, out);
    RegCloseKey(h);
    const std::wstring w = out.str();
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

} // namespace ulvtest
