/*
 * Listens on a loopback port and keeps accepted sockets open without reading or answering. The
 * constructor binds the port before it starts the thread, so port() is valid at once. The
 * destructor sets stop_, joins, and only then closes the socket the thread polls.
 */
#include "tests/support/SilentServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace ulvtest {

SilentServer::SilentServer(std::function<void()> onAccept) : onAccept_(std::move(onAccept)) {
    listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        listen(listenFd_, 4) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        std::perror("SilentServer");
        std::abort();
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { loop(); });
}

SilentServer::~SilentServer() {
    stop_ = true;
    thread_.join();
    close(listenFd_);
}

void SilentServer::loop() {
    std::vector<int> clients;
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        // Waking every 50 ms lets an idle listener notice stop_, so the destructor's join returns.
        if (poll(&p, 1, 50) <= 0)
            continue;
        const int c = accept(listenFd_, nullptr, nullptr);
        if (c < 0)
            continue;
        clients.push_back(c);
        // exchange yields the old value, so later clients skip onAccept_.
        if (!accepted_.exchange(true) && onAccept_)
            onAccept_();
    }
    for (int c : clients)
        close(c);
}

} // namespace ulvtest
