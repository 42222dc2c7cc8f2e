// The adapter against the MTConnect reference agent (MTCONNECT_AGENT_FILE, the build's
// MTCONNECT_AGENT setting): the agent reads the shipped device file with the data settings of
// the shipped agent.cfg and validation on, connects to an adapter on the test's own event loop,
// and what it shows over HTTP is checked. Skipped when the agent is not there.

#include "ShdrServer.h"

#include "ChildProcess.h"
#include "LoopbackSockets.h"
#include "RunLoopUntil.h"
#include "TempFolder.h"
#include "ValueText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadSource(const std::string& relative)
{
    std::ifstream file(std::string(SOURCE_DATA_FOLDER) + "/../" + relative);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// An HTTP GET on the loopback, its body; empty when the agent does not answer.
std::string HttpGet(std::uint16_t port, const std::string& path)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval wait{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string response;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[65536];
        for (ssize_t count; (count = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            response.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    const auto body = response.find("\r\n\r\n");
    return body == std::string::npos ? "" : response.substr(body + 4);
}

// One observation of a device's stream, as the agent shows it.
struct Observation {
    std::string Element;  // "Availability", "x:MachineState", "Fault", ...
    std::string Attributes;
    std::string Value;
    std::string Attribute(const std::string& name) const
    {
        std::smatch found;
        const std::regex pattern(" " + name + "=\"([^\"]*)\"");
        return std::regex_search(Attributes, found, pattern) ? found[1].str() : "";
    }
};

// The observations of the device named device in a streams document, in its order.
std::vector<Observation> ObservationsOf(const std::string& streams, const std::string& device)
{
    const auto start = streams.find("<DeviceStream name=\"" + device + "\"");
    if (start == std::string::npos)
        return {};
    const std::string stream = streams.substr(start, streams.find("</DeviceStream>", start) - start);
    static const std::regex element(R"(<([\w:]+) (dataItemId="[^"]*"[^>]*?)(/>|>([^<]*)<))");
    std::vector<Observation> observations;
    for (std::sregex_iterator at(stream.begin(), stream.end(), element), end; at != end; ++at)
        observations.push_back({(*at)[1], (*at)[2], (*at)[4]});
    return observations;
}

// "2026-12-19T20:31:50.123456Z" (fractions optional) in milliseconds since 1970 UTC.
std::int64_t StampMs(const std::string& stamp)
{
    std::tm time{};
    std::istringstream text(stamp);
    text >> std::get_time(&time, "%Y-%m-%dT%H:%M:%S");
    std::int64_t ms = static_cast<std::int64_t>(::timegm(&time)) * 1000;
    if (stamp.size() > 20 && stamp[19] == '.') {
        const std::string digits = stamp.substr(20, stamp.find_first_not_of("0123456789", 20) - 20);
        ms += std::stoi((digits + "00").substr(0, 3));
    }
    return ms;
}

const Observation* Named(const std::vector<Observation>& observations, const std::string& name)
{
    for (const Observation& observation : observations)
        if (observation.Attribute("name") == name)
            return &observation;
    return nullptr;
}

// The shipped device file with the Device copied for each of names ("Lathe" as it ships).
std::string DevicesFor(const std::vector<std::string>& names)
{
    const std::string shipped = ReadSource("packaging/mtconnect/Devices.xml");
    const auto begin = shipped.find("    <Device ");
    const auto end = shipped.find("</Device>", begin) + std::string("</Device>\n").size();
    const std::string device = shipped.substr(begin, end - begin);
    std::string devices;
    for (const std::string& name : names) {
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        devices += std::regex_replace(std::regex_replace(device, std::regex("lathe"), lower), std::regex("Lathe"), name);
    }
    return shipped.substr(0, begin) + devices + shipped.substr(end);
}

// The shipped configuration's data settings (everything before its adapters) with ports of the
// test's own, validation on and the log in the folder. CorrectTimestamps is left off: the
// stamps checked are the adapter's own.
std::string AgentConfiguration(const TempFolder& folder, std::uint16_t httpPort, std::uint16_t shdrPort,
                               const std::string& device)
{
    std::string shipped = ReadSource("packaging/mtconnect/agent.cfg");
    shipped = shipped.substr(0, shipped.find("Adapters {"));
    shipped = std::regex_replace(shipped, std::regex(R"((Devices|Port|CorrectTimestamps|ReconnectInterval) = .*)"), "");
    return shipped + "Devices = " + folder.file("Devices.xml") + "\nPort = " + std::to_string(httpPort) +
           "\nValidation = true\nReconnectInterval = 1000\nAdapters {\n  cell {\n    Host = 127.0.0.1\n    Port = " +
           std::to_string(shdrPort) + "\n" + (device.empty() ? "" : "    Device = " + device + "\n") +
           "  }\n}\nlogger_config {\n  output = file " + folder.file("agent.log") + "\n}\n";
}

struct WithTheAgent : ::testing::Test {
    void SetUp() override
    {
        if (!std::ifstream(MTCONNECT_AGENT_FILE))
            GTEST_SKIP() << "no MTConnect agent at " << MTCONNECT_AGENT_FILE << " (set MTCONNECT_AGENT to its path)";
    }

    // Starts the agent on devices, reading server as one adapter.
    void StartAgent(const std::vector<std::string>& devices, const std::string& adapterDevice)
    {
        folder.writeFile("Devices.xml", DevicesFor(devices));
        httpPort = FreeLoopbackPort();
        folder.writeFile("agent.cfg", AgentConfiguration(folder, httpPort, server.Port(), adapterDevice));
        connectedUtcMs = UtcMs(std::chrono::system_clock::now());
        agent = std::make_unique<ChildProcess>(std::vector<std::string>{
            "/bin/sh", "-c", "exec '" MTCONNECT_AGENT_FILE "' run '" + folder.file("agent.cfg") + "' >'" + folder.file("agent.out") + "' 2>&1"});
        ASSERT_TRUE(RunLoopUntil(loop, [&] { return server.ClientCount() == 1; }))
            << "the agent connects; it said:\n" << folder.readFile("agent.out") 
            << "\nof:\n" << folder.readFile("agent.cfg");
    }

    // Runs the loop until the agent's answer to path satisfies done (asked every 50 ms); the last answer.
    std::string AskUntil(const std::string& path, const std::function<bool(const std::string&)>& done)
    {
        auto next = EventLoop::Clock::now();
        std::string answer;
        const bool held = RunLoopUntil(loop, [&] {
            if (EventLoop::Clock::now() < next)
                return false;
            next = EventLoop::Clock::now() + std::chrono::milliseconds(50);
            answer = HttpGet(httpPort, path);
            return done(answer);
        });
        EXPECT_TRUE(held) << path << ":\n" << answer;
        return answer;
    }
    std::vector<Observation> CurrentOf(const std::string& device, const std::string& name, const std::string& value)
    {
        return ObservationsOf(AskUntil("/current", [&](const std::string& streams) {
                                  const auto observations = ObservationsOf(streams, device);
                                  const Observation* found = Named(observations, name);
                                  return found && found->Value == value;
                              }),
                              device);
    }

    EventLoop loop;
    TempFolder folder;
    ShdrServer server{loop, "127.0.0.1", 0, "9.9", [](const std::string&) {}};
    std::uint16_t httpPort = 0;
    std::int64_t connectedUtcMs = 0;
    std::unique_ptr<ChildProcess> agent;
};

StateChange Change(const std::string& state, StateCategory category, std::uint32_t word)
{
    return {"lathe", UtcMs(std::chrono::system_clock::now()), state, category, word};
}

std::vector<std::string> Faults(const std::vector<Observation>& observations)
{
    std::vector<std::string> faults;
    for (const Observation& observation : observations)
        if (observation.Element == "Fault")
            faults.push_back(observation.Attribute("nativeCode"));
    return faults;
}

// A controller on a port of its own, through a run of states: every observation valid (the x:
// items are the agent's to verify not), none stamped before the agent connected although the
// state began an hour before, one FAULT at a time, values that hold quotes, separators and
// other scripts as they are, and everything UNAVAILABLE once the controller is lost.
TEST_F(WithTheAgent, ShowsAControllersStatesAsTheyAre)
{
    ShdrFeed feed(server, "lathe", {"Lathe", ""});
    StateChange running = Change("Running", StateCategory::Running, 0x1234ABCD);
    running.TimeUtcMs -= 3600 * 1000;
    feed.StateChanged(running);
    StartAgent({"Lathe"}, "");

    auto current = CurrentOf("Lathe", "state", "Running");
    ASSERT_FALSE(current.empty());
    for (const Observation& observation : current) {
        SCOPED_TRACE(observation.Element + observation.Attributes);
        EXPECT_EQ(observation.Attribute("quality"), observation.Element.starts_with("x:") ? "UNVERIFIABLE" : "VALID");
        EXPECT_GE(StampMs(observation.Attribute("timestamp")), connectedUtcMs) << "stamped before the agent connected";
    }
    EXPECT_EQ(Named(current, "mode")->Value, "AUTOMATIC");
    EXPECT_EQ(Named(current, "state")->Element, "x:MachineState");
    EXPECT_EQ(Named(current, "status")->Element, "x:StatusWord");
    EXPECT_EQ(Named(current, "status")->Value, "1234ABCD");
    EXPECT_EQ(Named(current, "system")->Element, "Normal");
    const std::string adapter = AskUntil("/current", [](const std::string& streams) { return streams.find(">9.9<") != std::string::npos; });
    EXPECT_NE(adapter.find("AdapterSoftwareVersion"), std::string::npos);

    feed.StatusDecoded(0x1234ABCE, UtcMs(std::chrono::system_clock::now()));
    CurrentOf("Lathe", "status", "1234ABCE");

    const struct {
        StateChange change;
        std::vector<std::string> faults;
    } faultCases[] = {
        {Change("Spindle overload", StateCategory::Alarm, 1), {"Spindle overload"}},
        {Change("Alarm", StateCategory::Alarm, 2), {"Alarm"}},
        {Change("E-stop", StateCategory::Emergency, 3), {"E-stop"}},
        {Change("Idle", StateCategory::Idle, 4), {}},
    };
    for (const auto& c : faultCases) {
        SCOPED_TRACE(c.change.State);
        feed.StateChanged(c.change);
        current = CurrentOf("Lathe", "status", StatusWordText(c.change.StatusWord));
        EXPECT_EQ(Faults(current), c.faults);
    }
    EXPECT_EQ(Named(current, "estop")->Value, "ARMED");

    const std::string names[] = {"\"Door\" open", "Door|open", "Line\nend", "主轴报警 Spülung", " padded\\"};
    const std::string shown[] = {"&quot;Door&quot; open", "Door|open", "Line end", "主轴报警 Spülung", " padded\\"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        feed.StateChanged(Change(names[i], StateCategory::Hold, 0x100 + static_cast<std::uint32_t>(i)));
        current = CurrentOf("Lathe", "status", StatusWordText(0x100 + static_cast<std::uint32_t>(i)));
        EXPECT_EQ(Named(current, "state")->Value, shown[i]);
        EXPECT_EQ(Named(current, "execution")->Value, "FEED_HOLD") << "the rest of the line arrived";
    }

    feed.StateChanged(Change("Tool", StateCategory::Alarm, 5));
    CurrentOf("Lathe", "status", "00000005");
    feed.StateChanged(Change("No link", StateCategory::Off, 0));
    current = CurrentOf("Lathe", "avail", "UNAVAILABLE");
    for (const Observation& observation : current)
        EXPECT_TRUE(observation.Value == "UNAVAILABLE" || observation.Element == "Unavailable")
            << observation.Element << observation.Attributes;

    // The whole sequence runs forward in time.
    const std::string sample = HttpGet(httpPort, "/sample?from=1&count=1000");
    std::vector<std::tuple<long, std::int64_t, std::string>> stamps;
    for (const Observation& observation : ObservationsOf(sample, "Lathe"))
        stamps.emplace_back(std::stol(observation.Attribute("sequence")), StampMs(observation.Attribute("timestamp")),
                            observation.Element + observation.Attributes + " " + observation.Value);
    std::ranges::sort(stamps);
    ASSERT_GT(stamps.size(), 20u);
    for (std::size_t i = 1; i < stamps.size(); ++i)
        EXPECT_LE(std::get<1>(stamps[i - 1]), std::get<1>(stamps[i])) << std::get<2>(stamps[i - 1]) << "\n" << std::get<2>(stamps[i]);
}

// A cell: two controllers on one port and one agent adapter, each key naming its device; the
// one whose profile counts parts shows its count, valid, the other's is unavailable.
TEST_F(WithTheAgent, ShowsEachDeviceOfACell)
{
    ShdrFeed saw1(server, "saw1", {"Saw1", ""}, true);
    ShdrFeed saw2(server, "saw2", {"Saw2", ""});
    StartAgent({"Saw1", "Saw2"}, "");
    saw1.StateChanged({"saw1", UtcMs(std::chrono::system_clock::now()), "Running", StateCategory::Running, 1});
    saw2.StateChanged({"saw2", UtcMs(std::chrono::system_clock::now()), "Setup", StateCategory::Setup, 2});
    EXPECT_EQ(Named(CurrentOf("Saw1", "state", "Running"), "mode")->Value, "AUTOMATIC");
    const auto second = CurrentOf("Saw2", "state", "Setup");
    EXPECT_EQ(Named(second, "mode")->Value, "MANUAL");
    EXPECT_EQ(Named(second, "status")->Value, "00000002");
    for (const Observation& observation : second)
        EXPECT_NE(observation.Attribute("quality"), "INVALID") << observation.Element;
    EXPECT_EQ(Named(second, "part_count")->Value, "UNAVAILABLE");

    const std::int64_t now = UtcMs(std::chrono::system_clock::now());
    saw1.PartCounted({now, std::nullopt});
    saw1.PartCounted({now, 95000});
    const auto first = CurrentOf("Saw1", "part_count", "2");
    EXPECT_EQ(Named(first, "part_count")->Element, "PartCount");
    EXPECT_EQ(Named(first, "part_count")->Attribute("quality"), "VALID");
}

} // namespace
