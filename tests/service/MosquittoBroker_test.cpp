// The broker client against real brokers (mosquitto) and brokers of the test's own, driven by a
// real event loop on the test's thread: its events come only through the loop, every failure
// ends one attempt and the next follows at a pause that grows until a connection lasted, TLS,
// logins and ACLs work as integrators set them up, and what the broker refuses is told.

#include "BrokerCredentials.h"
#include "EventLoop.h"
#include "MosquittoBroker.h"
#include "MosquittoProcess.h"
#include "RunLoopUntil.h"
#include "ScriptedBroker.h"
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
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The pause after n failures in a row, in place of the service's seconds.
constexpr std::chrono::milliseconds TestPause = 20ms;

struct BrokerEvents : ::testing::Test {
    // A client of the broker on port, started unless told otherwise.
    void Connect(std::uint16_t port, BrokerSettings settings = {}, bool start = true)
    {
        settings.Port = port;
        client.reset();  // a client before it tells no more
        events.clear();
        backOffs.clear();
        client = MakeClient(settings, events, backOffs);
        if (start)
            client->Start();
    }
    // A client telling its events into told and the failures in a row of each pause it asks for
    // into paused.
    std::unique_ptr<MosquittoBroker> MakeClient(const BrokerSettings& settings, std::vector<std::string>& told,
                                                std::vector<int>& paused)
    {
        return std::make_unique<MosquittoBroker>(
            loop, resolver, settings, MosquittoBroker::Message{"shop/service", "offline"},
            MosquittoBroker::Events{
                .Connected = [&told] { told.push_back("connected"); },
                .Disconnected = [&told](const std::string& reason) { told.push_back("gone: " + reason); },
                .Unreachable = [&told](const std::string& reason) { told.push_back("unreachable: " + reason); },
                .Delivered = [&told] { told.push_back("delivered"); },
                .PublishRefused =
                    [&told](const MosquittoBroker::Refusal& refusal) {
                        told.push_back("refused " + refusal.Topic + ": " + refusal.Reason +
                                       (refusal.Unauthorized ? " (unauthorized)" : ""));
                    },
                .Received =
                    [&told](const MosquittoBroker::Message& message) {
                        told.push_back("received " + message.Topic + ": " + message.Payload +
                                       (message.Retained ? " (retained)" : ""));
                    },
                .SubscribeRefused =
                    [&told](const MosquittoBroker::Refusal& refusal) {
                        told.push_back("not subscribed " + refusal.Topic + ": " + refusal.Reason);
                    }},
            [&paused](int failures) {
                paused.push_back(failures);
                return failures * TestPause;
            });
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
    std::vector<int> backOffs;         // the failures in a row each pause was asked for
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

// What a client had still to tell when it was destroyed is never told: its owner may be gone too.
TEST_F(BrokerEvents, AClientGoneTellsNothingMore)
{
    MosquittoProcess broker;
    broker.Start();
    Connect(broker.port);
    EXPECT_EQ(Reached("connected"), "connected");
    client->Stop();  // tells "disconnected" through the loop
    client.reset();
    RunLoopUntil(loop, [start = EventLoop::Clock::now()] { return EventLoop::Clock::now() - start > 50ms; });
    EXPECT_EQ(events, std::vector<std::string>{});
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
constexpr std::string_view Garbage = "\xff\xff\xff\xff\xff HTTP/1.1 400 Bad Request\r\n\r\n";

TEST_F(BrokerEvents, ABrokerThatAnsweredGarbageIsReachedOnceARealOneTakesItsPort)
{
    auto garbage = std::make_unique<ScriptedBroker>(loop, [](int) { return std::string(Garbage); });
    const std::uint16_t port = garbage->Port();
    Connect(port);
    const std::string failure = Reached("unreachable");
    EXPECT_NE(failure, "(none)");
    EXPECT_FALSE(garbage->Levels().empty());

    garbage.reset();
    MosquittoProcess broker("allow_anonymous true\n", port);
    broker.Start();
    EXPECT_EQ(Reached("connected"), "connected") << "after " << failure;
}

// A broker that takes the login and drops each connection at once is retried at growing pauses,
// not every second; only a connection that lasted starts the back-off again.
TEST_F(BrokerEvents, TheBackOffStartsAgainOnlyAfterAConnectionThatLasted)
{
    bool junk = true;  // after the login; or nothing but the answers to pings
    auto broker = std::make_unique<ScriptedBroker>(
        loop, [&](int level) { return ScriptedBroker::Accepted(level) + std::string(junk ? Garbage : ""); });
    BrokerSettings settings;
    settings.Keepalive = 5s;  // the least the library takes: a connection lasts after 5 s
    Connect(broker->Port(), settings);
    const auto lost = [&] { return std::ranges::count_if(events, [](const std::string& e) { return e.starts_with("gone: "); }); };
    RunLoopUntil(loop, [&] { return lost() == 3; });
    EXPECT_EQ(backOffs, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(std::ranges::count(events, "connected"), 3);

    junk = false;
    events.clear();
    EXPECT_EQ(Reached("connected"), "connected");
    const auto lasted = EventLoop::Clock::now() + client->LastingConnection();
    RunLoopUntil(loop, [&] { return EventLoop::Clock::now() >= lasted; });
    ASSERT_TRUE(events.empty()) << "the connection is still up";
    broker.reset();
    EXPECT_EQ(Reached("gone").rfind("gone: ", 0), 0u);
    EXPECT_EQ(backOffs.back(), 1);
}

// Two services of one client id take the session from each other: each waits ever longer
// before it takes the session back. mosquitto 2.0 only closes the older connection; a broker
// that says why (MQTT 5's DISCONNECT "Session taken over") is told in its words, and the pause
// grows however long the connection had lasted.
TEST_F(BrokerEvents, ASessionTakenOverIsToldAndTakenBackOnlyAfterTheBackOff)
{
    BrokerSettings line7;
    line7.ClientId = "line-7";
    {
        MosquittoProcess broker;
        broker.Start();
        line7.Port = broker.port;
        Connect(broker.port, line7);
        EXPECT_EQ(Reached("connected"), "connected");
        std::vector<std::string> otherEvents;
        std::vector<int> otherBackOffs;
        const auto other = MakeClient(line7, otherEvents, otherBackOffs);
        other->Start();
        RunLoopUntil(loop, [&] { return backOffs.size() == 2; });
        EXPECT_EQ(backOffs, (std::vector<int>{1, 2}));
        EXPECT_EQ(otherBackOffs.front(), 1);
    }
    const std::string sessionTakenOver("\xe0\x01\x8e", 3);  // DISCONNECT, reason 0x8E
    int connections = 0;
    const ScriptedBroker broker(loop, [&](int level) {
        return ScriptedBroker::Accepted(level) + (++connections <= 2 ? sessionTakenOver : "");
    });
    line7.Keepalive = 5s;
    Connect(broker.Port(), line7);
    const std::string takenOver = "gone: Session taken over: another client connected with the client id line-7";
    RunLoopUntil(loop, [&] { return std::ranges::count(events, takenOver) == 2; });
    EXPECT_EQ(backOffs, (std::vector<int>{1, 2}));

    events.clear();
    EXPECT_EQ(Reached("connected"), "connected");
    const auto lasted = EventLoop::Clock::now() + client->LastingConnection();
    RunLoopUntil(loop, [&] { return EventLoop::Clock::now() >= lasted; });
    broker.SendToAll(sessionTakenOver);
    EXPECT_EQ(Reached("gone"), takenOver);
    EXPECT_EQ(backOffs.back(), 3) << "a session taken over counts as a failure, however long it lasted";
}

// A broker of MQTT 3.1.1 refuses 5 as 3.1.1 refuses an unknown version: the client asks again
// at once in 3.1.1, with nothing to tell but the connection.
TEST_F(BrokerEvents, SpeaksMqtt311ToABrokerThatRefuses5)
{
    const ScriptedBroker older(loop, [](int level) {
        return level == 5 ? std::string("\x20\x02\x00\x01", 4) : ScriptedBroker::Accepted(level);
    });
    Connect(older.Port());
    EXPECT_TRUE(client->SpeaksMqtt5());
    EXPECT_EQ(RunUntil("connected"), (std::vector<std::string>{"connected"}));
    EXPECT_EQ(older.Levels(), (std::vector<int>{5, 4}));
    EXPECT_FALSE(client->SpeaksMqtt5());
    EXPECT_TRUE(backOffs.empty());
}

// The broker's ACL lets the service write its own topics but not Home Assistant's: each refused
// topic is told once, with the broker's reason, and the others go through.
TEST_F(BrokerEvents, AMessageTheBrokerRefusesIsToldOncePerTopic)
{
    TempFolder folder;
    folder.writeFile("acl_file", "topic write shop/#\n");
    MosquittoProcess broker("allow_anonymous true\nacl_file " + folder.file("acl_file") + "\n");
    broker.Start();
    Connect(broker.port);
    EXPECT_EQ(Reached("connected"), "connected");
    const std::vector<std::string> topics{"shop/m1/json", "homeassistant/sensor/m1/state/config", "shop/m1/link",
                                          "homeassistant/sensor/m1/state/config", "homeassistant/sensor/m1/link/config"};
    for (const std::string& topic : topics)
        ASSERT_EQ(client->Publish(topic, "{}").Outcome, PublishResult::Taken) << topic;
    RunLoopUntil(loop, [&] { return std::ranges::count(events, "delivered") == std::ssize(topics); });
    std::erase(events, "delivered");
    EXPECT_EQ(events, (std::vector<std::string>{
                          "refused homeassistant/sensor/m1/state/config: Not authorized (unauthorized)",
                          "refused homeassistant/sensor/m1/link/config: Not authorized (unauthorized)"}));
}

// A filter subscribed to before the first connection and after it is subscribed to again at every
// connection: a broker restarted (which forgot every session) still hands the client what others
// publish on it, a retained message as such. A filter no broker takes is refused at once.
// (mosquitto grants a filter its ACL denies and delivers nothing on it: no refusal to see.)
TEST_F(BrokerEvents, SubscribesAgainAtEveryConnectionAndTellsWhatArrives)
{
    MosquittoProcess broker;
    broker.Start();
    std::vector<std::string> sent;
    std::vector<int> paused;
    BrokerSettings settings;
    settings.Port = broker.port;
    auto publisher = MakeClient(settings, sent, paused);
    publisher->Start();
    RunLoopUntil(loop, [&] { return !sent.empty(); });
    publisher->Publish("shop/m2/reason/set", "kept");  // retained, before the client subscribes
    RunLoopUntil(loop, [&] { return std::ranges::count(sent, "delivered") == 1; });

    Connect(broker.port, {}, false);
    client->Subscribe("shop/+/reason/set");
    client->Start();
    EXPECT_EQ(RunUntil("received"), (std::vector<std::string>{"connected", "received shop/m2/reason/set: kept (retained)"}));
    client->Subscribe("shop/+/scrap/add");
    EXPECT_THROW(client->Subscribe("shop/#/x"), std::invalid_argument);
    // Acknowledged after the subscriptions before it were taken.
    const auto subscribed = [&] {
        client->Publish("shop/probe", "");
        EXPECT_EQ(Reached("delivered"), "delivered");
    };
    subscribed();
    publisher->Publish("shop/m1/reason/set", "one");
    publisher->Publish("shop/m1/json", "not subscribed to");
    publisher->Publish("shop/m1/scrap/add", "two");
    EXPECT_EQ(RunUntil("received shop/m1/scrap/add"),
              (std::vector<std::string>{"received shop/m1/reason/set: one", "received shop/m1/scrap/add: two"}));

    publisher.reset();
    broker.Kill();
    EXPECT_EQ(Reached("gone").rfind("gone: ", 0), 0u);
    broker.Start();
    EXPECT_EQ(Reached("connected"), "connected");
    subscribed();
    sent.clear();
    publisher = MakeClient(settings, sent, paused);
    publisher->Start();
    RunLoopUntil(loop, [&] { return !sent.empty(); });
    publisher->Publish("shop/m3/scrap/add", "after the restart");
    EXPECT_EQ(Reached("received"), "received shop/m3/scrap/add: after the restart");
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
         "unreachable: refused the login: Not authorized"},
        {"no login", without([](BrokerSettings& s) { s.User.clear(); }), "unreachable: refused the login: Not authorized"},
        {"a plain connection", without([](BrokerSettings& s) { s.Tls = false; }),
         "unreachable: The connection was lost before the broker answered; it may want TLS (mqtts://)"},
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
