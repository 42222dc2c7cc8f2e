// An MTConnect adapter on a real event loop run on the test's thread, spoken to by clients of
// the test's own over the loopback; it listens on whatever port is free.

#include "ShdrServer.h"

#include "RunLoopUntil.h"
#include "ShdrAdapter.h"
#include "ShdrClient.h"
#include "ValueText.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t Start = 1797342109207;  // 2026-12-15T13:41:49.207Z

StateChange Change(const std::string& state, StateCategory category, std::uint32_t word)
{
    return {"m1", Start + word, state, category, word};
}

// The port's clocks, moved on by the test: the wall clock for stamps, the monotonic one for
// heartbeats.
struct TestClocks {
    std::int64_t wallUtcMs = Start;
    EventLoop::Clock::time_point steady = EventLoop::Clock::now();
    ShdrClocks Clocks()
    {
        return {[this] { return wallUtcMs; }, [this] { return steady; }};
    }
};

// One controller's feed on a port; heartbeats are looked for at once whenever the loop runs.
struct Adapter : ::testing::Test {
    explicit Adapter(ShdrServerLimits limits = {.HeartbeatCheck = std::chrono::milliseconds(1)})
        : server(loop, "127.0.0.1", 0, "9.9", [this](const std::string& line) { log.push_back(line); }, limits,
                 clocks.Clocks())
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
    std::string Lines(const StateChange& change)
    {
        return ShdrObservations("", change).Current(change.TimeUtcMs);
    }

    EventLoop loop;
    TestClocks clocks;
    std::vector<std::string> log;
    ShdrServer server;
    ShdrFeed feed{server, "m1"};
};

TEST_F(Adapter, SendsTheHeaderAndTheWholeStateOnConnectionThenEachChange)
{
    ShdrClient early(server.Port());
    const std::string header = ShdrHeader("9.9", "", "");
    ASSERT_TRUE(Receives(early, header + UtcTimeText(Start) + "|mode|UNAVAILABLE|avail|UNAVAILABLE|")) << "no change yet: no link";
    EXPECT_TRUE(early.Has("|system|UNAVAILABLE||||\n"));

    const StateChange running = Change("Running", StateCategory::Running, 0x1234ABCD);
    feed.StateChanged(running);
    ASSERT_TRUE(Receives(early, Lines(running)));
    feed.StatusDecoded(0x1234ABCE, running.TimeUtcMs + 1);
    ASSERT_TRUE(Receives(early, UtcTimeText(running.TimeUtcMs + 1) + "|status|1234ABCE\n"));

    StateChange alarm = Change("Spindle alarm", StateCategory::Alarm, 0x80);
    alarm.TimeUtcMs = running.TimeUtcMs + 2;
    feed.StateChanged(alarm);
    ASSERT_TRUE(Receives(early, Lines(alarm)));
}

// An agent that connects later is sent the state as of its connection, not as of the change:
// its sequence never runs back in time, and neither do the lines after.
TEST_F(Adapter, StampsNeverGoBackAcrossAConnection)
{
    const StateChange idle = Change("Idle", StateCategory::Idle, 1);
    feed.StateChanged(idle);
    clocks.wallUtcMs = Start + 60000;
    ShdrClient late(server.Port());
    const std::string connected = UtcTimeText(Start + 60000);
    ASSERT_TRUE(Receives(late, "\n" + connected + "|system|NORMAL||||\n"));
    EXPECT_EQ(late.Received(), ShdrHeader("9.9", "", "") + ShdrObservations("", idle).Current(Start + 60000))
        << "the header and the current state, at once";
    feed.StatusDecoded(2, Start + 30000);  // decoded before the connection, told after
    ASSERT_TRUE(Receives(late, connected + "|status|00000002\n"));
}

// A client that stops pinging, or never pings, is dropped once twice the heartbeat has passed
// without one; one that pings keeps its place.
TEST_F(Adapter, DropsAClientThatSendsNoHeartbeat)
{
    ShdrClient silent(server.Port());
    ShdrClient pinging(server.Port());
    ASSERT_TRUE(RunUntil([&] { return server.ClientCount() == 2; }));
    const auto pingAndHearTheAnswer = [&](std::size_t pongs) {
        pinging.Send("* PING\n");
        return RunUntil([&] {
            pinging.Read();
            std::size_t heard = 0;
            for (auto at = pinging.Received().find(ShdrPong); at != std::string::npos; at = pinging.Received().find(ShdrPong, at + 1))
                ++heard;
            return heard == pongs;
        });
    };
    clocks.steady += ShdrHeartbeat;
    ASSERT_TRUE(pingAndHearTheAnswer(1));
    EXPECT_TRUE(silent.Read()) << "not yet twice the heartbeat";
    clocks.steady += ShdrHeartbeat;
    ASSERT_TRUE(pingAndHearTheAnswer(2));
    ASSERT_TRUE(IsDropped(silent)) << "never pinged";
    EXPECT_EQ(server.ClientCount(), 1u);
    EXPECT_EQ(log.back(), "mtconnect port " + std::to_string(server.Port()) + ": a client dropped: sent no heartbeat for 20 s");
    clocks.steady += 2 * ShdrHeartbeat;
    EXPECT_TRUE(IsDropped(pinging)) << "stopped pinging";
}

// Several controllers on one port: each feed's keys name its device, and a client is sent
// every feed's state; "* device" names the device of a port of one.
TEST(AdapterOfACell, ServesEveryControllersFeedOnOnePort)
{
    EventLoop loop;
    TestClocks clocks;
    ShdrServer server(loop, "127.0.0.1", 0, "9.9", {}, {}, clocks.Clocks());
    auto lathe = std::make_unique<ShdrFeed>(server, "lathe", ShdrDeviceNames{"Lathe", "urn:lathe"});
    {
        ShdrClient alone(server.Port());
        ASSERT_TRUE(RunLoopUntil(loop, [&] { return alone.Read() && alone.Has("|Lathe:system|UNAVAILABLE||||\n"); }));
        EXPECT_TRUE(alone.Has(ShdrHeader("9.9", "Lathe", "urn:lathe")));
    }
    ShdrFeed mill(server, "mill", {"Mill", ""});
    EXPECT_EQ(server.FeedCount(), 2u);
    ShdrClient cell(server.Port());
    ASSERT_TRUE(RunLoopUntil(loop, [&] { return cell.Read() && cell.Has("|Mill:system|UNAVAILABLE||||\n"); }));
    EXPECT_TRUE(cell.Has(ShdrHeader("9.9", "", "") + UtcTimeText(Start) + "|Lathe:mode|"));
    mill.StateChanged({"mill", Start, "Running", StateCategory::Running, 5});
    lathe->StatusDecoded(7, Start);  // the lathe is not polling: nothing to send
    lathe.reset();
    EXPECT_EQ(server.FeedCount(), 1u);
    mill.StatusDecoded(6, Start);
    ASSERT_TRUE(RunLoopUntil(loop, [&] { return cell.Read() && cell.Has("|Mill:status|00000006\n"); }));
    EXPECT_EQ(cell.Received().find("Lathe:status|00000007"), std::string::npos);
    EXPECT_TRUE(cell.Has("|Mill:state|Running|Mill:status|00000005\n"));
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
    feed.StateChanged(idle);
    EXPECT_TRUE(Receives(client, Lines(idle))) << "still served";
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
    feed.StateChanged(hold);
    EXPECT_TRUE(Receives(other, Lines(hold)));
}

struct SmallAdapter : Adapter {
    SmallAdapter() : Adapter({.Clients = 2, .OutputBytes = 16 * 1024, .LineBytes = 1024}) {}
};

// Refused while full, told once for the stretch; once a place is free, a client is taken and
// the next stretch is told again.
TEST_F(SmallAdapter, TurnsAwayAClientBeyondTheLimit)
{
    auto first = std::make_unique<ShdrClient>(server.Port());
    ShdrClient second(server.Port());
    ShdrClient third(server.Port());
    ShdrClient fourth(server.Port());
    ASSERT_TRUE(IsDropped(third));
    ASSERT_TRUE(IsDropped(fourth));
    EXPECT_EQ(third.Received(), "") << "closed at once";
    EXPECT_TRUE(Receives(*first, "|avail|UNAVAILABLE|"));
    EXPECT_TRUE(Receives(second, "|avail|UNAVAILABLE|"));
    EXPECT_EQ(server.ClientCount(), 2u);
    const std::string refusing = "mtconnect port " + std::to_string(server.Port()) + ": all 2 places taken; refusing clients until one is free";
    EXPECT_EQ(std::ranges::count(log, refusing), 1);
    first.reset();
    ASSERT_TRUE(RunUntil([&] { return server.ClientCount() == 1; }));
    ShdrClient fifth(server.Port());
    EXPECT_TRUE(Receives(fifth, "|avail|UNAVAILABLE|"));
    ShdrClient sixth(server.Port());
    ASSERT_TRUE(IsDropped(sixth));
    EXPECT_EQ(std::ranges::count(log, refusing), 2);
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
            feed.StateChanged(Change("Running", StateCategory::Running, ++word));
        reading.Read();
        return server.ClientCount() == 1;
    }));
    ASSERT_TRUE(Receives(reading, Lines(Change("Running", StateCategory::Running, word))));
    const std::ptrdiff_t header = 3;
    EXPECT_EQ(std::ranges::count(reading.Received(), '\n'), header + 2 * (std::ptrdiff_t{word} + 1)) << "the state on connection, then each change";
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "mtconnect port " + std::to_string(server.Port()) + ": a client dropped: does not read what it is sent");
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
    const ShdrServer first(loop, "127.0.0.1", 0, "9.9", {});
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
            ShdrServer(loop, c.address, c.port, "9.9", {});
            ADD_FAILURE() << c.address << " listened";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

} // namespace
