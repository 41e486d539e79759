/*
 * Keeps the scratch store as registry text that only grows: each Put or PutKey appends a whole
 * section with its own key line, so a name put twice stands in the file twice and the tests count
 * on the later one.
 */
#include "tests/portable/StoreFixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ulvtest {

namespace {

void Append(const std::string &path, const std::string &text) {
    // Asked before the stream opens, because opening creates the file and the header would then be
    // left out.
    const bool fresh = !std::filesystem::exists(path);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (fresh)
        out << "Windows Registry Editor Version 5.00\n\n";
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace

ScratchStore::ScratchStore() = default;
ScratchStore::~ScratchStore() = default;

void ScratchStore::PutKey(const std::string &key) {
    Append(file_.Path(), "[HKEY_LOCAL_MACHINE\\" + key + "]\n\n");
}

void ScratchStore::Put(const std::string &key, const std::string &name, uint32_t type,
                       const std::vector<unsigned char> &data) {
    std::ostringstream s;
    s << "[HKEY_LOCAL_MACHINE\\" << key << "]\n";
    // The type number is written in hex and the data as bytes: DwordData(1) with RegDword gives
    // =hex(4):01,00,00,00.
    s << (name.empty() ? std::string("@") : "\"" + name + "\"") << "=hex(" << std::hex << type
      << "):";
    for (size_t i = 0; i < data.size(); ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02x", data[i]);
        s << (i ? "," : "") << b;
    }
    s << "\n\n";
    Append(file_.Path(), s.str());
}

std::string ScratchStore::Snapshot() const {
    return file_.Bytes().value_or("<no store>");
}

} // namespace ulvtest
