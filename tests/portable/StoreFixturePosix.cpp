#include "tests/portable/StoreFixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ulvtest {

namespace {

std::string StoreFile() {
    return std::getenv("ULVANE_HKLM");
}

void Append(const std::string &text) {
    const std::string path = StoreFile();
    const bool fresh = !std::filesystem::exists(path);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (fresh)
        out << "Windows Registry Editor Version 5.00\n\n";
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace

ScratchStore::ScratchStore() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ulvane-store-XXXXXX").string();
    if (!::mkdtemp(&tmpl[0]))
        throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    ::setenv("ULVANE_HKLM", (dir_ + "/hklm.reg").c_str(), 1);
}

ScratchStore::~ScratchStore() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    ::unsetenv("ULVANE_HKLM");
}

void ScratchStore::PutKey(const std::string &key) {
    Append("[HKEY_LOCAL_MACHINE\\" + key + "]\n\n");
}

void ScratchStore::Put(const std::string &key, const std::string &name, uint32_t type,
                       const std::vector<unsigned char> &data) {
    std::ostringstream s;
    s << "[HKEY_LOCAL_MACHINE\\" << key << "]\n";
    s << (name.empty() ? std::string("@") : "\"" + name + "\"") << "=hex(" << std::hex << type
      << "):";
    for (size_t i = 0; i < data.size(); ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02x", data[i]);
        s << (i ? "," : "") << b;
    }
    s << "\n\n";
    Append(s.str());
}

std::string ScratchStore::Snapshot() const {
    std::ifstream in(StoreFile(), std::ios::binary);
    if (!in)
        return "<no store>";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace ulvtest
