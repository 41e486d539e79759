#include "db/LoginWatchdog.h"

#include <chrono>
#include <cstdlib>

#ifdef __linux__
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#endif

namespace ulv {

namespace {

#ifdef __linux__
std::set<int> OpenSockets() {
    std::set<int> fds;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (const dirent *e = readdir(d)) {
            struct stat st;
            const int fd = std::atoi(e->d_name);
            if (e->d_name[0] != '.' && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode))
                fds.insert(fd);
        }
        closedir(d);
    }
    return fds;
}
#endif

} // namespace

LoginWatchdog::LoginWatchdog(int seconds) {
#ifdef __linux__
    if (seconds <= 0)
        return;
    before_ = OpenSockets();
    thread_ = std::thread([this, seconds] {
        std::unique_lock<std::mutex> lock(m_);
        if (cv_.wait_for(lock, std::chrono::seconds(seconds + 1), [this] { return done_; }))
            return;
        fired_ = true;
        for (int fd : OpenSockets())
            if (!before_.count(fd))
                ::shutdown(fd, SHUT_RDWR);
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
