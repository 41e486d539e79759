// The login watchdog ends the login's wait and nothing else: of the sockets
// of the process, only the one the login's thread opened since the login
// began and waits on; another thread's socket opened meanwhile, and one the
// login's thread had before, are left as they were.
#include "db/LoginWatchdog.h"
#include "tests/support/SilentServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// A socket connected to the silent server: it waits for ever for data.
int Connected(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    return fd;
}

// What a descriptor holds: its kind and inode.
struct Held {
    bool socket = false;
    ino_t ino = 0;
    bool operator==(const Held &o) const { return socket == o.socket && ino == o.ino; }
};
Held Of(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return {};
    return {S_ISSOCK(st.st_mode), st.st_ino};
}

// Waits for data on `fd` as the drivers do, again after a signal: poll's
// revents (0: none within `ms`) and how long.
std::pair<short, long long> Wait(int fd, int ms) {
    const auto start = Clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    };
    pollfd p{fd, POLLIN, 0};
    int n;
    while ((n = poll(&p, 1, int(std::max<long long>(0, ms - elapsed())))) < 0 && errno == EINTR) {
    }
    return {n > 0 ? p.revents : short(0), elapsed()};
}

TEST(LoginWatchdog, EndsOnlyTheSocketTheLoginOpenedAndWaitsOn) {
    ulvtest::SilentServer server(nullptr);
    const int before = Connected(server.port()); // the login's thread, before the login
    const Held beforeHeld = Of(before);

    ulv::LoginWatchdog watchdog(1); // fires after 1.5 s
    // Another thread opens a socket during the login and waits on it past the
    // moment the watchdog fires.
    std::pair<short, long long> otherWait;
    Held otherOpened, otherAfter;
    std::thread other([&] {
        const int fd = Connected(server.port());
        otherOpened = Of(fd);
        otherWait = Wait(fd, 3000);
        otherAfter = Of(fd);
        close(fd);
    });
    const int login = Connected(server.port());
    const auto [revents, took] = Wait(login, 10000);
    const bool fired = watchdog.Stop();
    const Held loginAfter = Of(login);
    other.join();

    EXPECT_TRUE(fired);
    EXPECT_GE(took, 1400) << "ended before the timeout";
    EXPECT_LT(took, 3000) << "the login's wait was not ended";
    EXPECT_TRUE(revents & POLLHUP) << revents;
    EXPECT_FALSE(loginAfter.socket) << "the login's descriptor still holds its socket";

    EXPECT_EQ(otherWait.first, 0) << "another thread's wait was ended";
    EXPECT_GE(otherWait.second, 2900);
    EXPECT_TRUE(otherAfter.socket && otherAfter == otherOpened)
        << "another thread's socket was taken";
    EXPECT_EQ(Of(before), beforeHeld) << "a socket from before the login was taken";
    close(login);
    close(before);
}

} // namespace
