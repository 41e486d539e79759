// Helpers of the file backend's tests.
#pragma once

#include "portable/Registry.h"
#include "tests/support/Outcome.h"

#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace ulvtest {

// Gives the tests direct access to the bytes and folder of the file that TRegistry stores its keys
// in, past TRegistry itself.
inline std::string StoreFile() {
    return ulv::TRegistry::StorePath();
}

// Cuts at the last slash, so "/a/b/hklm.reg" gives "/a/b".
inline std::string StoreDir() {
    const std::string p = StoreFile();
    return p.substr(0, p.rfind('/'));
}

inline void WriteFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Names in the store's folder, to see that nothing was left behind.
inline std::set<std::string> FolderEntries() {
    std::set<std::string> names;
    if (DIR *d = opendir(StoreDir().c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// Returns the caller's own object, so that an open can be chained onto it.
inline ulv::TRegistry *Machine(ulv::TRegistry &reg) {
    reg.SetRootKey(ulv::RootKey::LocalMachine);
    return &reg;
}

} // namespace ulvtest
