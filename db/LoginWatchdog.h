// The OS side of the login timeout: what a driver's own limit misses.
#pragma once

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace ulv {

// MariaDB's driver applies the login timeout to the TCP connect only and
// then waits for the server's greeting without end, and neither driver
// bounds the host name's look-up (a DNS server that never answers costs
// 5 s a try, each try on a fresh socket). Half a second after the timeout
// this ends the socket the login's thread (the one that made the watchdog)
// waits on, if that thread opened it since the login began, and goes on
// doing so until the open returns, so that each wait ends as a lost
// connection and the open fails as usual. Sockets of other threads, and
// any there before the login, are left alone.
class LoginWatchdog {
public:
    explicit LoginWatchdog(int seconds);
    // Whether it ended the login; an open that returns after that is failed.
    bool Stop();
    ~LoginWatchdog();

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    bool fired_ = false;
    int tid_ = 0; // the login's thread
    // Inodes of the sockets there before the login, and of those ended.
    std::set<unsigned long long> seen_;
    std::thread thread_;
};

} // namespace ulv
