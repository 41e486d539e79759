// A TCP listener on 127.0.0.1 that accepts connections and never answers,
// so that a client's connection attempt blocks until its own timeout.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace ulvtest {

class SilentServer {
public:
    // onAccept runs on the listener's own thread for the first connection,
    // while the client is waiting for an answer.
    explicit SilentServer(std::function<void()> onAccept);
    ~SilentServer();
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;

    int port() const { return port_; }
    bool accepted() const { return accepted_; }

private:
    void loop();

    std::function<void()> onAccept_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> accepted_{false};
    std::thread thread_;
};

} // namespace ulvtest
