// The network serial line driven by an event loop, against cnc-sim's RFC 2217 server, a server
// that takes the connection and never answers, and name look-ups of the test's own. The loop runs
// on the test's thread until the awaited state holds.

#include "LoopNetworkDevice.h"

#include "CncSimProcess.h"
#include "LoopbackSockets.h"
#include "RunLoopUntil.h"
#include "SilentServer.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Short enough to wait for in a test, long enough for a loaded machine to answer on loopback.
constexpr NetworkTimeouts Quick{.connect = 2000ms, .answer = 1000ms};

struct LoopLine : ::testing::Test {
    // Starts the open and runs the loop until it has ended; the failure, or nothing once open.
    std::optional<std::exception_ptr> Open(const std::string& address, NameResolver& names)
    {
        device = std::make_unique<LoopNetworkDevice>(address, loop, names, Quick);
        std::optional<std::exception_ptr> outcome;
        device->start(TComSettings{}, [&](std::exception_ptr failure) { outcome = failure; });
        EXPECT_FALSE(outcome) << "told from inside start()";
        RunLoopUntil(loop, [&] { return outcome.has_value(); });
        if (outcome && !*outcome)
            device->tellLineChanges([this](ModemLines lines, bool lost) { news.push_back({lines, lost}); });
        return outcome;
    }
    std::optional<std::exception_ptr> Open(const std::string& address) { return Open(address, resolver); }

    bool RunUntil(const std::function<bool()>& done) { return RunLoopUntil(loop, done); }

    std::string ReadAll()
    {
        std::string bytes(device->bytesWaiting(), '\0');
        bytes.resize(device->read(bytes.data(), bytes.size()));
        return bytes;
    }

    struct News {
        ModemLines lines;
        bool lost;
        bool operator==(const News&) const = default;
    };

    EventLoop loop;
    NameResolver resolver{loop};
    std::unique_ptr<LoopNetworkDevice> device;
    std::vector<News> news;
};

// The error number a failure carries, and whether it marks a lost device.
std::pair<int, bool> ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const SerialDeviceError& error) {
        return {error.code(), error.deviceLost()};
    }
    return {0, false};
}

int OpenErrorOf(const std::optional<std::exception_ptr>& outcome)
{
    if (!outcome || !*outcome)
        return 0;
    return ErrorOf([&] { std::rethrow_exception(*outcome); }).first;
}

TEST_F(LoopLine, OpensAndTellsEveryLineChangeAsItComes)
{
    CncSimProcess sim;
    ASSERT_EQ(Open(sim.address()), std::optional<std::exception_ptr>(nullptr));
    EXPECT_TRUE(sim.says("set modemstate mask 0x33"));
    EXPECT_EQ(device->modemLines(), (ModemLines{true, true}));
    const std::vector<std::pair<std::string, ModemLines>> steps = {
        {"cts off", {false, true}}, {"dsr off", {false, false}}, {"cts on", {true, false}}, {"dsr on", {true, true}}};
    for (const auto& [command, lines] : steps) {
        sim.send(command);
        EXPECT_TRUE(RunUntil([&] { return !news.empty() && news.back() == News{lines, false}; })) << command;
        EXPECT_EQ(device->modemLines(), lines) << command;
    }
}

TEST_F(LoopLine, CarriesEveryByteValueBothWaysAndPurges)
{
    CncSimProcess sim;
    ASSERT_EQ(Open(sim.address()), std::optional<std::exception_ptr>(nullptr));
    const std::string outgoing = "\x12\xFF\xFF" "A\xFF\x14";
    EXPECT_EQ(device->write(outgoing.data(), outgoing.size(), {}), outgoing.size());
    RunUntil([] { return true; });  // the loop flushes what the socket did not take at once
    EXPECT_TRUE(sim.says("rx <DC2><xFF><xFF>A<xFF><DC4>"));
    sim.send("send ff 00 ff ff 0d");
    std::string received;
    EXPECT_TRUE(RunUntil([&] { return (received += ReadAll()).size() >= 5; }));
    EXPECT_EQ(received, std::string("\xFF\x00\xFF\xFF\x0D", 5));

    sim.send("send 31 32 33");
    ASSERT_TRUE(RunUntil([&] { return device->bytesWaiting() == 3; }));
    device->purgeInput();
    EXPECT_EQ(device->bytesWaiting(), 0u) << "dropped at once, without waiting for the server";
    EXPECT_TRUE(sim.says("purge receive"));
    sim.send("send 34");
    EXPECT_TRUE(RunUntil([&] { return device->bytesWaiting() == 1; }));
    EXPECT_EQ(ReadAll(), "4");
    EXPECT_TRUE(news.empty()) << "a confirmed purge is no news";
}

// A server that never confirms a purge holds only this line: the call returns at once, and the
// line counts as lost once the answer time is up.
TEST_F(LoopLine, APurgeNeverConfirmedLosesTheLineAfterTheAnswerTime)
{
    CncSimProcess sim;
    ASSERT_EQ(Open(sim.address()), std::optional<std::exception_ptr>(nullptr));
    sim.send("purges off");
    EXPECT_TRUE(sim.says("purges unanswered"));
    device->purgeInput();
    EXPECT_TRUE(sim.says("purge receive"));
    EXPECT_TRUE(RunUntil([&] { return !news.empty(); }));
    EXPECT_EQ(news, (std::vector<News>{{{}, true}}));
    EXPECT_EQ(ErrorOf([&] { device->bytesWaiting(); }), std::make_pair(ETIMEDOUT, true));
}

TEST_F(LoopLine, AServerThatGoesIsALostLine)
{
    CncSimProcess sim;
    ASSERT_EQ(Open(sim.address()), std::optional<std::exception_ptr>(nullptr));
    sim.process().stop(SIGKILL);
    EXPECT_TRUE(RunUntil([&] { return !news.empty(); }));
    EXPECT_EQ(news, (std::vector<News>{{{}, true}}));
    const char byte = 'x';
    EXPECT_EQ(ErrorOf([&] { device->write(&byte, 1, {}); }), std::make_pair(ECONNRESET, true));
    EXPECT_EQ(device->modemLines(), ModemLines{});
}

TEST_F(LoopLine, OpenFailuresCarryTheirErrorNumbers)
{
    SilentServer silent;
    const std::string refused = LoopbackNetworkAddress(FreeLoopbackPort());
    const std::vector<std::pair<std::string, int>> cases = {
        {"rfc2217://", EINVAL},
        {"rfc2217://127.0.0.1:notaport", EINVAL},
        {refused, ECONNREFUSED},
        {silent.Address(), ETIMEDOUT},
    };
    for (const auto& [address, error] : cases)
        EXPECT_EQ(OpenErrorOf(Open(address)), error) << address;
}

// The loop goes on while a line waits for its server, and gives up the line at its time limit.
TEST_F(LoopLine, AServerThatNeverAnswersHoldsNothingElse)
{
    SilentServer silent;
    bool ticked = false;
    loop.At(EventLoop::Clock::now() + 10ms, [&] { ticked = true; });
    device = std::make_unique<LoopNetworkDevice>(silent.Address(), loop, resolver, Quick);
    std::optional<std::exception_ptr> outcome;
    device->start(TComSettings{}, [&](std::exception_ptr failure) { outcome = failure; });
    EXPECT_TRUE(RunUntil([&] { return ticked; }));
    EXPECT_FALSE(outcome) << "still waiting for the negotiation";
    EXPECT_TRUE(RunUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(OpenErrorOf(outcome), ETIMEDOUT);
}

TEST_F(LoopLine, HostNamesAreLookedUpOffTheLoop)
{
    CncSimProcess sim;
    const std::string port = sim.port();
    struct Case {
        std::string host;
        ResolvedName answer;
        int error;
    };
    const std::vector<Case> cases = {
        {"cnc-7", NameResolver::SystemLookup("127.0.0.1", port), 0},
        {"nowhere", {EAI_NONAME, 0, {}}, EHOSTUNREACH},
        {"broken", {EAI_SYSTEM, EIO, {}}, EIO},
    };
    for (const Case& c : cases) {
        NameResolver names(loop, 1, [&](const std::string& host, const std::string&) {
            EXPECT_EQ(host, c.host);
            return c.answer;
        });
        EXPECT_EQ(OpenErrorOf(Open("rfc2217://" + c.host + ":" + port, names)), c.error) << c.host;
        device.reset();
    }
}

// A look-up that never ends fails the open at the connection's time limit, and neither the line
// nor the resolver waits for it when they go.
TEST_F(LoopLine, ALookUpThatHangsHoldsNothingUp)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    {
        NameResolver names(loop, 1, [released](const std::string&, const std::string&) {
            released.wait();
            return ResolvedName{EAI_NONAME, 0, {}};
        });
        EXPECT_EQ(OpenErrorOf(Open("rfc2217://hangs:4001", names)), ETIMEDOUT);
        device = std::make_unique<LoopNetworkDevice>("rfc2217://hangs:4001", loop, names, Quick);
        device->start(TComSettings{}, [](std::exception_ptr) { ADD_FAILURE() << "told after close()"; });
        device->close();
        device.reset();
    }
    release.set_value();  // the resolver's thread ends by itself, its answer dropped
    RunUntil([] { return true; });
}

}  // namespace
