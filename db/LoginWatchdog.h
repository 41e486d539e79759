// The OS side of the login timeout: what a driver's own limit misses.
#pragma once

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace ulv {

// MariaDB's driver applies the login timeout to the TCP connect only and
// then waits for the server's greeting without end. A second after the
// timeout this shuts down the sockets opened since the login began, so that
// the driver's wait ends as a lost connection and the open fails as usual.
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
    std::set<int> before_;
    std::thread thread_;
};

} // namespace ulv
