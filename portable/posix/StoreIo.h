// What the settings store's file units share: descriptors, the failure of a
// write, a file's owner, and a file read or written whole.
#pragma once

#include "portable/posix/RegistryStore.h"

#include <cerrno>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace ulv::storefile {

// A store is a few keys; anything near this is not one, and reading it whole
// before the first window would leave the operator looking at nothing.
constexpr off_t MaxStoreBytes = 1 << 20;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int Get() const { return fd_; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// A failed write; why is empty for a plain failure of the file system (the
// caller's message says enough) and says what is wrong otherwise; err is
// errno where it failed.
struct WriteFailure {
    std::string why;
    int err = errno;
    // Out of room: a smaller save may still fit.
    bool OutOfRoom() const {
        return why.empty() && (err == ENOSPC || err == EDQUOT || err == EFBIG);
    }
};

std::string Kind(mode_t mode);

std::string UserName(uid_t uid);

// Root's files and our own: nobody else could have put them there for us.
bool Trusted(uid_t owner);

// Reads a regular file of at most MaxStoreBytes; false with errno set on a
// failure of the file system. Refusals raise.
bool ReadAll(int fd, const std::string &shown, std::string &out);

bool WriteAll(int fd, const std::string &data);

enum class Load { Ok, Missing, Unreadable };

// The store as it is now. Missing or unreadable means no keys at all.
Load LoadStore(regstore::Document &doc);

} // namespace ulv::storefile
