#pragma once
// A client of the test's own for an MTConnect adapter, on plain sockets: connects to the local
// port, sends what it is told, and collects whatever has arrived each time it reads.

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

class ShdrClient {
public:
    // receiveBuffer: the socket's receive buffer in bytes, 0 for the system's; small for a client
    // that fills up soon.
    explicit ShdrClient(std::uint16_t port, int receiveBuffer = 0) : fd_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        if (receiveBuffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The listener's backlog takes the connection whether or not the loop runs yet.
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
            ::close(fd_);
            throw std::runtime_error("cannot connect to the adapter");
        }
    }
    ~ShdrClient() { ::close(fd_); }
    ShdrClient(const ShdrClient&) = delete;
    ShdrClient& operator=(const ShdrClient&) = delete;

    void Send(std::string_view text) { ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }

    // Takes in what has arrived; returns whether the adapter still holds the connection.
    bool Read()
    {
        char buffer[65536];
        for (;;) {
            const ssize_t count = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (count > 0) {
                received_.append(buffer, static_cast<std::size_t>(count));
                continue;
            }
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return !closed_;
            if (count < 0 && errno == EINTR)
                continue;
            closed_ = true;
            return false;
        }
    }

    const std::string& Received() const { return received_; }
    bool Has(std::string_view text) const { return received_.find(text) != std::string::npos; }

private:
    int fd_;
    std::string received_;
    bool closed_ = false;
};
