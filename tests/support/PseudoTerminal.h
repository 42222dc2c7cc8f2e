#pragma once
// A pseudo-terminal pair: the program under test opens the terminal side by its path, the test
// plays the controller on the master side. Reads wait for a condition, never longer than a
// patience; the terminal hangs up when the object goes.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

class PseudoTerminal {
public:
    static constexpr std::chrono::milliseconds DefaultPatience{5000};

    PseudoTerminal() : master_(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        terminal_ = ptsname(master_);
    }
    ~PseudoTerminal() { hangUp(); }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // The terminal side's path, as the port or the simulator opens it.
    const std::string& terminal() const { return terminal_; }

    void send(const std::string& bytes) const
    {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // What arrives until the bytes so far satisfy done or patience runs out; never more than
    // most bytes, so what follows stays for the next read.
    std::string receiveUntil(const std::function<bool(const std::string& bytes)>& done,
                             std::chrono::milliseconds patience = DefaultPatience,
                             std::size_t most = std::numeric_limits<std::size_t>::max()) const
    {
        std::string bytes;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!done(bytes) && bytes.size() < most && std::chrono::steady_clock::now() < deadline) {
            pollfd readable{master_, POLLIN, 0};
            if (::poll(&readable, 1, 50) <= 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::read(master_, buffer, std::min(sizeof buffer, most - bytes.size()));
            if (got > 0)
                bytes.append(buffer, static_cast<std::size_t>(got));
        }
        return bytes;
    }

    // Reads until count bytes have come, and no further.
    std::string receive(std::size_t count, std::chrono::milliseconds patience = DefaultPatience) const
    {
        return receiveUntil([count](const std::string& bytes) { return bytes.size() >= count; }, patience, count);
    }

    // Reads until what came ends with tail.
    std::string receiveThrough(const std::string& tail, std::chrono::milliseconds patience = DefaultPatience) const
    {
        return receiveUntil([&tail](const std::string& bytes) { return bytes.ends_with(tail); }, patience);
    }

    // Whether bytes are waiting now.
    bool hasMore() const
    {
        pollfd readable{master_, POLLIN, 0};
        return ::poll(&readable, 1, 0) > 0;
    }

    // Closes the master side: the terminal side sees a hang-up.
    void hangUp()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

private:
    int master_;
    std::string terminal_;
};
