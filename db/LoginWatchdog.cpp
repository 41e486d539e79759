#include "db/LoginWatchdog.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <vector>

#ifdef __linux__
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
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

// Copies `n` bytes at `at` in this process, false where they are not there
// (the waiting thread has moved on and its memory with it).
bool ReadOwnMemory(unsigned long at, void *to, size_t n) {
    iovec local{to, n};
    iovec remote{reinterpret_cast<void *>(at), n};
    return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == ssize_t(n);
}

// The descriptors the thread is blocked on, read from the system call it is
// in (/proc/self/task/<tid>/syscall: number, six arguments); empty when it is
// in none that waits on a descriptor. False when that cannot be told.
bool WaitedOn(int tid, std::vector<int> &fds) {
    fds.clear();
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", tid);
    const int f = ::open(path, O_RDONLY | O_CLOEXEC);
    if (f < 0)
        return false;
    char text[256] = {};
    const ssize_t n = ::read(f, text, sizeof text - 1);
    ::close(f);
    if (n <= 0)
        return false;
    long nr = -1;
    unsigned long a[6] = {};
    if (std::sscanf(text, "%ld %lx %lx %lx %lx %lx %lx", &nr, &a[0], &a[1], &a[2], &a[3], &a[4],
                    &a[5]) != 7)
        return true; // "running", or blocked in no system call
    const auto descriptor = [&] { fds.push_back(int(a[0])); };
    const auto pollfds = [&] {
        pollfd p[64];
        const size_t count = a[1] < 64 ? size_t(a[1]) : 64;
        if (!ReadOwnMemory(a[0], p, count * sizeof(pollfd)))
            return false;
        for (size_t i = 0; i < count; ++i)
            fds.push_back(p[i].fd);
        return true;
    };
    const auto fdsets = [&] {
        const int count = a[0] < FD_SETSIZE ? int(a[0]) : FD_SETSIZE;
        for (const unsigned long set : {a[1], a[2]}) {
            fd_set s;
            if (set == 0)
                continue;
            if (!ReadOwnMemory(set, &s, sizeof s))
                return false;
            for (int fd = 0; fd < count; ++fd)
                if (FD_ISSET(fd, &s))
                    fds.push_back(fd);
        }
        return true;
    };
    switch (nr) {
#ifdef SYS_poll
    case SYS_poll:
#endif
    case SYS_ppoll:
        return pollfds();
#ifdef SYS_select
    case SYS_select:
#endif
    case SYS_pselect6:
        return fdsets();
    case SYS_read:
    case SYS_recvfrom:
    case SYS_recvmsg:
    case SYS_connect:
    case SYS_write:
    case SYS_sendto:
    case SYS_sendmsg:
        descriptor();
        return true;
    default:
        return true;
    }
}

// The swap is asked of the login's own thread, in a signal handler: while it
// runs there, that thread cannot close its sockets, and no other thread
// closes them (only one closing a descriptor that is not its own, a fault
// in itself, could), so a descriptor found holding the socket still holds it
// at the dup3. Done from the watchdog's thread, the login could close the
// socket and another thread open a file under the same number between the
// check and the swap. (Where what the login waits on cannot be told, the
// sockets of other threads are swapped too, and for them that window
// stays.) One request at a time; the handler stays installed, doing nothing
// when none is armed; the program uses no real-time signal of its own.
struct SwapRequest {
    static constexpr int Max = 16;
    std::atomic<int> state{0}; // 0 idle, 1 armed, 2 running, 3 done
    int dead = -1;
    int count = 0;
    int fd[Max] = {};
    unsigned long long ino[Max] = {};
};
SwapRequest Request;
std::mutex RequestMutex;

int SwapSignal() {
    return SIGRTMIN + 4;
}

// Puts the dead pipe in the socket's place, which wakes the thread from its
// wait (the signal) into a descriptor on which every call fails.
void SwapHandler(int) {
    const int saved = errno;
    int armed = 1;
    if (Request.state.compare_exchange_strong(armed, 2)) {
        for (int i = 0; i < Request.count; ++i) {
            struct stat st;
            if (::fstat(Request.fd[i], &st) == 0 && S_ISSOCK(st.st_mode) &&
                st.st_ino == Request.ino[i])
                ::dup3(Request.dead, Request.fd[i], O_CLOEXEC);
        }
        Request.state.store(3);
    }
    errno = saved;
}

void InstallSwapHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa = {};
        sa.sa_handler = SwapHandler;
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SwapSignal(), &sa, nullptr);
    });
}

// Has the login's thread swap these sockets for the dead pipe; waits until it
// has (a second at most: a thread that blocks the signal swaps nothing).
void SwapOnLoginThread(int tid, int dead,
                       const std::vector<std::pair<int, unsigned long long>> &s) {
    std::lock_guard<std::mutex> lock(RequestMutex);
    Request.dead = dead;
    Request.count = 0;
    for (const auto &[fd, ino] : s)
        if (Request.count < SwapRequest::Max) {
            Request.fd[Request.count] = fd;
            Request.ino[Request.count++] = ino;
        }
    Request.state.store(1);
    if (::tgkill(::getpid(), tid, SwapSignal()) == 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (Request.state.load() == 1 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Disarmed, so that a signal still on its way finds nothing to do; a
    // handler already running is waited for, since the request is rewritten
    // next time.
    int armed = 1;
    if (!Request.state.compare_exchange_strong(armed, 0)) {
        while (Request.state.load() != 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Request.state.store(0);
    }
}
#endif

} // namespace

LoginWatchdog::LoginWatchdog(int seconds) {
#ifdef __linux__
    if (seconds <= 0)
        return;
    tid_ = int(::gettid());
    for (const auto &[fd, ino] : OpenSockets())
        seen_.insert(ino);
    InstallSwapHandler();
    // The login's thread takes the signal whatever its mask was.
    sigset_t swap;
    sigemptyset(&swap);
    sigaddset(&swap, SwapSignal());
    ::pthread_sigmask(SIG_UNBLOCK, &swap, nullptr);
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
            return;
        ::close(dead[1]);
        std::vector<int> waited;
        do {
            // What the login waits on; where that cannot be told, every
            // socket opened since it began, as the only way to end it.
            const bool known = WaitedOn(tid_, waited);
            const std::map<int, unsigned long long> sockets = OpenSockets();
            std::vector<std::pair<int, unsigned long long>> end;
            for (const auto &[fd, ino] : sockets) {
                bool waitedOn = !known;
                for (const int w : waited)
                    waitedOn = waitedOn || w == fd;
                if (waitedOn && !seen_.count(ino))
                    end.emplace_back(fd, ino);
            }
            if (!end.empty()) {
                SwapOnLoginThread(tid_, dead[0], end);
                for (const auto &e : end)
                    seen_.insert(e.second);
            }
        } while (!cv_.wait_for(lock, std::chrono::milliseconds(20), [this] { return done_; }));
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
