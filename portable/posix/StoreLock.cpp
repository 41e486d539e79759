/*
 * Waits for other holders of the settings store by trying again every 20 ms until a deadline that
 * the caller passes in, so one deadline can cover several waits. LockBy does so for the flock and
 * OpenForWrite for a lease; both throw a WriteFailure when time runs out. StoreWritable uses the
 * same open as a probe and writes nothing.
 */
#include "portable/posix/StoreLock.h"

#include "portable/posix/StoreRights.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ulv::storefile {

std::string LockHeld(const std::string &path) {
    return "another program holds a lock on the settings store " + path + " (waited " +
           std::to_string(LockWait.count() / 1000) + " s; fuser -v names it); nothing is written";
}

void LockBy(int fd, const std::string &path, Clock::time_point until) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            throw WriteFailure{};
        // The deadline is looked at after a failed try, so even an `until` already past gets one
        // attempt at the lock.
        if (Clock::now() >= until)
            throw WriteFailure{LockHeld(path)};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int OpenForWrite(const Place &p, Clock::time_point until) {
    while (true) {
        const int fd = ::openat(p.dir->Get(), p.name.c_str(),
                                O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        // Only a lease is waited for. Any other failure goes back as -1 with errno intact, which
        // StoreWritable needs to tell a store that does not exist yet from one it may not open.
        if (errno != EWOULDBLOCK)
            return -1;
        if (Clock::now() >= until) {
            struct stat st;
            const bool known =
                ::fstatat(p.dir->Get(), p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            throw WriteFailure{(known ? "user " + UserName(st.st_uid) : std::string("its owner")) +
                               " holds a lease on the settings store " + p.Path() + " (waited " +
                               std::to_string(LockWait.count() / 1000) +
                               " s; a lease is taken by a program that watches the file); "
                               "nothing is written"};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool StoreWritable(Clock::time_point until, std::string *cause) {
    const Place p = ResolvePlace();
    Fd fd(OpenForWrite(p, until));
    if (fd.Get() < 0 && errno != ENOENT)
        return false;
    // Asks about the folder held open, by the effective user as a real save would be judged.
    // FolderAttribute gives an empty cause unless errno is EPERM.
    if (::faccessat(p.dir->Get(), ".", W_OK | X_OK, AT_EACCESS) == 0)
        return true;
    if (cause)
        *cause = FolderAttribute(p, errno);
    return false;
}

} // namespace ulv::storefile
