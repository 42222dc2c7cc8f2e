/*
 * Checks the queue of bytes that waits for a descriptor: add refuses what would exceed the limit,
 * flush writes to the descriptor, and bytes come out whole and in order. A local socket pair
 * stands in for the client connection, with the test reading the far end itself.
 */
#include "Outbox.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Both ends of a local stream, the sending end non-blocking with a small buffer.
struct SocketPair {
    SocketPair()
    {
        // SOCK_NONBLOCK applies to both ends. readAll depends on that: its read fails once the
        // stream is drained, which ends the loop instead of blocking the test.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0)
            throw std::runtime_error("socketpair failed");
        const int small = 4096;
        ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    }
    ~SocketPair()
    {
        ::close(fds[0]);
        // A test that has closed this end itself sets it to -1, so that it is not closed twice.
        if (fds[1] >= 0)
            ::close(fds[1]);
    }
    std::string readAll()
    {
        std::string bytes;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fds[1], buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, static_cast<std::size_t>(n));
        return bytes;
    }
    int fds[2];
};

TEST(Outbox, RefusesWhatWouldTakeItPastItsLimit)
{
    cncsim::Outbox outbox(10);
    EXPECT_TRUE(outbox.add("12345678"));
    // 8 + 3 = 11 bytes would pass the limit of 10, while 8 + 2 below fills it exactly and is
    // taken.
    EXPECT_FALSE(outbox.add("abc"));
    EXPECT_EQ(outbox.size(), 8u) << "a refused add queues nothing";
    EXPECT_TRUE(outbox.add("ab"));
    outbox.clear();
    EXPECT_TRUE(outbox.empty());
    EXPECT_EQ(cncsim::Outbox().add(std::string(cncsim::Outbox::DefaultLimit + 1, 'x')), false);
}

TEST(Outbox, KeepsWhatTheDescriptorCannotTakeYetInOrder)
{
    SocketPair pair;
    cncsim::Outbox outbox;
    std::string sent;
    // Running numbers make a lost, repeated or swapped piece show up in the comparison. One round
    // is 3890 bytes.
    for (int k = 0; k < 1000; ++k)
        sent += std::to_string(k) + ",";
    std::string received;
    for (int round = 0; round < 10; ++round) {
        ASSERT_TRUE(outbox.add(sent));
        ASSERT_TRUE(outbox.flush(pair.fds[0]));
        received += pair.readAll();
    }
    // The rounds may leave bytes queued, so flushing and reading go on in turn until nothing is
    // left.
    while (!outbox.empty()) {
        ASSERT_TRUE(outbox.flush(pair.fds[0]));
        received += pair.readAll();
    }
    std::string expected;
    for (int round = 0; round < 10; ++round)
        expected += sent;
    EXPECT_EQ(received, expected);
}

TEST(Outbox, FlushFailsOnABrokenDescriptor)
{
    std::signal(SIGPIPE, SIG_IGN);  // as cnc-sim has it: a broken peer is an error, not an end
    SocketPair pair;
    ::close(pair.fds[1]);
    pair.fds[1] = -1;
    cncsim::Outbox outbox;
    ASSERT_TRUE(outbox.add("lost"));
    EXPECT_FALSE(outbox.flush(pair.fds[0]));
}

}  // namespace
