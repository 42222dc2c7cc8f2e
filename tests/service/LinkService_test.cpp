// cnc-timer-link against a real broker (mosquitto, started here on a free loopback port with a
// configuration of its own), simulated controllers (cnc-sim) and an independent subscriber
// (mosquitto_sub), all as separate processes.

#include "BrokerCredentials.h"
#include "ChildProcess.h"
#include "CncSimProcess.h"
#include "HomeAssistant.h"
#include "LoopbackSockets.h"
#include "MosquittoProcess.h"
#include "NetworkSerialDevice.h"
#include "RecordedStates.h"
#include "ShdrClient.h"
#include "SilentServer.h"
#include "TempFolder.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <ranges>
#include <sys/socket.h>

using namespace std::chrono_literals;

namespace {

const std::string ServiceProgram = BUILT_PROGRAM_FOLDER "/cnc-timer-link";
const std::string Prefix = "test-shop";
constexpr std::chrono::milliseconds Patience = 20s;

// A line of the service's log without the time it starts with off the journal
// ("2026-12-15T13:41:49.207Z ").
std::string Untimed(const std::string& line)
{
    constexpr std::size_t StampLength = 25;
    return line.size() > StampLength && line[StampLength - 2] == 'Z' && line[StampLength - 1] == ' ' ? line.substr(StampLength) : line;
}

// Whether the service logs the line, now or within the patience.
bool Logs(ChildProcess& service, const std::string& line)
{
    return service.waitForLine([&](const std::string& seen) { return Untimed(seen) == line; }, Patience).has_value();
}

// mosquitto_sub -v: one "topic payload" line a message.
class Subscriber {
public:
    // options: further mosquitto_sub options: topics beside the prefix's (whose lines SawLine
    // looks for), or TLS and a login for a broker that asks for them.
    explicit Subscriber(const MosquittoProcess& broker, const std::vector<std::string>& options = {})
        : process_(Arguments(broker, options))
    {
    }
    // Whether the message came, now or earlier.
    bool Saw(const std::string& topic, const std::string& payload) { return SawMessage(topic + " " + payload); }
    bool SawStarting(const std::string& start)
    {
        const std::string line = Prefix + "/" + start;
        return SawLine([&](const std::string& seen) { return seen.starts_with(line); });
    }
    // Whether a message on the topic came holding every piece.
    bool SawHolding(const std::string& topic, const std::vector<std::string>& pieces)
    {
        const std::string start = Prefix + "/" + topic + " ";
        return SawLine([&](const std::string& seen) {
            return seen.starts_with(start) &&
                   std::ranges::all_of(pieces, [&](const std::string& piece) { return seen.find(piece) != std::string::npos; });
        });
    }
    // Whether the newest message on the topic is payload, now or within the patience.
    bool SawNewest(const std::string& topic, const std::string& payload)
    {
        const std::string start = Prefix + "/" + topic + " ";
        return WaitFor([&] {
            process_.waitForLine([](const std::string&) { return false; }, 10ms);  // reads what came
            const auto& lines = process_.lines();
            const auto newest = std::ranges::find_if(lines.rbegin(), lines.rend(),
                                                     [&](const std::string& line) { return line.starts_with(start); });
            return newest != lines.rend() && *newest == start + payload;
        }, Patience);
    }
    // Whether a whole line ("topic payload") came, whatever its topic.
    bool SawWholeLine(const std::string& line)
    {
        return SawLine([&](const std::string& seen) { return seen == line; });
    }
    // The payloads that came on the topic so far, oldest first.
    std::vector<std::string> Payloads(const std::string& topic) const
    {
        const std::string start = Prefix + "/" + topic + " ";
        std::vector<std::string> payloads;
        for (const std::string& line : process_.lines())
            if (line.starts_with(start))
                payloads.push_back(line.substr(start.size()));
        return payloads;
    }
    std::size_t Count(const std::string& topic, const std::string& payload) const
    {
        return std::ranges::count(process_.lines(), Prefix + "/" + topic + " " + payload);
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
    static std::vector<std::string> Arguments(const MosquittoProcess& broker, const std::vector<std::string>& options)
    {
        std::vector<std::string> arguments{"/usr/bin/mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(broker.port),
                                           "-v", "-t", Prefix + "/#"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return arguments;
    }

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

// more: further options, after the controllers. Without --history among them the history goes
// to a folder of the test's own, never to the user's. withLog: its log is read too (Logs).
std::unique_ptr<ChildProcess> StartService(const MosquittoProcess& broker, const std::vector<std::string>& controllers,
                                           const std::vector<std::string>& more = {}, bool withLog = false)
{
    static const TempFolder scratch;
    std::vector<std::string> arguments = {ServiceProgram, "--broker", broker.Address(), "--topic-prefix", Prefix};
    if (std::ranges::find(more, "--history") == more.end())
        arguments.insert(arguments.end(), {"--history", scratch.file("history.db")});
    for (const std::string& controller : controllers)
        arguments.insert(arguments.end(), {"--controller", controller});
    arguments.insert(arguments.end(), more.begin(), more.end());
    return std::make_unique<ChildProcess>(arguments, withLog);
}

// One message on <prefix>/leaf through mosquitto_pub, retained when asked.
void PublishToService(const MosquittoProcess& broker, const std::string& leaf, const std::string& payload,
                      bool retained = false)
{
    std::vector<std::string> arguments{"/usr/bin/mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(broker.port),
                                       "-t", Prefix + "/" + leaf, "-m", payload};
    if (retained)
        arguments.push_back("-r");
    ChildProcess publisher(arguments);
    ASSERT_TRUE(publisher.waitForExit(Patience).has_value()) << "mosquitto_pub published";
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

// The last states reach the broker before the service hangs up: a connection closed with the
// broker's acknowledgements unread is reset, and the broker drops what it has not read yet.
TEST(LinkService, ItsLastMessagesReachTheBrokerBeforeItHangsUp)
{
    MosquittoProcess broker;
    broker.Start();
    Subscriber subscriber(broker);
    auto service = StartService(broker, {"m1=/dev/null", "m2=/dev/null"});
    ASSERT_TRUE(subscriber.Saw("m2/link", "refused"));
    const auto status = service->stop(SIGTERM);
    ASSERT_TRUE(status.has_value());
    for (const std::string name : {"m1", "m2"})
        EXPECT_TRUE(subscriber.SawHolding(name + "/json", {R"("link":"closed")", R"("state":"No link")"})) << name;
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
    EXPECT_TRUE(subscriber.Saw("saw/category", "unknown"));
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

// The JSON payload with the reply's time and the named bits, stale while the controller is silent
// (stopped, its connection up), and the Home Assistant device of the controller.
TEST(LinkService, PublishesJsonGoesStaleWhileSilentAndAnnouncesToHomeAssistant)
{
    MosquittoProcess broker;
    broker.Start();
    CncSimProcess m1(SimOptions("11111111"));
    TempFolder folder;
    folder.writeFile("quick.ini", "[Machine]\nStaleAfter=500\n[Bits]\n0=Cycle running\n4=Door open\n5=Alarm\n");
    Subscriber subscriber(broker, {"-t", "ha/#"});
    auto service = StartService(broker, {"m1=" + m1.address()},
                                {"--profile", folder.file("quick.ini"), "--homeassistant-prefix", "ha"});

    EXPECT_TRUE(subscriber.SawHolding("m1/json", {R"({"time":"20)", R"("link":"polling","status":"11111111")",
                                                  R"("bits":{"Cycle running":true,"Door open":true,"Alarm":false},"error":null})"}));
    for (const auto& [topic, config] : HomeAssistantConfigs("ha", Prefix, "m1"))
        EXPECT_TRUE(subscriber.SawWholeLine(topic + " " + config)) << topic;

    ::kill(m1.process().pid(), SIGSTOP);
    EXPECT_TRUE(subscriber.SawNewest("m1/link", "stale"));
    EXPECT_TRUE(subscriber.SawHolding("m1/json", {R"("link":"stale")"}));
    ::kill(m1.process().pid(), SIGCONT);
    EXPECT_TRUE(subscriber.SawNewest("m1/link", "polling"));
}

// Each change is one JSON payload whose parts agree: never the new word with the old state.
TEST(LinkService, PublishesOneJsonPayloadAChangeWithThePreviousStateAndTheShiftsTime)
{
    MosquittoProcess broker;
    broker.Start();
    CncSimProcess fleet(SimOptions("00000001"));
    TempFolder folder;
    folder.writeFile("lathe.ini", "[Bits]\n1=Feed hold\n[States]\n1=Feed hold|0 1|hold|#FBC02D\n2=Running|0|running|#388E3C\n"
                                  "3=Idle||idle|#9E9E9E\n");
    Subscriber subscriber(broker);
    auto service = StartService(broker, {"lathe=" + fleet.address()}, {"--profile", folder.file("lathe.ini")});
    ASSERT_TRUE(subscriber.SawHolding("lathe/json", {R"("status":"00000001","state":"Running")"}));
    fleet.send("status 00000013");
    ASSERT_TRUE(subscriber.SawHolding("lathe/json", {R"("status":"00000013","state":"Feed hold","category":"hold")",
                                                     R"("previous":{"state":"Running","category":"running","seconds":)",
                                                     R"("shift":{"start":")", R"("Feed hold":true)"}));
    fleet.send("status 00000001");
    ASSERT_TRUE(subscriber.SawHolding("lathe/json", {R"("status":"00000001","state":"Running")",
                                                     R"("previous":{"state":"Feed hold","category":"hold")"}));
    ASSERT_TRUE(subscriber.SawNewest("lathe/state", "Running"));

    const std::vector<std::string> payloads = subscriber.Payloads("lathe/json");
    const auto holding = [](const std::string& json) { return json.find(R"(,"state":"Feed hold","category":"hold","since")") != std::string::npos; };
    EXPECT_EQ(std::ranges::count_if(payloads, holding), 1) << "one message for the change, not one for its word and one for its state";
    for (const std::string& json : payloads)
        EXPECT_EQ(json.find(R"("status":"00000013")") != std::string::npos, holding(json))
            << "the word and the state of one moment: " << json;
    EXPECT_TRUE(service->stop(SIGTERM).has_value());
}

// SIGHUP reads the configuration file again: a bad one changes nothing, a good one links the
// controller added, closes the one removed, links the one changed anew and leaves the one kept
// alone.
// With AcceptCommands the service takes scrap for a controller's shift from the broker, into its
// oee payload; every bad command is logged with why, and a retained one is never taken.
TEST(LinkService, TakesCommandsFromTheBrokerAndLogsEachRefusedWithWhy)
{
    MosquittoProcess broker;
    broker.Start();
    CncSimProcess lathe(SimOptions("00000001"));
    Subscriber subscriber(broker);
    PublishToService(broker, "lathe/scrap/add", R"({"count":5,"by":"yesterday"})", true);
    auto service = StartService(broker, {"lathe=" + lathe.address()}, {"--accept-commands", "true"}, true);
    ASSERT_TRUE(subscriber.Saw("lathe/link", "polling"));
    EXPECT_TRUE(Logs(*service, "command on " + Prefix + "/lathe/scrap/add refused: it is retained, and a command is "
                               "taken once, as it comes; clear it with an empty retained message"));

    PublishToService(broker, "lathe/scrap/add", R"({"count":2,"by":"Li"})");
    EXPECT_TRUE(Logs(*service, "lathe: 2 scrap added by Li to the current shift"));
    EXPECT_TRUE(subscriber.SawHolding("lathe/oee", {R"("parts":0,"scrap":2,)"}));

    const struct {
        std::string leaf;
        std::string payload;
        std::string refusal;
    } cases[] = {
        {"lathe/scrap/add", R"({"count":2)", "not JSON: at byte 10: expected ',' or '}'"},
        {"lathe/scrap/add", R"({"count":-1,"by":"Li"})", "\"count\" is not a whole number from 1 to 100000"},
        {"lathe/scrap/add", R"({"count":1})", "no \"by\""},
        {"mill/scrap/add", R"({"count":1,"by":"Li"})", "no controller is named mill"},
        {"lathe/reason/set", R"({"start":"2026-12-19T10:28:00Z","reason":"Tool change","by":"Li"})",
         "\"Tool change\" is not one of its profile's [Reasons] (it has none)"},
        {"lathe/reason/set", R"({"start":"10:28","reason":null,"by":"Li"})", "not an ISO 8601 time: 10:28"},
    };
    for (const auto& c : cases) {
        PublishToService(broker, c.leaf, c.payload);
        EXPECT_TRUE(Logs(*service, "command on " + Prefix + "/" + c.leaf + " refused: " + c.refusal)) << c.payload;
    }
    EXPECT_TRUE(subscriber.SawNewest("lathe/oee", subscriber.Payloads("lathe/oee").back()));
    EXPECT_NE(subscriber.Payloads("lathe/oee").back().find(R"("scrap":2,)"), std::string::npos) << "nothing changed";
}

// A webhook receiver of the test's own: python's HTTP server on a free loopback port, which
// prints its port and then each POST's body, a line each, and answers 200.
std::unique_ptr<ChildProcess> StartWebhookReceiver()
{
    static const std::string script =
        "import http.server\n"
        "class Hook(http.server.BaseHTTPRequestHandler):\n"
        "    def do_POST(self):\n"
        "        body = self.rfile.read(int(self.headers['Content-Length']))\n"
        "        self.send_response(200)\n"
        "        self.end_headers()\n"
        "        print(body.decode(), flush=True)\n"
        "    def log_message(self, *arguments):\n"
        "        pass\n"
        "server = http.server.HTTPServer(('127.0.0.1', 0), Hook)\n"
        "print(server.server_address[1], flush=True)\n"
        "server.serve_forever()\n";
    return std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/python3", "-c", script});
}

// A controller whose profile counts parts, knows reasons and has an alert rule: its parts reach
// the oee payload, its alert the alert topic and the webhook, and a reason given for its stop
// over the broker is taken.
TEST(LinkService, CountsPartsPublishesAlertsToTheWebhookAndTakesReasons)
{
    MosquittoProcess broker;
    broker.Start();
    CncSimProcess fleet(SimOptions("00000011"));
    auto receiver = StartWebhookReceiver();
    const auto port = receiver->waitForLine([](const std::string&) { return true; }, Patience);
    ASSERT_TRUE(port.has_value()) << "the receiver started";
    TempFolder folder;
    folder.writeFile("lathe.ini", "[Machine]\nIdealCycle=1\n[Counts]\nParts=4 falls\n"
                                  "[States]\n1=Alarm|5|alarm|#F57C00\n2=Running|0|running|#388E3C\n3=Idle||idle|#9E9E9E\n"
                                  "[Reasons]\n1=Tool change|unplanned\n[Alerts]\n1=alarm|1\nRearm=0\n");
    folder.writeFile("link.conf", "[Controllers]\nlathe=" + fleet.address(1) + "\n[Profiles]\nlathe=lathe.ini\n"
                                  "[Service]\nAcceptCommands=true\nPublishInterval=0\n"
                                  "[Alerts]\nWebhook=http://127.0.0.1:" + *port + "/alerts\n");
    Subscriber subscriber(broker);
    // A history of its own: the shift's parts and scrap are recalled from it.
    auto service = StartService(broker, {}, {"--config", folder.file("link.conf"), "--history", folder.file("history.db")}, true);
    ASSERT_TRUE(subscriber.Saw("lathe/state", "Running"));
    fleet.send("1 status 00000001");
    EXPECT_TRUE(subscriber.SawHolding("lathe/oee", {R"("parts":1,"scrap":0)", R"("ideal_cycle_seconds":1,)"}));
    fleet.send("1 status 00000011");
    ASSERT_TRUE(subscriber.SawNewest("lathe/status", "00000011"));
    fleet.send("1 status 00000001");
    EXPECT_TRUE(subscriber.SawHolding("lathe/oee", {R"("parts":2,"scrap":0)"}));

    fleet.send("1 status 00000020");
    ASSERT_TRUE(subscriber.Saw("lathe/state", "Alarm"));
    EXPECT_TRUE(subscriber.SawHolding("lathe/alert", {R"({"machine":"lathe","rule":1,"subject":"alarm")", R"("cleared":false)"}));
    EXPECT_TRUE(receiver->waitForLine([](const std::string& body) {
        return body.starts_with(R"({"machine":"lathe","rule":1,)") && body.find(R"("cleared":false)") != std::string::npos;
    }, Patience)) << "the webhook got it too";

    const std::string json = subscriber.Payloads("lathe/json").back();
    const std::string since = json.substr(json.find(R"("since":")") + 9, 24);
    PublishToService(broker, "lathe/reason/set", R"({"start":")" + since + R"(","reason":"Tool change","by":"Li"})");
    EXPECT_TRUE(Logs(*service, "lathe: reason \"Tool change\" given by Li for the stop at " + since));

    fleet.send("1 status 00000001");
    EXPECT_TRUE(receiver->waitForLine([](const std::string& body) { return body.find(R"("cleared":true)") != std::string::npos; },
                                      Patience));
}

TEST(LinkService, ReadsItsConfigurationAgainOnHangUp)
{
    MosquittoProcess broker;
    broker.Start();
    CncSimProcess fleet(SimOptions("11111111", {"--controllers", "4"}));
    TempFolder folder;
    const auto configure = [&](const std::string& lines) { folder.writeFile("link.conf", lines); };
    const std::string kept = "kept=" + fleet.address(1) + "\n", changed = "changed=" + fleet.address(3) + "\n";
    configure("[Controllers]\n" + kept + "gone=" + fleet.address(2) + "\n" + changed);
    Subscriber subscriber(broker, {"-t", "ha/#"});
    auto service = StartService(broker, {}, {"--config", folder.file("link.conf"), "--homeassistant-prefix", "ha"});
    for (const std::string name : {"kept", "gone", "changed"})
        ASSERT_TRUE(subscriber.Saw(name + "/link", "polling")) << name;
    // Once before the broker is reached and once in the whole state then, or once only.
    const std::size_t keptWaiting = subscriber.Count("kept/link", "waiting");

    configure("[Controllers]\nkept\n");
    ::kill(service->pid(), SIGHUP);
    fleet.send("1 status 1111000A");
    EXPECT_TRUE(subscriber.Saw("kept/status", "1111000A")) << "a bad configuration is not applied";
    EXPECT_TRUE(subscriber.SawNewest("gone/link", "polling"));

    configure("[Controllers]\n" + kept + changed + "new=" + fleet.address(4) + "\n[changed]\nPollInterval=100\n");
    ::kill(service->pid(), SIGHUP);
    EXPECT_TRUE(subscriber.Saw("new/link", "polling"));
    EXPECT_TRUE(subscriber.Saw("new/status", "11111111"));
    EXPECT_TRUE(subscriber.Saw("gone/link", "closed"));
    for (const std::string leaf : {"link", "error", "status", "state", "category", "json", "oee"})
        EXPECT_TRUE(subscriber.SawNewest("gone/" + leaf, "(null)")) << "its retained " << leaf << " is cleared";
    const std::string goneConfig = HomeAssistantConfigs("ha", Prefix, "gone").front().first;
    EXPECT_TRUE(subscriber.SawWholeLine(goneConfig + " (null)")) << "its Home Assistant device is removed";
    EXPECT_TRUE(subscriber.Saw("changed/link", "closed"));
    EXPECT_TRUE(subscriber.SawNewest("changed/link", "polling")) << "linked anew";
    fleet.send("1 status 1111000B");
    EXPECT_TRUE(subscriber.Saw("kept/status", "1111000B"));
    EXPECT_EQ(subscriber.Count("kept/link", "waiting"), keptWaiting) << "the kept controller was not linked anew";

    const auto status = service->stop(SIGTERM);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// A profile broken while the service runs (a typo saved before a reload) keeps the profile its
// controllers had, instead of the generic one, says so, and leaves their links alone.
TEST(LinkService, AProfileBrokenBeforeAReloadKeepsTheProfileItsControllersHad)
{
    MosquittoProcess broker;
    broker.Start();
    CncSimProcess fleet(SimOptions("00000001"));
    TempFolder folder;
    const std::string states = "[States]\n1=Running|0|running|#388E3C\n2=Idle||idle|#9E9E9E\n";
    folder.writeFile("lathe.ini", states);
    folder.writeFile("link.conf", "[Controllers]\nlathe=" + fleet.address(1) + "\n[Profiles]\nlathe=lathe.ini\n");
    Subscriber subscriber(broker);
    ChildProcess service({ServiceProgram, "--broker", broker.Address(), "--topic-prefix", Prefix, "--config",
                          folder.file("link.conf"), "--history", folder.file("history.db")},
                         true);
    ASSERT_TRUE(subscriber.Saw("lathe/state", "Running"));

    folder.writeFile("lathe.ini", "[States]\n1=Running|0|runing|#388E3C\n2=Idle||idle|#9E9E9E\n");
    ::kill(service.pid(), SIGHUP);
    const std::string kept = "profile " + folder.file("lathe.ini") + ": NOT LOADED; lathe keeps its profile loaded at 20";
    EXPECT_TRUE(service.waitForLine([&](const std::string& line) { return Untimed(line).starts_with(kept); }, Patience));
    EXPECT_TRUE(Logs(service, "reload: 1 controller"));
    EXPECT_EQ(std::ranges::count(service.lines() | std::views::transform(Untimed), std::string("reload: lathe changed; linking it anew")), 0);
    fleet.send("1 status 00000000");
    EXPECT_TRUE(subscriber.Saw("lathe/state", "Idle")) << "the profile it had still decides";

    // Moved to a file that has never loaded: it keeps the file it had.
    folder.writeFile("lathe-v2.ini", "[States]\n1=Running|0|runing|#388E3C\n");
    folder.writeFile("link.conf", "[Controllers]\nlathe=" + fleet.address(1) + "\n[Profiles]\nlathe=lathe-v2.ini\n");
    ::kill(service.pid(), SIGHUP);
    const std::string moved = "profile " + folder.file("lathe-v2.ini") + ": NOT LOADED; lathe keeps its profile " +
                              folder.file("lathe.ini") + " loaded at 20";
    EXPECT_TRUE(service.waitForLine([&](const std::string& line) { return Untimed(line).starts_with(moved); }, Patience));
    EXPECT_TRUE(service.waitForLine([&](const std::string& line) { return Untimed(line) == "reload: 1 controller"; }, Patience));
    EXPECT_EQ(std::ranges::count(service.lines() | std::views::transform(Untimed), std::string("reload: lathe changed; linking it anew")), 0);
    fleet.send("1 status 00000001");
    EXPECT_TRUE(subscriber.Saw("lathe/state", "Running"));
    EXPECT_EQ(subscriber.Count("lathe/category", "unknown"), 0u);
    EXPECT_TRUE(service.stop(SIGTERM).has_value());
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
    EXPECT_TRUE(WaitFor([&] { return client->Read() && client->Has("|execution|UNAVAILABLE|estop|UNAVAILABLE|state|Polling|status|11111111\n"); }));
    ::kill(m1.process().pid(), SIGSTOP);
    EXPECT_TRUE(WaitFor([&] {
        client->Read();
        const auto silent = client->Received().rfind("|avail|UNAVAILABLE|");
        return silent != std::string::npos && silent > client->Received().find("|state|Polling|");
    })) << "a change since it was polling";
    ::kill(m1.process().pid(), SIGCONT);
}

// A cell: two controllers on one port, one client reading both, each key naming its device.
TEST(LinkService, ServesACellOfControllersOnOneMTConnectPort)
{
    MosquittoProcess broker;
    CncSimProcess fleet(SimOptions("11111111", {"--controllers", "2"}));
    const std::string port = std::to_string(FreeLoopbackPort());
    auto service = StartService(broker, {"saw1=" + fleet.address(1), "saw2=" + fleet.address(2)},
                                {"--mtconnect", "saw1=" + port + ",Saw1", "--mtconnect", "saw2=" + port + ",Saw2"});
    std::unique_ptr<ShdrClient> client;
    ASSERT_TRUE(WaitFor([&] {
        try {
            client = std::make_unique<ShdrClient>(static_cast<std::uint16_t>(std::stoi(port)));
        } catch (const std::runtime_error&) {
        }
        return client != nullptr;
    })) << "the adapter listens";
    EXPECT_TRUE(WaitFor([&] {
        return client->Read() && client->Has("|Saw1:state|Polling|Saw1:status|11111111\n") &&
               client->Has("|Saw2:state|Polling|Saw2:status|11111111\n");
    }));
    EXPECT_FALSE(client->Has("* device:")) << "the keys name the devices";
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

// A second service on the history of a running one is refused at start naming the first one's
// PID, and the first goes on.
TEST(LinkService, ASecondServiceOnTheSameHistoryIsRefusedNamingTheFirst)
{
    const MosquittoProcess broker;  // not started: neither service needs it to start
    const TempFolder folder;
    const auto start = [&](const std::string& controller) {
        return std::make_unique<ChildProcess>(std::vector<std::string>{ServiceProgram, "--controller", controller,
                                                                       "--history", folder.file("history.db"),
                                                                       "--broker", broker.Address()},
                                              true);
    };
    auto first = start("m1=/dev/null");
    ASSERT_TRUE(first->waitForLine(
        [](const std::string& line) { return Untimed(line).starts_with("cnc-timer-link: 1 controller, broker "); },
        Patience));
    auto second = start("m2=/dev/null");
    const auto status = second->waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
    const std::string refusal = "cnc-timer-link: the history " + folder.file("history.db") +
                                " is in use by another cnc-timer-link (PID " + std::to_string(first->pid()) + ")";
    EXPECT_EQ(std::ranges::count(second->lines() | std::views::transform(Untimed), refusal), 1)
        << testing::PrintToString(second->lines());
    const auto firstStatus = first->stop(SIGTERM);
    ASSERT_TRUE(firstStatus.has_value());
    EXPECT_TRUE(WIFEXITED(*firstStatus) && WEXITSTATUS(*firstStatus) == 0) << "the first went on";
}

// The broker as integrators set it up, all from [Broker]: TLS checked against the shop's own
// authority and the broker's name, a client certificate, and a login whose password is in a file
// only the service's user may read.
TEST(LinkService, PublishesToABrokerThatAsksForTlsAClientCertificateAndALogin)
{
    const BrokerCredentials credentials;
    MosquittoProcess broker(credentials.TlsListener() + credentials.LoginRequired());
    broker.Start();
    CncSimProcess m1(SimOptions("11111111"));
    TempFolder folder;
    folder.writeFile("link.conf", "[Controllers]\nm1=" + m1.address() + "\n[Broker]\nAddress=mqtts://localhost:" +
                                      std::to_string(broker.port) + "\nCaFile=" + credentials.File("ca.pem") +
                                      "\nCertFile=" + credentials.File("client.pem") + "\nKeyFile=" +
                                      credentials.File("client.key") + "\nUser=" + BrokerCredentials::User +
                                      "\nPasswordFile=" + credentials.File("password") + "\nTopicPrefix=" + Prefix + "\n");
    Subscriber subscriber(broker, {"-h", "localhost", "--cafile", credentials.File("ca.pem"), "--cert",
                                   credentials.File("client.pem"), "--key", credentials.File("client.key"), "-u",
                                   BrokerCredentials::User, "-P", BrokerCredentials::Password});
    ChildProcess service({ServiceProgram, "--config", folder.file("link.conf"), "--history", folder.file("history.db")}, true);
    EXPECT_TRUE(Logs(service, "broker: connected to mqtts://localhost:" + std::to_string(broker.port)));
    EXPECT_TRUE(subscriber.Saw("service", "online"));
    EXPECT_TRUE(subscriber.Saw("m1/status", "11111111"));
}

// However often the broker refuses the login, the log says so once, with the broker's reason, and
// says when the broker is reached again.
TEST(LinkService, ARefusedLoginIsLoggedOnceRetriedAndItsEndTold)
{
    const BrokerCredentials credentials;
    const TempFolder folder;
    const std::string brokerLog = folder.file("mosquitto.log");
    auto broker = std::make_unique<MosquittoProcess>(credentials.LoginRequired() + "log_dest file " + brokerLog + "\n");
    broker->Start();
    const std::uint16_t port = broker->port;
    ChildProcess service({ServiceProgram, "--controller", "m1=/dev/null", "--history", folder.file("history.db"),
                          "--broker", broker->Address(), "--broker-user", "intruder"},
                         true);
    const std::string refused = "broker: cannot connect to " + broker->Address() + " (refused the login: Not authorized); retrying";
    const auto refusals = [&] {
        std::ifstream log(brokerLog);
        std::string line;
        int count = 0;
        while (std::getline(log, line))
            count += line.ends_with("not authorised.") ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(WaitFor([&] { return refusals() >= 3; }, Patience)) << refusals() << " attempts refused";
    broker = std::make_unique<MosquittoProcess>("allow_anonymous true\n", port);
    broker->Start();
    ASSERT_TRUE(Logs(service, "broker: connected to 127.0.0.1:" + std::to_string(port)));
    EXPECT_EQ(std::ranges::count(service.lines() | std::views::transform(Untimed), refused), 1) << testing::PrintToString(service.lines());
}

// A broker whose ACL lets the service write its own topics but not Home Assistant's: each refused
// topic is logged once, with what to grant, and the service's own topics go through.
TEST(LinkService, ATopicTheBrokerRefusesIsLoggedOnceWithWhatToGrant)
{
    const TempFolder folder;
    folder.writeFile("acl_file", "topic write " + Prefix + "/#\ntopic read #\n");
    MosquittoProcess broker("allow_anonymous true\nacl_file " + folder.file("acl_file") + "\n");
    broker.Start();
    Subscriber subscriber(broker);
    ChildProcess service({ServiceProgram, "--controller", "m1=/dev/null", "--history", folder.file("history.db"),
                          "--broker", broker.Address(), "--topic-prefix", Prefix, "--homeassistant-prefix", "ha"},
                         true);
    EXPECT_TRUE(subscriber.Saw("service", "online"));
    EXPECT_TRUE(subscriber.SawStarting("m1/link "));
    std::vector<std::string> refusals;
    for (const auto& [topic, config] : HomeAssistantConfigs("ha", Prefix, "m1"))
        refusals.push_back("broker: the broker refused to take " + topic +
                           ": Not authorized; grant the service's user `topic write ha/#` in the broker's acl_file");
    const auto logged = [&](const std::string& line) {
        return std::ranges::count(service.lines() | std::views::transform(Untimed), line);
    };
    EXPECT_TRUE(WaitFor([&] {
        service.waitForLine([](const std::string&) { return false; }, 10ms);  // reads what came
        return std::ranges::all_of(refusals, [&](const std::string& line) { return logged(line) > 0; });
    }, Patience)) << testing::PrintToString(service.lines());
    for (const std::string& line : refusals)
        EXPECT_EQ(logged(line), 1) << line;
}

TEST(LinkService, ABrokerClientThatCannotWorkEndsTheServiceWithAMessage)
{
    const TempFolder folder;
    folder.writeFile("ca.pem", "no certificate here\n");
    ChildProcess service({ServiceProgram, "--controller", "m1=/dev/null", "--history", folder.file("history.db"),
                          "--broker", "mqtts://localhost", "--broker-ca", folder.file("ca.pem")},
                         true);
    const auto status = service.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
    EXPECT_NE(std::ranges::find_if(service.lines(), [&](const std::string& line) {
                  return Untimed(line).starts_with("cnc-timer-link: broker CA file " + folder.file("ca.pem") + ": ");
              }),
              service.lines().end())
        << testing::PrintToString(service.lines());
}

} // namespace

// The service started by a shell that first sets its limit on open files (ulimit options), its
// log on the output the test reads.
// "m<k>=<address>": controller k on the silent server. Appended piece by piece: GCC 12 at -O3
// takes a literal plus a temporary string for an overlapping copy.
std::string SilentController(int k, const SilentServer& silent)
{
    std::string controller = "m";
    controller.append(std::to_string(k)).append("=").append(silent.Address());
    return controller;
}

std::unique_ptr<ChildProcess> StartServiceLimited(const std::string& limits, const MosquittoProcess& broker,
                                                  const std::vector<std::string>& controllers,
                                                  const std::vector<std::string>& more = {})
{
    static const TempFolder scratch;
    std::vector<std::string> arguments = {"/bin/sh", "-c", limits + " && exec \"$@\" 2>&1", "sh", ServiceProgram,
                                          "--broker", broker.Address(), "--topic-prefix", Prefix,
                                          "--history", scratch.file("history.db")};
    for (const std::string& controller : controllers)
        arguments.insert(arguments.end(), {"--controller", controller});
    arguments.insert(arguments.end(), more.begin(), more.end());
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
        controllers.push_back(SilentController(k, silent));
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
        EXPECT_TRUE(service->waitForLine([&](const std::string& line) { return Untimed(line).starts_with(c.firstLine); }))
            << c.limits;
        const auto status = c.status == 0 ? service->stop(SIGTERM) : service->waitForExit();
        ASSERT_TRUE(status.has_value()) << c.limits;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.status) << c.limits;
    }
}

// A reload is held to the limit on open files too: one that would need more than the hard limit
// is refused with the message of the start, and the running controllers go on.
TEST(LinkService, AReloadBeyondItsLimitOnOpenFilesKeepsTheRunningConfiguration)
{
    MosquittoProcess broker;
    broker.Start();
    SilentServer silent;
    TempFolder folder;
    const auto configure = [&](int controllers) {
        std::string lines = "[Controllers]\n";
        for (int k = 0; k < controllers; ++k)
            lines.append(SilentController(k, silent)).append("\n");
        folder.writeFile("link.conf", lines);
    };
    configure(10);
    auto service = StartServiceLimited("ulimit -n 100", broker, {}, {"--config", folder.file("link.conf")});
    const auto logs = [&](const std::string& start) {
        return service->waitForLine([&](const std::string& line) { return Untimed(line).starts_with(start); }).has_value();
    };
    ASSERT_TRUE(logs("cnc-timer-link: 10 controllers, broker"));
    configure(100);
    ::kill(service->pid(), SIGHUP);
    EXPECT_TRUE(logs("reload: 100 controllers: 264 open descriptors are needed, the limit is 100 (hard limit 100): "
                     "raise the limit on open files"));
    configure(11);
    ::kill(service->pid(), SIGHUP);
    EXPECT_TRUE(logs("reload: 11 controllers"));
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
    EXPECT_EQ(std::ranges::count(service->lines() | std::views::transform(Untimed), std::string("cnc-timer-link: stopping")), 1);
}
