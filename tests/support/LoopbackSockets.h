#pragma once
// Loopback (127.0.0.1) sockets for test peers: free ports, binding and connecting, so the tests
// never reach beyond the machine.

#include <cstdint>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// The loopback address with port (0: the system picks a free one), as bind and connect take it.
inline sockaddr_in LoopbackAddress(std::uint16_t port = 0)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Binds fd to a free loopback port and returns the port; throws when it cannot.
inline std::uint16_t BindToFreeLoopbackPort(int fd)
{
    sockaddr_in address = LoopbackAddress();
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("cannot bind to a loopback port");
    return ntohs(address.sin_port);
}

// A loopback port that was free a moment ago and that nobody listens on: a connection to it is
// refused until someone takes it.
inline std::uint16_t FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const std::uint16_t port = BindToFreeLoopbackPort(fd);
    ::close(fd);
    return port;
}

// Connects fd to port on the loopback address; false when the connection fails.
inline bool ConnectToLoopback(int fd, std::uint16_t port)
{
    const sockaddr_in address = LoopbackAddress(port);
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// "rfc2217://127.0.0.1:PORT": a network line on port, as NetworkSerialDevice and Config/Ports.ini
// take it.
inline std::string LoopbackNetworkAddress(std::uint16_t port)
{
    return "rfc2217://127.0.0.1:" + std::to_string(port);
}
