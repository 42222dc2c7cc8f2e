// An MTConnect adapter on a real event loop run on the test's thread, spoken to by clients of
// the test's own over the loopback; it listens on whatever port is free.

#include "ShdrServer.h"

#include "RunLoopUntil.h"
#include "ShdrAdapter.h"
#include "ShdrClient.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

StateChange Change(const std::string& state, StateCategory category, std::uint32_t word)
{
    return {"m1", 1797342109207 + word, state, category, word};
}

struct Adapter : ::testing::Test {
    explicit Adapter(ShdrServerLimits limits = {})
        : server(loop, "127.0.0.1", 0, "m1", [this](const std::string& line) { log.push_back(line); }, limits)
    {
    }
    bool RunUntil(const std::function<bool()>& done) { return RunLoopUntil(loop, done); }
    bool Receives(ShdrClient& client, const std::string& text)
    {
        return RunUntil([&] { return client.Read() && client.Has(text); });
    }
    bool IsDropped(ShdrClient& client)
    {
        return RunUntil([&] { return !client.Read(); });
    }

    EventLoop loop;
    std::vector<std::string> log;
    ShdrServer server;
};

TEST_F(Adapter, SendsTheWholeStateOnConnectionThenEachChange)
{
    ShdrClient early(server.Port());
    ASSERT_TRUE(Receives(early, "|avail|UNAVAILABLE|execution|UNAVAILABLE|")) << "no change yet: no link";
    EXPECT_TRUE(early.Has("|system|UNAVAILABLE||||\n"));

    const StateChange running = Change("Running", StateCategory::Running, 0x1234ABCD);
    server.Publish(running);
    ASSERT_TRUE(Receives(early, ShdrStateLines(running)));

    const StateChange alarm = Change("Spindle alarm", StateCategory::Alarm, 0x80);
    server.Publish(alarm);
    ASSERT_TRUE(Receives(early, ShdrStateLines(alarm)));

    ShdrClient late(server.Port());
    ASSERT_TRUE(Receives(late, ShdrStateLines(alarm)));
    EXPECT_EQ(late.Received(), ShdrStateLines(alarm)) << "only the current state, at once";
}

TEST_F(Adapter, AnswersEachPingAndIgnoresAnythingElse)
{
    ShdrClient client(server.Port());
    client.Send("hello\r\n* PING\r\n\x01\xff garbage\n* PI");
    client.Send("NG\n");
    ASSERT_TRUE(RunUntil([&] {
        client.Read();
        const std::string& text = client.Received();
        const auto first = text.find("* PONG 10000\n");
        return first != std::string::npos && text.find("* PONG 10000\n", first + 1) != std::string::npos;
    }));
    const StateChange idle = Change("Idle", StateCategory::Idle, 0);
    server.Publish(idle);
    EXPECT_TRUE(Receives(client, ShdrStateLines(idle))) << "still served";
    EXPECT_EQ(server.ClientCount(), 1u);
}

TEST_F(Adapter, DropsAClientSendingAnOverlongLineOrHangingUpAndServesTheRest)
{
    ShdrClient flooding(server.Port());
    ShdrClient other(server.Port());
    flooding.Send(std::string(5000, 'x'));
    ASSERT_TRUE(IsDropped(flooding));
    ShdrClient ending(server.Port());
    ending.Send(std::string(2000, 'x') + "\n* PING\n");
    ASSERT_TRUE(IsDropped(ending)) << "a line too long, its end in the same read";
    EXPECT_EQ(ending.Received().find(ShdrPong), std::string::npos);
    {
        ShdrClient leaving(server.Port());
        ASSERT_TRUE(RunUntil([&] { return server.ClientCount() == 2; }));
    }
    ASSERT_TRUE(RunUntil([&] { return server.ClientCount() == 1; })) << "the one that hung up is gone";
    const StateChange hold = Change("Feed hold", StateCategory::Hold, 3);
    server.Publish(hold);
    EXPECT_TRUE(Receives(other, ShdrStateLines(hold)));
}

struct SmallAdapter : Adapter {
    SmallAdapter() : Adapter({.Clients = 2, .OutputBytes = 16 * 1024, .LineBytes = 1024}) {}
};

TEST_F(SmallAdapter, TurnsAwayAClientBeyondTheLimit)
{
    ShdrClient first(server.Port());
    ShdrClient second(server.Port());
    ShdrClient third(server.Port());
    ASSERT_TRUE(IsDropped(third));
    EXPECT_EQ(third.Received(), "") << "closed at once";
    EXPECT_TRUE(Receives(first, "|avail|UNAVAILABLE|"));
    EXPECT_TRUE(Receives(second, "|avail|UNAVAILABLE|"));
    EXPECT_EQ(server.ClientCount(), 2u);
}

// Changes come faster than a client that never reads takes them; once its output passes the
// bound it is dropped, and the reading client has had every change meanwhile.
TEST_F(SmallAdapter, DropsAClientThatNeverReadsWithoutHoldingUpTheOther)
{
    ShdrClient stalled(server.Port(), 1024);
    ShdrClient reading(server.Port());
    ASSERT_TRUE(RunUntil([&] { return server.ClientCount() == 2; }));
    std::uint32_t word = 0;
    ASSERT_TRUE(RunUntil([&] {
        for (int i = 0; i < 20; ++i)
            server.Publish(Change("Running", StateCategory::Running, ++word));
        reading.Read();
        return server.ClientCount() == 1;
    }));
    ASSERT_TRUE(Receives(reading, ShdrStateLines(Change("Running", StateCategory::Running, word))));
    EXPECT_EQ(std::ranges::count(reading.Received(), '\n'), 2 * (std::ptrdiff_t{word} + 1)) << "the state on connection, then each change";
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "mtconnect m1: a client dropped: does not read what it is sent");
}

// Every descriptor taken, as under a too-low descriptor limit: the adapter says so once, pauses
// rather than spinning on the waiting connection, and takes the client once descriptors are free.
TEST_F(Adapter, OutOfDescriptorsPausesAndTakesTheClientLater)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own (it tries memory through a pipe); the plain build runs this";
#endif
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    ShdrClient waiting(server.Port());
    rlimit lowered = saved;
    lowered.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> fillers;
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0))
        fillers.push_back(fd);
    const auto told = [&] { return std::ranges::count_if(log, [](const std::string& line) { return line.find("cannot take a client (Too many open files)") != std::string::npos; }); };
    const bool paused = RunUntil([&] { return told() > 0; });
    // Long enough for the pause to end and the accept to fail again, which must not be told again.
    const auto until = EventLoop::Clock::now() + std::chrono::milliseconds(1500);
    RunUntil([&] { return EventLoop::Clock::now() > until; });
    for (const int fd : fillers)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(paused);
    EXPECT_EQ(told(), 1);
    EXPECT_EQ(server.ClientCount(), 0u);
    EXPECT_TRUE(Receives(waiting, "|avail|UNAVAILABLE|"));
}

TEST(AdapterListening, RefusesAPortInUseOrAnAddressThatIsNotNumeric)
{
    EventLoop loop;
    const ShdrServer first(loop, "127.0.0.1", 0, "m1", {});
    const std::string port = std::to_string(first.Port());
    const struct {
        std::string address;
        std::uint16_t port;
        std::string message;
    } cases[] = {
        {"127.0.0.1", first.Port(), "cannot listen on 127.0.0.1 port " + port + ": Address already in use"},
        {"localhost", 7878, "\"localhost\" is not a numeric IPv4 or IPv6 address"},
        {"192.0.2.1", 7878, "cannot listen on 192.0.2.1 port 7878: Cannot assign requested address"},
    };
    for (const auto& c : cases) {
        try {
            ShdrServer(loop, c.address, c.port, "m2", {});
            ADD_FAILURE() << c.address << " listened";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

} // namespace
