// A settings store of the test's own: hklm.reg in a fresh folder, named
// through ULVANE_HKLM while the object lives. Only the standard library and
// POSIX, so that the Qt-free tests share it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ulvtest {

class PrivateStore {
public:
    // The folder may be passed through by everyone, so that what the test
    // user may do with the file is decided by the file's own mode.
    PrivateStore();
    ~PrivateStore(); // removes the folder and gives ULVANE_HKLM its old value
    PrivateStore(const PrivateStore &) = delete;
    PrivateStore &operator=(const PrivateStore &) = delete;

    const std::string &Folder() const { return dir_; }
    std::string Path() const { return dir_ + "/hklm.reg"; }
    // Replaces the whole file.
    void Write(const std::string &bytes) const;
    // The file's bytes; none when there is no file.
    std::optional<std::string> Bytes() const;
    // Everything in the folder besides the store itself (a killed or failed
    // writer's temporary files).
    std::vector<std::string> Strays() const;

private:
    std::string dir_;
    std::optional<std::string> previous_;
};

} // namespace ulvtest
