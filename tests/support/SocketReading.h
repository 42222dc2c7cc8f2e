#pragma once
// Reading a test peer's socket without hanging the test: until the bytes so far hold a needle,
// the other side closes, or 10 s pass.

#include <chrono>
#include <cstddef>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>

// Everything read from fd until the bytes hold needle (none: until the other side closes), the
// other side closes, or 10 s pass.
inline std::string ReadUntil(int fd, const std::optional<std::string>& needle)
{
    using Clock = std::chrono::steady_clock;
    std::string seen;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!(needle && seen.find(*needle) != std::string::npos) && Clock::now() < deadline) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 100) != 1)
            continue;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    return seen;
}
