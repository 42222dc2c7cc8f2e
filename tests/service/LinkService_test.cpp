// cnc-timer-link against a real broker (mosquitto, started here on a free loopback port with a
// configuration of its own), simulated controllers (cnc-sim) and an independent subscriber
// (mosquitto_sub), all as separate processes.

#include "ChildProcess.h"
#include "CncSimProcess.h"
#include "LoopbackSockets.h"
#include "MosquittoProcess.h"
#include "NetworkSerialDevice.h"
#include "RecordedStates.h"
#include "ShdrClient.h"
#include "TempFolder.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sys/socket.h>

using namespace std::chrono_literals;

namespace {

const std::string ServiceProgram = BUILT_PROGRAM_FOLDER "/cnc-timer-link";
const std::string Prefix = "test-shop";
constexpr std::chrono::milliseconds Patience = 20s;

// mosquitto_sub -v: one "topic payload" line a message.
class Subscriber {
public:
    explicit Subscriber(const MosquittoProcess& broker)
        : process_({"/usr/bin/mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(broker.port), "-v", "-t", Prefix + "/#"})
    {
    }
    // Whether the message came, now or earlier.
    bool Saw(const std::string& topic, const std::string& payload) { return SawMessage(topic + " " + payload); }
    bool SawStarting(const std::string& start)
    {
        const std::string line = Prefix + "/" + start;
        return SawLine([&](const std::string& seen) { return seen.starts_with(line); });
    }

    // Whether both messages ("topic payload") came, the first before the other.
    bool SawBefore(const std::string& first, const std::string& then)
    {
        if (!SawMessage(first) || !SawMessage(then))
            return false;
        const std::vector<std::string> lines = process_.lines();
        const auto at = [&](const std::string& message) { return std::ranges::find(lines, Prefix + "/" + message); };
        return at(first) < at(then);
    }

private:
    bool SawMessage(const std::string& message)
    {
        const std::string line = Prefix + "/" + message;
        return SawLine([&](const std::string& seen) { return seen == line; });
    }
    bool SawLine(const std::function<bool(const std::string&)>& wanted)
    {
        return std::ranges::any_of(process_.lines(), wanted) || process_.waitForLine(wanted, Patience).has_value();
    }

    ChildProcess process_;
};

// Simulated controllers that reply every 50 ms after the first request, as a polled controller
// keeps answering.
std::vector<std::string> SimOptions(const std::string& status, std::vector<std::string> more = {})
{
    more.insert(more.begin(), {"--status", status, "--every", "50"});
    return more;
}

// A network serial server that takes the connection and then never answers: the kernel accepts
// into the listening queue, nobody reads.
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

// more: further options, after the controllers. Without --history among them the history goes
// to a folder of the test's own, never to the user's.
std::unique_ptr<ChildProcess> StartService(const MosquittoProcess& broker, const std::vector<std::string>& controllers,
                                           const std::vector<std::string>& more = {})
{
    static const TempFolder scratch;
    std::vector<std::string> arguments = {ServiceProgram, "--broker", broker.Address(), "--topic-prefix", Prefix};
    if (std::ranges::find(more, "--history") == more.end())
        arguments.insert(arguments.end(), {"--history", scratch.file("history.db")});
    for (const std::string& controller : controllers)
        arguments.insert(arguments.end(), {"--controller", controller});
    arguments.insert(arguments.end(), more.begin(), more.end());
    return std::make_unique<ChildProcess>(arguments);
}

TEST(LinkService, PublishesStatusAndLinkOfEveryControllerAndItsPresence)
{
    MosquittoProcess broker;
    broker.Start();
    CncSimProcess fleet(SimOptions("11111111", {"--controllers", "3"}));
    const std::string nobody = LoopbackNetworkAddress(FreeLoopbackPort());
    Subscriber subscriber(broker);
    auto service = StartService(broker, {"m1=" + fleet.address(1), "m2=" + fleet.address(2), "m3=" + fleet.address(3),
                                         "m4=" + nobody});

    EXPECT_TRUE(subscriber.Saw("service", "online"));
    for (const std::string name : {"m1", "m2", "m3"}) {
        EXPECT_TRUE(subscriber.Saw(name + "/link", "polling")) << name;
        EXPECT_TRUE(subscriber.Saw(name + "/status", "11111111")) << name;
    }
    EXPECT_TRUE(subscriber.Saw("m4/link", "refused"));
    EXPECT_TRUE(subscriber.Saw("m4/error", "Unable to open com port: cannot connect to " + nobody + ": Connection refused"));

    fleet.send("2 status 2222ABCD");
    fleet.send("3 status 3333ABCD");
    EXPECT_TRUE(subscriber.Saw("m2/status", "2222ABCD"));
    EXPECT_TRUE(subscriber.Saw("m3/status", "3333ABCD"));

    service->stop(SIGKILL);
    EXPECT_TRUE(subscriber.Saw("service", "offline")) << "the broker's last will";
}

TEST(LinkService, RelinksToAControllerThatCameBackAndLeavesTheOthersAlone)
{
    MosquittoProcess broker;
    broker.Start();
    auto m1 = std::make_unique<CncSimProcess>(SimOptions("11111111"));
    CncSimProcess m2(SimOptions("22222222"));
    const std::string m1Port = m1->port();
    Subscriber subscriber(broker);
    auto service = StartService(broker, {"m1=" + m1->address(), "m2=" + m2.address()});
    ASSERT_TRUE(subscriber.Saw("m1/link", "polling"));
    ASSERT_TRUE(subscriber.Saw("m2/link", "polling"));

    m1->process().stop(SIGKILL);
    m1.reset();
    EXPECT_TRUE(subscriber.Saw("m1/link", "lost"));
    m2.send("status 2222000F");
    EXPECT_TRUE(subscriber.Saw("m2/status", "2222000F"));

    m1 = std::make_unique<CncSimProcess>(SimOptions("1111000E", {"--port", m1Port}));
    EXPECT_TRUE(subscriber.Saw("m1/status", "1111000E"));
    EXPECT_TRUE(subscriber.Saw("m1/link", "polling"));

    const auto status = service->stop(SIGTERM);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_TRUE(subscriber.Saw("service", "offline")) << "published on the way out";
}

TEST(LinkService, AControllerHoldingCtsOffIsAskedOnceItClearsWhileTheOthersGoOn)
{
    MosquittoProcess broker;
    broker.Start();
    CncSimProcess held(SimOptions("33333333", {"--cts", "off"})), m1(SimOptions("11111111"));
    Subscriber subscriber(broker);
    auto service = StartService(broker, {"held=" + held.address(), "m1=" + m1.address()});
    EXPECT_TRUE(subscriber.Saw("held/link", "waiting"));
    for (const std::string word : {"1111000A", "1111000B", "1111000C"}) {
        m1.send("status " + word);
        EXPECT_TRUE(subscriber.Saw("m1/status", word));
    }
    held.send("cts on");
    EXPECT_TRUE(subscriber.Saw("held/status", "33333333"));
    EXPECT_TRUE(subscriber.Saw("held/link", "polling"));
}

TEST(LinkService, AServerThatNeverAnswersHoldsOnlyItsOwnLink)
{
    MosquittoProcess broker;
    broker.Start();
    SilentServer silent;
    CncSimProcess m1(SimOptions("11111111"));
    Subscriber subscriber(broker);
    // The silent one first: its open waits seconds for answers that never come, and m1 is linked
    // and polled meanwhile.
    auto service = StartService(broker, {"silent=" + silent.Address(), "m1=" + m1.address()});
    EXPECT_TRUE(subscriber.SawBefore("m1/status 11111111", "silent/link refused"));
    EXPECT_TRUE(subscriber.SawStarting("silent/error Unable to open com port"));
}

TEST(LinkService, WaitsForTheBrokerAndRepublishesAfterItsRestart)
{
    MosquittoProcess broker;  // not started: the service links first and keeps trying the broker
    CncSimProcess m1(SimOptions("11111111"));
    auto service = StartService(broker, {"m1=" + m1.address()});
    broker.Start();
    {
        Subscriber subscriber(broker);
        EXPECT_TRUE(subscriber.Saw("m1/link", "polling"));
        EXPECT_TRUE(subscriber.Saw("m1/status", "11111111"));
    }

    broker.Kill();
    m1.send("status 1111ABCD");
    broker.Start();
    Subscriber subscriber(broker);  // a fresh broker knows only what the service sends again
    EXPECT_TRUE(subscriber.Saw("service", "online"));
    EXPECT_TRUE(subscriber.Saw("m1/status", "1111ABCD"));
    EXPECT_TRUE(subscriber.Saw("m1/link", "polling"));
}

// The lathe has a profile of its own; the saw's profile is bad, so it has the generic one and
// links all the same.
TEST(LinkService, PublishesAndRecordsEachMachinesStateByItsProfile)
{
    MosquittoProcess broker;
    broker.Start();
    CncSimProcess fleet(SimOptions("00000001", {"--controllers", "2"}));
    TempFolder folder;
    folder.writeFile("lathe.ini", "[Machine]\nStaleAfter=500\n"
                                  "[States]\n1=Feed hold|0 1|hold|#FBC02D\n2=Running|0|running|#388E3C\n3=Idle||idle|#9E9E9E\n");
    folder.writeFile("bad.ini", "[States]\n1=Idle||idel|#9E9E9E\n");
    folder.writeFile("link.conf", "[Controllers]\nlathe=" + fleet.address(1) + "\nsaw=" + fleet.address(2) +
                                      "\n[Profiles]\nlathe=lathe.ini\n");
    const std::string history = folder.file("data/history.db");
    Subscriber subscriber(broker);
    auto service = StartService(broker, {}, {"--config", folder.file("link.conf"), "--profile", folder.file("bad.ini"),
                                             "--history", history});

    EXPECT_TRUE(subscriber.Saw("lathe/state", "Running"));
    EXPECT_TRUE(subscriber.Saw("lathe/category", "running"));
    EXPECT_TRUE(subscriber.Saw("saw/state", "Polling"));
    EXPECT_TRUE(subscriber.Saw("saw/category", "running"));
    fleet.send("1 status 00000003");
    EXPECT_TRUE(subscriber.Saw("lathe/state", "Feed hold"));
    EXPECT_TRUE(subscriber.Saw("lathe/category", "hold"));

    ::kill(fleet.process().pid(), SIGSTOP);  // linked, and silent
    EXPECT_TRUE(subscriber.Saw("lathe/state", "No reply"));
    EXPECT_TRUE(subscriber.Saw("lathe/category", "off"));
    ::kill(fleet.process().pid(), SIGCONT);

    const auto status = service->stop(SIGTERM);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    const std::vector<std::string> recorded = RecordedStates(history, "lathe");  // in a folder the service made
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(recorded.front(), "No link") << "where the machine stood when recording began";
    EXPECT_EQ(recorded.back(), "No link") << "the stop";
    for (const std::string state : {"Running", "Feed hold", "No reply"})
        EXPECT_NE(std::ranges::find(recorded, state), recorded.end()) << state;
}

TEST(LinkService, RefusesBadInputWithStatusTwo)
{
    ChildProcess service({ServiceProgram, "--controller", "m+1=/dev/ttyS0"});
    const auto status = service.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2);
}

// An MTConnect client of the test's own reads the controller's state and its changes from the
// adapter --mtconnect asked for, down to UNAVAILABLE while the controller is silent; no broker
// is needed for that.
TEST(LinkService, ServesAControllersStateToAnMTConnectClient)
{
    MosquittoProcess broker;
    CncSimProcess m1(SimOptions("11111111"));
    const std::uint16_t port = FreeLoopbackPort();
    auto service = StartService(broker, {"m1=" + m1.address()}, {"--mtconnect", "m1=" + std::to_string(port)});
    std::unique_ptr<ShdrClient> client;
    ASSERT_TRUE(WaitFor([&] {
        try {
            client = std::make_unique<ShdrClient>(port);
        } catch (const std::runtime_error&) {
        }
        return client != nullptr;
    })) << "the adapter listens";
    EXPECT_TRUE(WaitFor([&] { return client->Read() && client->Has("|execution|ACTIVE|estop|ARMED|state|Polling|status|11111111\n"); }));
    ::kill(m1.process().pid(), SIGSTOP);
    EXPECT_TRUE(WaitFor([&] {
        client->Read();
        const auto silent = client->Received().rfind("|avail|UNAVAILABLE|");
        return silent != std::string::npos && silent > client->Received().find("|state|Polling|");
    })) << "a change since it was polling";
    ::kill(m1.process().pid(), SIGCONT);
}

TEST(LinkService, AnMTConnectPortInUseEndsTheServiceWithStatusOne)
{
    const SilentServer holder;
    const TempFolder folder;
    ChildProcess service({ServiceProgram, "--controller", "m1=/dev/null", "--history", folder.file("history.db"),
                          "--mtconnect", "m1=" + std::to_string(holder.Port())});
    const auto status = service.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
}

} // namespace

// The service started by a shell that first sets its limit on open files (ulimit options), its
// log on the output the test reads.
std::unique_ptr<ChildProcess> StartServiceLimited(const std::string& limits, const MosquittoProcess& broker,
                                                  const std::vector<std::string>& controllers)
{
    static const TempFolder scratch;
    std::vector<std::string> arguments = {"/bin/sh", "-c", limits + " && exec \"$@\" 2>&1", "sh", ServiceProgram,
                                          "--broker", broker.Address(), "--topic-prefix", Prefix,
                                          "--history", scratch.file("history.db")};
    for (const std::string& controller : controllers)
        arguments.insert(arguments.end(), {"--controller", controller});
    return std::make_unique<ChildProcess>(arguments);
}

// 100 controllers need 264 descriptors: a soft limit below that is raised, a hard one ends the
// service at start saying what to raise.
TEST(LinkService, ChecksItsLimitOnOpenFilesAgainstItsControllers)
{
    MosquittoProcess broker;
    broker.Start();
    SilentServer silent;
    std::vector<std::string> controllers;
    for (int k = 0; k < 100; ++k)
        controllers.push_back("m" + std::to_string(k) + "=" + silent.Address());
    const std::string refusal = "cnc-timer-link: 100 controllers: 264 open descriptors are needed, the limit is 100 "
                                "(hard limit 100): raise the limit on open files (LimitNOFILE= in the service "
                                "unit, ulimit -n in a shell)";
    struct Case {
        std::string limits;
        std::string firstLine;
        int status;
    };
    const std::vector<Case> cases = {
        {"ulimit -Sn 100", "cnc-timer-link: 100 controllers, broker", 0},
        {"ulimit -n 100", refusal, 2},
    };
    for (const Case& c : cases) {
        auto service = StartServiceLimited(c.limits, broker, controllers);
        EXPECT_TRUE(service->waitForLineStarting(c.firstLine)) << c.limits;
        const auto status = c.status == 0 ? service->stop(SIGTERM) : service->waitForExit();
        ASSERT_TRUE(status.has_value()) << c.limits;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.status) << c.limits;
    }
}

// An open that waits for a server's answer does not hold the exit: the service is gone long before
// that open's own time limit (2 s) could have ended it.
TEST(LinkService, StopsAtOnceWhileServersNeverAnswer)
{
    MosquittoProcess broker;
    broker.Start();
    SilentServer silent;
    Subscriber subscriber(broker);
    auto service = StartServiceLimited("true", broker, {"s1=" + silent.Address(), "s2=" + silent.Address()});
    ASSERT_TRUE(subscriber.Saw("service", "online"));
    const auto signalled = std::chrono::steady_clock::now();
    const auto status = service->stop(SIGTERM);
    const auto took = std::chrono::steady_clock::now() - signalled;
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_LT(took, NetworkTimeouts{}.answer);
    EXPECT_EQ(std::ranges::count(service->lines(), std::string("cnc-timer-link: stopping")), 1);
}
