// cnc-timer-link against a real broker (mosquitto, started here on a free loopback port with a
// configuration of its own), simulated controllers (cnc-sim) and an independent subscriber
// (mosquitto_sub), all as separate processes.

#include "ChildProcess.h"
#include "TempFolder.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace std::chrono_literals;

namespace {

const std::string ServiceProgram = BUILT_PROGRAM_FOLDER "/cnc-timer-link";
const std::string SimProgram = BUILT_PROGRAM_FOLDER "/cnc-sim";
const std::string Prefix = "test-shop";
constexpr std::chrono::milliseconds Patience = 20s;

sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

std::uint16_t FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool Accepts(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(port);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// A broker of our own, never the machine's service: loopback only, nothing kept on disk.
class Broker {
public:
    Broker() : port(FreePort())
    {
        folder_.writeFile("mosquitto.conf", "listener " + std::to_string(port) +
                                                " 127.0.0.1\nallow_anonymous true\npersistence false\n");
    }
    void Start()
    {
        process_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/sbin/mosquitto", "-c", folder_.file("mosquitto.conf")});
        ASSERT_TRUE(WaitFor([&] { return Accepts(port); })) << "mosquitto did not start";
    }
    void Kill()
    {
        process_->stop(SIGKILL);
        process_.reset();
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port); }
    const std::uint16_t port;

private:
    TempFolder folder_;
    std::unique_ptr<ChildProcess> process_;
};

// mosquitto_sub -v: one "topic payload" line a message.
class Subscriber {
public:
    explicit Subscriber(const Broker& broker)
        : process_({"/usr/bin/mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(broker.port), "-v", "-t", Prefix + "/#"})
    {
    }
    // Whether the message came, now or earlier.
    bool Saw(const std::string& topic, const std::string& payload)
    {
        const std::string line = Prefix + "/" + topic + " " + payload;
        return SawLine([&](const std::string& seen) { return seen == line; });
    }
    bool SawStarting(const std::string& start)
    {
        const std::string line = Prefix + "/" + start;
        return SawLine([&](const std::string& seen) { return seen.starts_with(line); });
    }

private:
    bool SawLine(const std::function<bool(const std::string&)>& wanted)
    {
        return std::ranges::any_of(process_.lines(), wanted) || process_.waitForLine(wanted, Patience).has_value();
    }

    ChildProcess process_;
};

struct Simulator {
    // port 0: any free one.
    explicit Simulator(const std::string& status, std::uint16_t port = 0, const std::string& cts = "on")
        : process({SimProgram, "--listen", "127.0.0.1:" + std::to_string(port), "--status", status, "--every", "50",
                   "--cts", cts})
    {
        const auto listening = process.waitForLineStarting("listening ");
        if (!listening)
            throw std::runtime_error("cnc-sim did not start");
        this->port = static_cast<std::uint16_t>(std::stoi(listening->substr(listening->rfind(':') + 1)));
    }
    void SetStatus(const std::string& hex)
    {
        process.send("status " + hex);
        ASSERT_TRUE(process.waitForLine([&](const std::string& line) { return line == "status " + hex; }));
    }
    std::string Address() const { return "rfc2217://127.0.0.1:" + std::to_string(port); }
    ChildProcess process;
    std::uint16_t port = 0;
};

std::unique_ptr<ChildProcess> StartService(const Broker& broker, const std::vector<std::string>& controllers)
{
    std::vector<std::string> arguments = {ServiceProgram, "--broker", broker.Address(), "--topic-prefix", Prefix};
    for (const std::string& controller : controllers)
        arguments.insert(arguments.end(), {"--controller", controller});
    return std::make_unique<ChildProcess>(arguments);
}

TEST(LinkService, PublishesStatusAndLinkOfEveryControllerAndItsPresence)
{
    Broker broker;
    broker.Start();
    Simulator m1("11111111"), m2("22222222"), m3("33333333");
    const std::string nobody = "rfc2217://127.0.0.1:" + std::to_string(FreePort());
    Subscriber subscriber(broker);
    auto service = StartService(broker, {"m1=" + m1.Address(), "m2=" + m2.Address(), "m3=" + m3.Address(), "m4=" + nobody});

    EXPECT_TRUE(subscriber.Saw("service", "online"));
    for (const auto& [name, status] : {std::pair{"m1", "11111111"}, {"m2", "22222222"}, {"m3", "33333333"}}) {
        EXPECT_TRUE(subscriber.Saw(std::string(name) + "/link", "polling")) << name;
        EXPECT_TRUE(subscriber.Saw(std::string(name) + "/status", status)) << name;
    }
    EXPECT_TRUE(subscriber.Saw("m4/link", "refused"));
    EXPECT_TRUE(subscriber.SawStarting("m4/error Unable to open com port (win error code: 111)"));

    m2.SetStatus("2222ABCD");
    EXPECT_TRUE(subscriber.Saw("m2/status", "2222ABCD"));

    service->stop(SIGKILL);
    EXPECT_TRUE(subscriber.Saw("service", "offline")) << "the broker's last will";
}

TEST(LinkService, RelinksToAControllerThatCameBackAndLeavesTheOthersAlone)
{
    Broker broker;
    broker.Start();
    auto m1 = std::make_unique<Simulator>("11111111");
    Simulator m2("22222222");
    const std::uint16_t m1Port = m1->port;
    Subscriber subscriber(broker);
    auto service = StartService(broker, {"m1=" + m1->Address(), "m2=" + m2.Address()});
    ASSERT_TRUE(subscriber.Saw("m1/link", "polling"));
    ASSERT_TRUE(subscriber.Saw("m2/link", "polling"));

    m1->process.stop(SIGKILL);
    m1.reset();
    EXPECT_TRUE(subscriber.Saw("m1/link", "lost"));
    m2.SetStatus("2222000F");
    EXPECT_TRUE(subscriber.Saw("m2/status", "2222000F"));

    m1 = std::make_unique<Simulator>("1111000E", m1Port);
    EXPECT_TRUE(subscriber.Saw("m1/status", "1111000E"));
    EXPECT_TRUE(subscriber.Saw("m1/link", "polling"));

    const auto status = service->stop(SIGTERM);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_TRUE(subscriber.Saw("service", "offline")) << "published on the way out";
}

TEST(LinkService, AControllerHoldingCtsOffIsAskedOnceItClearsWhileTheOthersGoOn)
{
    Broker broker;
    broker.Start();
    Simulator held("33333333", 0, "off"), m1("11111111");
    Subscriber subscriber(broker);
    auto service = StartService(broker, {"held=" + held.Address(), "m1=" + m1.Address()});
    EXPECT_TRUE(subscriber.Saw("held/link", "waiting"));
    for (const std::string word : {"1111000A", "1111000B", "1111000C"}) {
        m1.SetStatus(word);
        EXPECT_TRUE(subscriber.Saw("m1/status", word));
    }
    held.process.send("cts on");
    EXPECT_TRUE(subscriber.Saw("held/status", "33333333"));
    EXPECT_TRUE(subscriber.Saw("held/link", "polling"));
}

TEST(LinkService, WaitsForTheBrokerAndRepublishesAfterItsRestart)
{
    Broker broker;  // not started: the service links first and keeps trying the broker
    Simulator m1("11111111");
    auto service = StartService(broker, {"m1=" + m1.Address()});
    broker.Start();
    {
        Subscriber subscriber(broker);
        EXPECT_TRUE(subscriber.Saw("m1/link", "polling"));
        EXPECT_TRUE(subscriber.Saw("m1/status", "11111111"));
    }

    broker.Kill();
    m1.SetStatus("1111ABCD");
    broker.Start();
    Subscriber subscriber(broker);  // a fresh broker knows only what the service sends again
    EXPECT_TRUE(subscriber.Saw("service", "online"));
    EXPECT_TRUE(subscriber.Saw("m1/status", "1111ABCD"));
    EXPECT_TRUE(subscriber.Saw("m1/link", "polling"));
}

TEST(LinkService, RefusesBadInputWithStatusTwo)
{
    ChildProcess service({ServiceProgram, "--controller", "m+1=/dev/ttyS0"});
    const auto status = service.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2);
}

} // namespace
