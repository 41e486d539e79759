#include "db/LoginWatchdog.h"

#include <chrono>
#include <cstdlib>
#include <map>

#ifdef __linux__
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ulv {

namespace {

#ifdef __linux__
// The process's sockets, descriptor to inode: a descriptor closed and
// reused during the login names a new socket, so they are told by inode.
std::map<int, unsigned long long> OpenSockets() {
    std::map<int, unsigned long long> fds;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (const dirent *e = readdir(d)) {
            struct stat st;
            const int fd = std::atoi(e->d_name);
            if (e->d_name[0] != '.' && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode))
                fds.emplace(fd, st.st_ino);
        }
        closedir(d);
    }
    return fds;
}

// Puts the dead pipe in the socket's place and shuts the socket down, which
// wakes whoever waits on it; their next call on the descriptor fails.
// Skipped when the number has meanwhile gone to another file.
void EndSocket(int fd, unsigned long long ino, int dead) {
    const int keep = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (keep < 0)
        return;
    struct stat st;
    if (::fstat(keep, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == ino) {
        if (dead >= 0)
            ::dup3(dead, fd, O_CLOEXEC);
        ::shutdown(keep, SHUT_RDWR);
    }
    ::close(keep);
}
#endif

} // namespace

LoginWatchdog::LoginWatchdog(int seconds) {
#ifdef __linux__
    if (seconds <= 0)
        return;
    for (const auto &[fd, ino] : OpenSockets())
        seen_.insert(ino);
    thread_ = std::thread([this, seconds] {
        std::unique_lock<std::mutex> lock(m_);
        const auto until = std::chrono::milliseconds(seconds * 1000LL + 500);
        if (cv_.wait_for(lock, until, [this] { return done_; }))
            return;
        fired_ = true;
        // A pipe whose writer is gone: poll says hung up, every read and send
        // fails. glibc's resolver reads a shut-down UDP socket's end of file
        // as "try again" and spins until its own timeout; on this it gives up.
        int dead[2];
        if (::pipe2(dead, O_CLOEXEC) != 0)
            dead[0] = dead[1] = -1;
        ::close(dead[1]);
        do {
            for (const auto &[fd, ino] : OpenSockets())
                if (seen_.insert(ino).second)
                    EndSocket(fd, ino, dead[0]);
        } while (!cv_.wait_for(lock, std::chrono::milliseconds(20), [this] { return done_; }));
        if (dead[0] >= 0)
            ::close(dead[0]);
    });
#else
    (void)seconds;
#endif
}

bool LoginWatchdog::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_);
        done_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable())
        thread_.join();
    return fired_;
}

LoginWatchdog::~LoginWatchdog() {
    Stop();
}

} // namespace ulv
