#pragma once
// A listening socket on a free loopback port, served by the test's event loop: each connection
// it accepts goes to the test's own peer (a broker, a webhook receiver), which serves it there.

#include "EventLoop.h"
#include "LoopbackSockets.h"

#include <cstdint>
#include <functional>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

class LoopListener {
public:
    using Accepted = std::function<void(int connection)>;

    LoopListener(EventLoop& loop, Accepted accepted)
        : loop_(loop), accepted_(std::move(accepted)), fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const int yes = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        port_ = BindToFreeLoopbackPort(fd_);
        ::listen(fd_, 8);
        loop_.Watch(fd_, EPOLLIN, [this](std::uint32_t) {
            if (const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); connection >= 0)
                accepted_(connection);
        });
    }
    ~LoopListener()
    {
        loop_.Unwatch(fd_);
        ::close(fd_);
    }
    LoopListener(const LoopListener&) = delete;
    LoopListener& operator=(const LoopListener&) = delete;

    std::uint16_t Port() const { return port_; }

private:
    EventLoop& loop_;
    Accepted accepted_;
    int fd_;
    std::uint16_t port_ = 0;
};
