#pragma once
// A server that takes the connection and then never answers: the kernel accepts into the
// listening queue, nobody reads. A network serial server or a broker gone quiet.

#include "LoopbackSockets.h"

#include <cstdint>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

class SilentServer {
public:
    SilentServer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        port_ = BindToFreeLoopbackPort(fd_);
        ::listen(fd_, 4);
    }
    ~SilentServer() { ::close(fd_); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    std::string Address() const { return LoopbackNetworkAddress(port_); }
    std::uint16_t Port() const { return port_; }

private:
    int fd_;
    std::uint16_t port_ = 0;
};
