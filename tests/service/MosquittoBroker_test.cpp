// The broker client against real brokers (mosquitto) and brokers of the test's own, driven by a
// real event loop on the test's thread: its events come only through the loop, every failure
// ends one attempt and the next follows, and TLS and logins work as integrators set them up.

#include "BrokerCredentials.h"
#include "EventLoop.h"
#include "MosquittoBroker.h"
#include "MosquittoProcess.h"
#include "RunLoopUntil.h"
#include "SilentServer.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct BrokerEvents : ::testing::Test {
    // A client of the broker on port, started unless told otherwise.
    void Connect(std::uint16_t port, BrokerSettings settings = {}, bool start = true)
    {
        settings.Port = port;
        client.reset();  // a client before it tells no more
        events.clear();
        client = std::make_unique<MosquittoBroker>(
            loop, resolver, settings, MosquittoBroker::Message{"shop/service", "offline"},
            MosquittoBroker::Events{
                .Connected = [this] { events.push_back("connected"); },
                .Disconnected = [this](const std::string& reason) { events.push_back("gone: " + reason); },
                .Unreachable = [this](const std::string& reason) { events.push_back("unreachable: " + reason); },
                .Delivered = [this] { events.push_back("delivered"); }});
        if (start)
            client->Start();
    }
    // Runs the loop until an event starting with start came; it and the events before it.
    std::vector<std::string> RunUntil(const std::string& start)
    {
        RunLoopUntil(loop, [&] { return std::ranges::any_of(events, [&](const auto& e) { return e.starts_with(start); }); });
        return std::exchange(events, {});
    }
    // The last event of RunUntil(start), "(none)" when none came.
    std::string Reached(const std::string& start)
    {
        const std::vector<std::string> seen = RunUntil(start);
        return seen.empty() ? "(none)" : seen.back();
    }

    EventLoop loop;
    NameResolver resolver{loop};
    std::vector<std::string> events;  // only ever touched on the test's thread
    std::unique_ptr<MosquittoBroker> client;
};

TEST_F(BrokerEvents, ComeThroughTheLoopInTheirOrder)
{
    MosquittoProcess broker;
    broker.Start();
    Connect(broker.port);
    EXPECT_EQ(RunUntil("connected"), (std::vector<std::string>{"connected"}));

    ASSERT_EQ(client->Publish("shop/m1/link", "polling").Outcome, PublishResult::Taken);
    EXPECT_EQ(RunUntil("delivered"), (std::vector<std::string>{"delivered"}));

    client->Stop();  // publishes the last will itself (acknowledged or not by then), then disconnects
    std::vector<std::string> last = RunUntil("gone");
    std::erase(last, "delivered");
    EXPECT_EQ(last, (std::vector<std::string>{"gone: disconnected"}));
}

// With a thousand controllers' descriptors open first, the client's socket lands above 1023,
// where a select() loop cannot serve it; the service's loop can.
TEST_F(BrokerEvents, ServesASocketAboveDescriptor1023)
{
    constexpr rlim_t Needed = 1100;
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max < Needed)
        GTEST_SKIP() << "the descriptor limit " << limit.rlim_max << " is below " << Needed;
    const rlimit before = limit;
    limit.rlim_cur = std::max(limit.rlim_cur, Needed);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    std::vector<int> taken;
    while (taken.empty() || taken.back() < 1024)
        taken.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    MosquittoProcess broker;
    broker.Start();
    Connect(broker.port);
    EXPECT_EQ(Reached("connected"), "connected");
    EXPECT_EQ(client->Publish("shop/m1/link", "polling").Outcome, PublishResult::Taken);
    EXPECT_EQ(Reached("delivered"), "delivered");
    client.reset();
    for (const int fd : taken)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &before);
}

// A message no broker may take is refused as such, so that the board drops it; one that only
// waits for a connection is put off.
TEST_F(BrokerEvents, TellsAMessageRefusedAsSuchFromOneThatMustWait)
{
    Connect(FreeLoopbackPort(), {}, false);
    const struct {
        std::string topic;
        PublishResult::Kind outcome;
    } cases[] = {
        {"shop/m1/link", PublishResult::Later},
        {"shop/m\xff/link", PublishResult::Refused},
        {"shop/+/link", PublishResult::Refused},
        {"", PublishResult::Refused},
    };
    for (const auto& c : cases) {
        const PublishResult result = client->Publish(c.topic, "polling");
        EXPECT_EQ(result.Outcome, c.outcome) << c.topic << ": " << result.Refusal;
        EXPECT_EQ(result.Refusal.empty(), c.outcome != PublishResult::Refused) << c.topic;
    }
}

// Each failure ends one attempt, with its reason, and the client tries again with the back-off;
// the broker's name is looked up afresh each time.
TEST_F(BrokerEvents, AFailedAttemptIsToldWithItsReasonAndRetried)
{
    const std::uint16_t nobody = FreeLoopbackPort();
    BrokerSettings named;
    named.Host = "localhost";  // ::1 first on some machines: each address is tried in turn
    Connect(nobody, named);
    EXPECT_EQ(Reached("unreachable"), "unreachable: Connection refused");
    EXPECT_EQ(Reached("unreachable"), "unreachable: Connection refused") << "tried again";

    BrokerSettings unknown;
    unknown.Host = "no-such-broker.invalid";
    Connect(nobody, unknown);
    EXPECT_EQ(Reached("unreachable").rfind("unreachable: cannot look up no-such-broker.invalid: ", 0), 0u);
}

TEST_F(BrokerEvents, ABrokerThatTakesTheConnectionAndNeverAnswersIsGivenUp)
{
    const SilentServer silent;
    BrokerSettings settings;
    settings.Keepalive = 5s;
    Connect(silent.Port(), settings);
    EXPECT_EQ(client->AnswerTime(), 5s);
    EXPECT_EQ(Reached("unreachable"), "unreachable: no answer within 5 s");
}

// A server of the test's own on the port answers every connection with bytes no broker sends,
// then gives the port to a real broker, which the client must reach: a protocol error ends one
// attempt, never the client.
TEST_F(BrokerEvents, ABrokerThatAnsweredGarbageIsReachedOnceARealOneTakesItsPort)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const std::uint16_t port = BindToFreeLoopbackPort(listener);
    ::listen(listener, 4);
    std::vector<int> answered;
    loop.Watch(listener, EPOLLIN, [&](std::uint32_t) {
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        constexpr std::string_view Garbage = "\xff\xff\xff\xff\xff HTTP/1.1 400 Bad Request\r\n\r\n";
        ::send(connection, Garbage.data(), Garbage.size(), MSG_NOSIGNAL);
        answered.push_back(connection);
    });
    Connect(port);
    const std::string failure = Reached("unreachable");
    EXPECT_NE(failure, "(none)");
    EXPECT_FALSE(answered.empty());

    loop.Unwatch(listener);
    ::close(listener);
    for (const int connection : answered)
        ::close(connection);
    MosquittoProcess broker("allow_anonymous true\n", port);
    broker.Start();
    EXPECT_EQ(Reached("connected"), "connected") << "after " << failure;
}

struct SecuredBroker : BrokerEvents {
    // The client's settings for the broker of credentials, on host.
    BrokerSettings Secured(const std::string& host) const
    {
        BrokerSettings settings;
        settings.Host = host;
        settings.Tls = true;
        settings.CaFile = credentials.File("ca.pem");
        settings.CertFile = credentials.File("client.pem");
        settings.KeyFile = credentials.File("client.key");
        settings.User = BrokerCredentials::User;
        settings.Password = BrokerCredentials::Password;
        return settings;
    }

    BrokerCredentials credentials;
};

// TLS checks the broker's certificate against the given authority and the broker's name as
// configured, not the address the client connected to; a login the broker refuses is told in
// the broker's words.
TEST_F(SecuredBroker, ConnectsOnlyWithTheRightCertificatesNameAndLogin)
{
    MosquittoProcess broker(credentials.TlsListener() + credentials.LoginRequired());
    broker.Start();
    const auto without = [&](auto change) {
        BrokerSettings settings = Secured("localhost");
        change(settings);
        return settings;
    };
    const struct {
        const char* name;
        BrokerSettings settings;
        std::string event;
    } cases[] = {
        {"all as the broker wants", Secured("localhost"), "connected"},
        {"the broker by its address", Secured("127.0.0.1"),
         "unreachable: TLS handshake failed: the broker's certificate was refused (IP address mismatch)"},
        {"the system's authorities", without([](BrokerSettings& s) { s.CaFile.clear(); }),
         "unreachable: TLS handshake failed: the broker's certificate was refused (self-signed certificate in certificate chain)"},
        {"a wrong password", without([](BrokerSettings& s) { s.Password = "guess"; }),
         "unreachable: refused the login: not authorised"},
        {"no login", without([](BrokerSettings& s) { s.User.clear(); }), "unreachable: refused the login: not authorised"},
    };
    for (const auto& c : cases) {
        Connect(broker.port, c.settings);
        EXPECT_EQ(Reached(c.event.substr(0, c.event.find(':'))), c.event) << c.name;
    }
}

TEST_F(SecuredBroker, ACertificateOrKeyThatCannotBeUsedStopsTheClientBeingMade)
{
    TempFolder folder;
    std::ifstream key(credentials.File("client.key"));
    folder.writeFile("open.key", std::string(std::istreambuf_iterator<char>(key), {}));
    ::chmod(folder.file("open.key").c_str(), 0640);
    const std::string openKey = folder.file("open.key");
    const struct {
        const char* name;
        std::function<void(BrokerSettings&)> change;
        std::string refusal;  // the start of what() says
    } cases[] = {
        {"CA file of no certificate", [&](BrokerSettings& s) { s.CaFile = credentials.File("passwords"); }, "broker CA file "},
        {"key of another certificate", [&](BrokerSettings& s) { s.KeyFile = credentials.File("server.key"); },
         "broker key file "},
        {"certificate that is a key", [&](BrokerSettings& s) { s.CertFile = credentials.File("client.key"); },
         "broker certificate file "},
        {"key group or others may read", [&](BrokerSettings& s) { s.KeyFile = openKey; },
         "broker key file " + openKey + ": group or others may read it; make it the service user's alone (chmod 600)"},
    };
    for (const auto& c : cases) {
        BrokerSettings settings = Secured("localhost");
        c.change(settings);
        try {
            Connect(FreeLoopbackPort(), settings, false);
            ADD_FAILURE() << c.name << ": made";
        } catch (const std::runtime_error& refused) {
            EXPECT_EQ(std::string(refused.what()).rfind(c.refusal, 0), 0u) << c.name << ": " << refused.what();
        }
    }
}

} // namespace
