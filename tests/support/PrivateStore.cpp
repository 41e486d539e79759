/*
 * Creates a fresh folder for one settings file and names that file in ULVANE_HKLM until the
 * destructor restores the variable. The test reads and writes the file directly through the other
 * methods.
 */
#include "tests/support/PrivateStore.h"

#include "tests/support/TestUser.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace ulvtest {

PrivateStore::PrivateStore() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ulvane-store-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable string and the final name
    // is known only afterwards.
    if (!::mkdtemp(&tmpl[0]))
        throw FixtureError("cannot create a folder for the settings store");
    dir_ = tmpl;
    ::chmod(dir_.c_str(), 0755);
    // Copied before setenv, which may make the pointer from getenv invalid.
    if (const char *old = std::getenv("ULVANE_HKLM"))
        previous_ = old;
    ::setenv("ULVANE_HKLM", Path().c_str(), 1);
}

PrivateStore::~PrivateStore() {
    // With an error code remove_all reports failure without a filesystem exception, which must not
    // leave a destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    if (previous_)
        ::setenv("ULVANE_HKLM", previous_->c_str(), 1);
    else
        ::unsetenv("ULVANE_HKLM");
}

void PrivateStore::Write(const std::string &bytes) const {
    std::ofstream out(Path(), std::ios::binary | std::ios::trunc);
    out << bytes;
    // Flushing brings out write errors that would otherwise surface only when the stream is
    // destroyed, where nobody sees them.
    if (!out.flush())
        throw FixtureError("cannot write " + Path());
}

std::optional<std::string> PrivateStore::Bytes() const {
    std::ifstream in(Path(), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> PrivateStore::Strays() const {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir_))
        if (e.path().filename() != "hklm.reg")
            names.push_back(e.path().filename().string());
    return names;
}

} // namespace ulvtest
