/*
 * Checks a serial device that speaks RFC 2217, serial port control over Telnet, from address
 * parsing up to a COM port opened through an ini file. Well-behaved servers are child processes, a
 * CNC simulator and a python3-serial server, which the tests steer with text commands and check by
 * the lines they print. Misbehaving servers are scripts that run on a thread of the test itself
 * and talk over a raw loopback socket. A typical test starts the server, opens the device with the
 * program's settings, provokes something, then compares what the device reports with what the
 * server saw. The server is declared ahead of the device, so the device is destroyed first.
 */
#include "NetworkSerialDevice.h"
#include "QtApplicationTest.h"

#include "ErrorOf.h"
#include "LineEventLog.h"
#include "MainThread.h"
#include "PortMap.h"
#include "TempFolder.h"

#include "ChildProcess.h"
#include "CncSimProcess.h"
#include "DeviceTraffic.h"
#include "LoopbackSockets.h"
#include "SocketReading.h"

#include "WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// __FILE__ is the path the compiler was given, so the script is looked for beside this source and
// not beside the test binary.
const std::string PortServerScript =
    (std::filesystem::path(__FILE__).parent_path() / "rfc2217_port_server.py").string();

// One frame from DC2 (0x12) to DC4 (0x14). Tests compare the simulator's printed form of it letter
// by letter, so a change here has to be made in those "rx" lines too.
const std::string RequestProgram = "\x12%\rO9000\rN0\rv1\rD10831\r%\x14";

// The program's line settings as it opens its port.
TComSettings ProgramSettings()
{
    // The default values stand for 38400 baud, 7 data bits, even parity and 2 stop bits, as the
    // ProgramDefaults case checks. SettingsAnswers and LastSetting are built for these values, so
    // the scripted servers depend on them.
    return TComSettings{};
}

TEST(NetworkAddress, ParsesOnlyWellFormedAddresses)
{
    struct Case {
        std::string text;
        std::optional<NetworkAddress> expected;
    };
    // The edges of the rules: the scheme matches in either case, a port lies between 1 and 65535,
    // and nothing may follow it. An IPv6 host needs brackets, since in "::1:4001" the port could
    // not be told from the address; the brackets are dropped, while a zone such as "%eth0" stays
    // part of the host.
    const Case cases[] = {
        {"rfc2217://127.0.0.1:4001", NetworkAddress{"127.0.0.1", 4001}},
        {"RFC2217://device-server.local:23", NetworkAddress{"device-server.local", 23}},
        {"rfc2217://[::1]:65535", NetworkAddress{"::1", 65535}},
        {"rfc2217://127.0.0.1", std::nullopt},
        {"rfc2217://127.0.0.1:", std::nullopt},
        {"rfc2217://:4001", std::nullopt},
        {"rfc2217://host:0", std::nullopt},
        {"rfc2217://host:65536", std::nullopt},
        {"rfc2217://host:40x1", std::nullopt},
        {"rfc2217://::1:4001", std::nullopt},
        {"rfc2217://host:4001?logging=debug", std::nullopt},
        {"rfc2217://cnc room:4001", std::nullopt},
        {"rfc2217://[fe80::1%eth0]:23", NetworkAddress{"fe80::1%eth0", 23}},
        {"/dev/ttyUSB0", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseNetworkAddress(c.text), c.expected) << c.text;
}

struct SettingsCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and hold only
    // letters, digits and underscores.
    const char* name;
    TComSettings settings;
    std::vector<std::string> notes;  // what the simulator reports, in order
};

class NetworkSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(NetworkSettings, ReachTheServer)
{
    CncSimProcess sim;
    NetworkSerialDevice device(sim.address());
    device.open(GetParam().settings);
    for (const auto& note : GetParam().notes)
        EXPECT_TRUE(sim.says(note)) << note;
    // The first member is CTS and the second DSR. Started without options, the simulator reports
    // both as on.
    EXPECT_EQ(device.modemLines(), (ModemLines{true, true}));
}

// customRate matters together with brCustom: that case passes 28800 and expects "set baud 28800",
// while the cases with a standard rate pass 0.
TComSettings Settings(TBaudRate rate, int customRate, TParityBits parity, TDataBits dataBits, TStopBits stop,
                      bool ctsFlow, TDTRFlowControl dtr, TRTSFlowControl rts)
{
    TComSettings s;
    s.BaudRate = rate;
    s.CustomBaudRate = customRate;
    s.Parity.Bits = parity;
    s.DataBits = dataBits;
    s.StopBits = stop;
    s.FlowControl.OutCTSFlow = ctsFlow;
    s.FlowControl.ControlDTR = dtr;
    s.FlowControl.ControlRTS = rts;
    return s;
}

// The first two cases list nearly all of a port's settings; the later ones name only what they
// add, such as 1.5 stop bits or mark parity. Together they take in all five parities and all three
// stop sizes.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetworkSettings,
    ::testing::Values(
        SettingsCase{"ProgramDefaults", ProgramSettings(),
                     {"set baud 38400", "set datasize 7", "set parity even", "set stopsize 2", "set flow hardware",
                      "set dtr on"}},
        SettingsCase{"NoParityNoFlow", Settings(br9600, 0, prNone, dbEight, sbOneStopBit, false, dtrDisable, rtsEnable),
                     {"set baud 9600", "set datasize 8", "set parity none", "set stopsize 1", "set flow none",
                      "set dtr off", "set rts on"}},
        SettingsCase{"OddAndOneAndAHalf", Settings(brCustom, 28800, prOdd, dbSeven, sbOne5StopBits, true, dtrEnable, rtsHandshake),
                     {"set baud 28800", "set parity odd", "set stopsize 1.5"}},
        SettingsCase{"Mark", Settings(br115200, 0, prMark, dbEight, sbTwoStopBits, true, dtrEnable, rtsHandshake),
                     {"set baud 115200", "set parity mark"}},
        SettingsCase{"Space", Settings(br57600, 0, prSpace, dbEight, sbTwoStopBits, true, dtrEnable, rtsHandshake),
                     {"set baud 57600", "set parity space"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NetworkSerialDevice, TakesTheFirstLineStateFromTheServer)
{
    // The two lines differ, so that a mix-up of CTS and DSR, or a device that just assumes both
    // are on, would show.
    CncSimProcess sim({"--cts", "off", "--dsr", "on"});
    NetworkSerialDevice device(sim.address());
    device.open(ProgramSettings());
    EXPECT_EQ(device.modemLines(), (ModemLines{false, true}));
}

TEST(NetworkSerialDevice, FollowsLineChanges)
{
    CncSimProcess sim;
    NetworkSerialDevice device(sim.address());
    device.open(ProgramSettings());
    // Each step changes one line only: on/on, on/off, off/off, off/on, on/on. No state equals the
    // one before it, so a stale value cannot satisfy the wait below.
    const std::pair<const char*, ModemLines> steps[] = {
        {"dsr off", {true, false}}, {"cts off", {false, false}}, {"dsr on", {false, true}}, {"cts on", {true, true}}};
    for (const auto& [command, lines] : steps) {
        sim.send(command);
        // The news travels through another process and a socket, so the state is polled until it
        // matches; a single look right after the command could come too early.
        EXPECT_TRUE(WaitFor([&] { return device.modemLines() == lines; })) << command;
    }
}

TEST(NetworkSerialDevice, RequestProgramGetsTheReplyTheProgramDecodes)
{
    CncSimProcess sim({"--status", "1234ABCD"});
    NetworkSerialDevice device(sim.address());
    device.open(ProgramSettings());
    EXPECT_EQ(WriteAll(device, RequestProgram), RequestProgram.size());
    EXPECT_TRUE(sim.says("rx <DC2>%<CR>O9000<CR>N0<CR>v1<CR>D10831<CR>%<DC4>"));
    const std::string reply = ReadBytes(device, 35);
    // Stops the test on a short reply, because the checks below index up to byte 34.
    ASSERT_EQ(reply.size(), 35u);
    EXPECT_EQ(reply[0], '\x12');
    EXPECT_EQ(reply[9], 'H');
    EXPECT_EQ(reply[23], 'd');
    // Each hex digit of the status comes back as '0' plus its value. For A that is 0x30 + 10 =
    // 0x3A, a colon, so "1234ABCD" reads "1234:;<=".
    EXPECT_EQ(reply.substr(24, 8), "1234:;<=");
    EXPECT_EQ(reply[33], '%');
    EXPECT_EQ(reply[34], '\x14');
}

TEST(NetworkSerialDevice, CarriesEveryByteValueBothWays)
{
    CncSimProcess sim;
    NetworkSerialDevice device(sim.address());
    device.open(ProgramSettings());
    // 0xFF introduces a Telnet command and has to be doubled on the wire. A pair and a single one
    // show that the doubling is undone exactly once. The literal is split because the A would
    // otherwise be read as a further hex digit.
    const std::string outgoing = "\x12\xFF\xFF" "A\xFF\x14";
    EXPECT_EQ(WriteAll(device, outgoing), outgoing.size());
    EXPECT_TRUE(sim.says("rx <DC2><xFF><xFF>A<xFF><DC4>"));
    // NUL and a bare CR have special rules in Telnet outside binary mode, so they must come
    // through unchanged as well.
    sim.send("send ff 00 ff ff 0d");
    // The length is given explicitly, since the NUL would otherwise end the string after its first
    // byte.
    EXPECT_EQ(ReadBytes(device, 5), std::string("\xFF\x00\xFF\xFF\x0D", 5));
}

TEST(NetworkSerialDevice, PurgeDropsWhatCameBeforeItAndKeepsWhatCameAfter)
{
    CncSimProcess sim;
    NetworkSerialDevice device(sim.address());
    device.open(ProgramSettings());
    sim.send("send 31 32 33");
    // All three bytes must have come in before the purge. One still on its way could arrive after
    // it and be taken for new input.
    ASSERT_TRUE(WaitFor([&] { return device.bytesWaiting() == 3; }));
    device.purgeInput();
    EXPECT_TRUE(sim.says("purge receive"));
    EXPECT_EQ(device.bytesWaiting(), 0u);
    // Sent only once the simulator has reported the purge, so this byte is certainly later than it
    // and must survive.
    sim.send("send 34");
    EXPECT_EQ(ReadBytes(device, 1), "4");
    device.purgeOutput();
    EXPECT_TRUE(sim.says("purge transmit"));
}

// A watcher thread waits on the lines meanwhile, as the component does, and may be the one that
// takes the server's news off the socket.
class FlowControl : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(FlowControl, HoldsOutputUntilTheDeadlineAndDropsWhatIsLeft)
{
    const auto [hold, release] = GetParam();
    CncSimProcess sim;
    NetworkSerialDevice device(sim.address());
    device.open(ProgramSettings());
    std::atomic<bool> watching = true;
    // The watcher passes the last state it saw into each wait. Errors are swallowed because an
    // exception that left the thread's function would end the whole test process.
    std::thread watcher([&] {
        ModemLines seen{true, true};
        while (watching) {
            try {
                seen = device.waitForLineChange(seen, 1000ms);
            } catch (const SerialDeviceError&) {
            }
        }
    });
    sim.send(hold);
    // The std::string makes this a comparison of text; two const char pointers would be compared
    // by address.
    ASSERT_TRUE(sim.says(hold == std::string("suspend") ? "suspend" : "lines cts off dsr on"));
    // The hold has reached the device once a probe write is held too (the simulator takes a
    // probe that got through as part of the next frame).
    ASSERT_TRUE(WaitFor([&] { return device.write("\x14", 1, Clock::now()) == 0; }));
    // With output held, the write waits out its 50 ms and returns 0 instead of throwing. Those
    // bytes must not be sent later, which the check for "O9000" at the end proves.
    EXPECT_EQ(device.write(RequestProgram.data(), RequestProgram.size(), Clock::now() + 50ms), 0u);
    sim.send(release);
    // Seven bytes: DC2, the five letters and DC4. The literal is split because the a and f of
    // "after" are hex digits and would join the escape.
    EXPECT_EQ(WriteAll(device, "\x12" "after\x14"), 7u);
    // Cleared before the wait is interrupted, so that the woken watcher finds the flag down and
    // leaves its loop. In the other order it could start another wait first.
    watching = false;
    device.interruptWait();
    watcher.join();
    // Only what went out after the release arrives (ahead of it, perhaps, a probe byte).
    const std::string received = sim.process().waitForLineStarting("rx ").value_or("");
    EXPECT_TRUE(received.ends_with("<DC2>after<DC4>")) << received;
    EXPECT_EQ(received.find("O9000"), std::string::npos) << "held bytes must have been dropped";
}

// The commands contain spaces, which a test name may not, so the name is chosen by the first
// letter: "suspend" gives Suspend, "cts off" gives Cts.
INSTANTIATE_TEST_SUITE_P(Cases, FlowControl,
                         ::testing::Values(std::pair{"suspend", "resume"}, std::pair{"cts off", "cts on"}),
                         [](const auto& info) { return std::string(info.param.first[0] == 's' ? "Suspend" : "Cts"); });

// How the device fares when the server goes away while it is doing one thing or another.
struct CutCase {
    const char* name;
    std::function<void(NetworkSerialDevice&)> call;  // nothing: the cut comes during close()
};

class ConnectionCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(ConnectionCut, IsReportedAsLostAndTheLineOpensAgain)
{
    CncSimProcess sim;
    NetworkSerialDevice device(sim.address());
    device.open(ProgramSettings());
    sim.send("drop");
    ASSERT_TRUE(sim.says("dropped"));
    if (const auto& call = GetParam().call) {
        std::optional<SerialDeviceError> failure;
        // The simulator has dropped the connection, but the device may not have noticed yet and a
        // call can still succeed. The call is therefore repeated until one throws.
        ASSERT_TRUE(WaitFor([&] {
            failure = ErrorOf<SerialDeviceError>([&] { call(device); });
            return failure.has_value();
        }));
        EXPECT_TRUE(failure->deviceLost()) << failure->what();
        EXPECT_EQ(failure->code(), ECONNRESET);
        EXPECT_THROW(device.bytesWaiting(), SerialDeviceError) << "lost stays lost until closed";
    }
    // Closing is what ends the lost state. The same device object then opens again at the same
    // address, and a full request and reply prove the new connection works.
    device.close();
    device.open(ProgramSettings());
    EXPECT_EQ(WriteAll(device, RequestProgram), RequestProgram.size());
    EXPECT_EQ(ReadBytes(device, 35).size(), 35u);
}

// The line watch allows 10 s, and running out of time would not be a failure in itself: it is the
// cut that has to make the call throw.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionCut,
    ::testing::Values(CutCase{"DuringTick", [](NetworkSerialDevice& d) { d.bytesWaiting(); }},
                      CutCase{"DuringLineWatch", [](NetworkSerialDevice& d) { d.waitForLineChange({true, true}, 10s); }},
                      CutCase{"DuringWrite", [](NetworkSerialDevice& d) { WriteAll(d, RequestProgram); }},
                      CutCase{"DuringPurge", [](NetworkSerialDevice& d) { d.purgeInput(); }},
                      CutCase{"DuringClose", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NetworkSerialDevice, KilledServerIsALostDevice)
{
    CncSimProcess sim;
    NetworkSerialDevice device(sim.address());
    device.open(ProgramSettings());
    // SIGKILL gives the server no chance to say goodbye; the system closes its socket. Only the
    // loss is checked below, not the error code.
    ASSERT_TRUE(sim.process().stop(SIGKILL));
    EXPECT_TRUE(WaitFor([&] {
        const auto failure = ErrorOf<SerialDeviceError>([&] { device.modemLines(); });
        return failure && failure->deviceLost();
    }));
    device.close();
}

// ---- Servers that misbehave, played by the test itself ----

// Listens on a free loopback port and plays a script with the first client that connects.
class ScriptedServer {
public:
    using Script = std::function<void(int client)>;

    // The socket is bound and listening before the constructor returns, so a client can connect at
    // once. The thread serves a single client and closes the connection when the script returns;
    // an empty script thus hangs up straight away.
    explicit ScriptedServer(Script script)
    {
        // The buffer size below is set on the listener because accepted sockets inherit it, and it
        // has to be in place before a connection is made.
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A small receive buffer, so a large write stays in progress while the script acts.
        const int small = 4096;
        ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        port_ = BindToFreeLoopbackPort(listener_);
        if (::listen(listener_, 1) != 0)
            throw std::runtime_error("cannot listen");
        thread_ = std::thread([this, script = std::move(script)] {
            // The wait for a client is limited to 10 s, so that the join in the destructor also
            // ends when nobody connects.
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 10000) != 1)
                return;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            script(client);
            ::close(client);
        });
    }

    ~ScriptedServer()
    {
        // Joined before the listener is closed, since the thread still uses it until a client is
        // accepted. The script must come to an end for this to return, and many scripts run until
        // the client has gone, so a test must let the device go first.
        thread_.join();
        ::close(listener_);
    }

    std::string address() const { return LoopbackNetworkAddress(port_); }

private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

void WaitUntilClientCloses(int fd)
{
    // Without a text to stop at, this reads and discards until the connection ends.
    ReadUntil(fd, std::nullopt);
}

// MSG_NOSIGNAL turns a write to a connection that has gone into an error return; SIGPIPE would
// kill the test process.
void Send(int fd, const std::string& bytes)
{
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// Telnet agrees on binary mode for each direction separately: DO lets the client send binary, WILL
// says the server will. The last message accepts port control from the client.
const std::string AgreeToEverything = telnet::Negotiation(telnet::DO, telnet::OptionBinary) +
                                      telnet::Negotiation(telnet::WILL, telnet::OptionBinary) +
                                      telnet::Negotiation(telnet::DO, telnet::OptionComPort);

// The answers to the program's settings, with the baud rate given.
std::string SettingsAnswers(std::uint32_t baud)
{
    using namespace telnet;
    // The values repeat the program's settings: 7 data bits, 3 for even parity, 2 for two stop
    // bits. In the line state 0x10 is CTS and 0x20 is DSR, so 0x30 means both on. The line state
    // must stay last, because one test cuts it off the end.
    return ComPortMessage(ServerOffset + SetBaudRate, BaudRateBytes(baud)) +
           ComPortMessage(ServerOffset + SetDataSize, "\x07") + ComPortMessage(ServerOffset + SetParity, "\x03") +
           ComPortMessage(ServerOffset + SetStopSize, "\x02") + ComPortMessage(ServerOffset + NotifyModemState, "\x30");
}

// The last of the four settings that SettingsAnswers replies to. Scripts wait for it so that the
// answers follow the requests; with a stop size other than 2 it would not turn up.
const std::string LastSetting = telnet::ComPortMessage(telnet::SetStopSize, "\x02");

// COM1 pointed at a network line in Config/Ports.ini, opened by the component as the program
// opens it.
struct ComPortOnNetwork {
    explicit ComPortOnNetwork(const std::string& address)
    {
        // The port member already exists when this file is written, so the address is found only
        // because the tests call Open() afterwards.
        folder.writeFile("Config/Ports.ini", "[Ports]\nCOM1=" + address + "\n");
        log.attach(port);
    }
    // The order of the members matters: the port's opener takes the folder's path, so the folder
    // must be built first and outlive the port.
    TempFolder folder;
    TComPort port{SystemDeviceOpener(folder.path()), QtMainThreadPost()};
    LineEventLog log;
};

TEST(NetworkComPort, Rfc2217AddressInPortsIniMakesComOneANetworkLine)
{
    CncSimProcess sim;
    ComPortOnNetwork com(sim.address());
    com.port.Open();
    // The lines' first state is reported as events too, CTS ahead of DSR.
    EXPECT_EQ(com.log.events, (std::vector<std::string>{"CTS on", "DSR on"}));
    com.port.WriteStr(RequestProgram);
    EXPECT_TRUE(sim.says("rx <DC2>%<CR>O9000<CR>N0<CR>v1<CR>D10831<CR>%<DC4>"));
    com.port.Close();
}

TEST(NetworkComPort, RefusedConnectionIsAnOpenError)
{
    // Nothing listens on this port, so the connection is refused, and the system's error number
    // must appear in the message the program shows.
    ComPortOnNetwork com(LoopbackNetworkAddress(FreeLoopbackPort()));
    EXPECT_EQ(MessageOf<EComPort>([&] { com.port.Open(); }),
              "Unable to open com port (win error code: " + std::to_string(ECONNREFUSED) + ")");
    EXPECT_FALSE(com.port.Connected());
    EXPECT_TRUE(com.log.events.empty());
}

struct OpenFailure {
    const char* name;
    ScriptedServer::Script script;  // nothing: no server at all
    std::string address;            // used when there is no server
    // The errno value that the failure of open() must carry.
    int code;
};

class BadServer : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(BadServer, MakesOpenFailWithTheReason)
{
    const auto& c = GetParam();
    std::optional<ScriptedServer> server;
    if (c.script)
        server.emplace(c.script);
    // Short limits keep the cases that end in ETIMEDOUT quick.
    NetworkSerialDevice device(server ? server->address() : c.address, NetworkTimeouts{2000ms, 300ms});
    const auto failure = ErrorOf<SerialDeviceError>([&] { device.open(ProgramSettings()); });
    ASSERT_TRUE(failure) << "open succeeded";
    EXPECT_EQ(failure->code(), c.code) << failure->what();
    // A device counts as lost only once it was open. ClosesAtOnce ends in ECONNRESET, just like a
    // cut connection, and still must not be reported as lost.
    EXPECT_FALSE(failure->deviceLost());
    EXPECT_THROW(device.bytesWaiting(), SerialDeviceError) << "a failed open leaves the device closed";
}

// The ".invalid" domain is reserved and does not resolve, so that look-up fails. The other cases
// stop the opening at successive points: connecting, the Telnet negotiation, and the answers to
// the settings.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadServer,
    ::testing::Values(
        OpenFailure{"Refusal", nullptr, LoopbackNetworkAddress(FreeLoopbackPort()), ECONNREFUSED},
        OpenFailure{"UnknownHost", nullptr, "rfc2217://no-such-host.invalid:2217", EHOSTUNREACH},
        OpenFailure{"MalformedAddress", nullptr, "rfc2217://127.0.0.1", EINVAL},
        OpenFailure{"Silence", WaitUntilClientCloses, "", ETIMEDOUT},
        OpenFailure{"GarbageBytes",
                    [](int fd) {
                        // Plain text, then a Telnet no-operation, a doubled 0xFF, the two frame
                        // characters, and the start of a port control message that has no end.
                        // None of it is an agreement, so open() must run into its time limit.
                        Send(fd, "HTTP/1.1 400 Bad Request\r\n\r\n\xFF\xF1\xFF\xFF\x12\x14\xFF\xFA\x2C");
                        WaitUntilClientCloses(fd);
                    },
                    "", ETIMEDOUT},
        OpenFailure{"RefusesComPortControl",
                    [](int fd) {
                        Send(fd, telnet::Negotiation(telnet::DONT, telnet::OptionComPort));
                        WaitUntilClientCloses(fd);
                    },
                    "", EPROTONOSUPPORT},
        OpenFailure{"ClosesAtOnce", [](int) {}, "", ECONNRESET},
        OpenFailure{"NoAnswerToTheSettings",
                    [](int fd) {
                        Send(fd, AgreeToEverything);
                        WaitUntilClientCloses(fd);
                    },
                    "", ETIMEDOUT},
        OpenFailure{"RefusesTheBaudRate",
                    [](int fd) {
                        Send(fd, AgreeToEverything);
                        ReadUntil(fd, LastSetting);
                        // The program asks for 38400 and the server answers that 9600 is in force.
                        // The mismatch must fail the opening, although the other settings are
                        // confirmed.
                        Send(fd, SettingsAnswers(9600));
                        WaitUntilClientCloses(fd);
                    },
                    "", EINVAL}),
    [](const auto& info) { return std::string(info.param.name); });

// A look-up that hangs holds its open only until the time limit, and the program's exit not at
// all: its thread is left behind. The alarm ends a child whose exit would wait for the thread.
TEST(NetworkSerialDeviceDeathTest, ALookupThatHangsHoldsUpNeitherTheOpenNorTheExit)
{
    // In this style the child runs the test binary afresh instead of carrying on from a bare fork,
    // which is risky once a process has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Takes the place of the system's look-up. pause() returns after a handled signal, hence the
    // loop around it.
    const auto hangs = [](const std::string&, const std::string&, addrinfo**) -> int {
        for (;;)
            ::pause();
    };
    // The child exits with 0 only if open() failed with ETIMEDOUT. Any other outcome gives 1, and
    // a child ended by the alarm dies of a signal, which does not match an exit code either.
    EXPECT_EXIT(
        {
            ::alarm(10);
            NetworkSerialDevice device("rfc2217://cnc-7:4001", NetworkTimeouts{50ms, 50ms}, hangs);
            const auto failure = ErrorOf<SerialDeviceError>([&] { device.open(ProgramSettings()); });
            std::exit(failure && failure->code() == ETIMEDOUT ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(NetworkSerialDevice, ServerWithoutLineReportsOpensWithBothLinesOff)
{
    ScriptedServer server([](int fd) {
        Send(fd, AgreeToEverything);
        ReadUntil(fd, LastSetting);
        // Without its last six bytes the line-state message is incomplete, while the four answers
        // ahead of it are whole. The settings are thus confirmed, but the device learns nothing
        // about its lines and has to take both as off.
        Send(fd, SettingsAnswers(38400).substr(0, SettingsAnswers(38400).size() - 6));
        WaitUntilClientCloses(fd);
    });
    NetworkSerialDevice device(server.address(), NetworkTimeouts{2000ms, 300ms});
    device.open(ProgramSettings());
    EXPECT_EQ(device.modemLines(), (ModemLines{false, false}));
    device.close();
}

TEST(NetworkSerialDevice, ConnectionCutDuringALongWriteIsALostDevice)
{
    ScriptedServer server([](int fd) {
        Send(fd, AgreeToEverything);
        ReadUntil(fd, LastSetting);
        Send(fd, SettingsAnswers(38400));
        ReadUntil(fd, "\x12");  // the write has begun
        // Lingering for zero seconds makes the close that follows the script reset the connection
        // at once, with no orderly end.
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    });
    NetworkSerialDevice device(server.address());
    device.open(ProgramSettings());
    // Far more than the socket buffers hold, so the write is still going when the cut comes.
    const std::string bulk = "\x12" + std::string(8 << 20, 'x');
    // The deadline is a minute away, so it is the reset and not the time limit that ends the
    // write.
    const auto failure = ErrorOf<SerialDeviceError>([&] { device.write(bulk.data(), bulk.size(), Clock::now() + 60s); });
    ASSERT_TRUE(failure) << "the write went through";
    EXPECT_TRUE(failure->deviceLost()) << failure->what();
    device.close();
}

// ---- Peers that would make the device hold ever more ----

void AgreeAndAnswerTheSettings(int fd)
{
    // The rate must be the 38400 the program asks for; a different one would make open() fail, as
    // in RefusesTheBaudRate.
    Send(fd, AgreeToEverything);
    ReadUntil(fd, LastSetting);
    Send(fd, SettingsAnswers(38400));
}

// Sends chunk again and again, reading nothing, until the client has gone.
void SendUntilTheClientGoes(int fd, const std::string& chunk)
{
    // The send blocks while the client's buffers are full and fails once the connection has gone,
    // which ends the loop.
    while (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
    }
}

// Reads nothing for a second (longer than the calls made meanwhile wait), then reads until the
// client has gone: its close comes after the bytes that are still queued.
void ReadNothingForASecond(int fd)
{
    // POLLRDHUP ends the pause early if the client closes meanwhile.
    pollfd waiting{fd, POLLRDHUP, 0};
    ::poll(&waiting, 1, 1000);
    WaitUntilClientCloses(fd);
}

struct BadPeer {
    const char* name;
    ScriptedServer::Script script;  // after the server has agreed to everything
    std::function<void(NetworkSerialDevice&)> call;  // made again and again, as the program's timer does
    int code;                       // what the calls end in; 0: the call returns
    // Whether the failure must count as a lost device; not looked at when code is 0.
    bool lost;
};

class BadPeerTest : public ::testing::TestWithParam<BadPeer> {};

TEST_P(BadPeerTest, HoldsNoMoreThanTheLimitAndTheCallsReturn)
{
    const BadPeer& c = GetParam();
    ScriptedServer server([&](int fd) {
        AgreeAndAnswerTheSettings(fd);
        c.script(fd);
    });
    NetworkSerialDevice device(server.address(), NetworkTimeouts{2000ms, 300ms});
    device.open(ProgramSettings());

    std::size_t mostReceived = 0;
    // Run after each call, the failing one included. It also keeps the highest fill level seen,
    // which the flood case needs at the end.
    const auto heldWithinLimit = [&] {
        const auto sizes = device.queueSizes();
        mostReceived = std::max(mostReceived, sizes.received);
        EXPECT_LE(sizes.received, NetworkSerialDevice::QueueLimit);
        EXPECT_LE(sizes.toSend, NetworkSerialDevice::QueueLimit);
    };
    // Here the call has to return by itself within its own deadline, so it is made just once.
    if (c.code == 0) {
        EXPECT_NO_THROW(c.call(device));
        heldWithinLimit();
        return;
    }
    std::optional<SerialDeviceError> failure;
    // Ends the loop if the device neither fails nor gives up, so that the test reports this
    // instead of hanging.
    const auto deadline = Clock::now() + 20s;
    while (!failure && Clock::now() < deadline) {
        failure = ErrorOf<SerialDeviceError>([&] { c.call(device); });
        heldWithinLimit();
    }
    ASSERT_TRUE(failure) << "the calls went on without end";
    EXPECT_EQ(failure->code(), c.code) << failure->what();
    EXPECT_EQ(failure->deviceLost(), c.lost) << failure->what();
    // Only FloodsData expects this code. The input must have reached the limit exactly; otherwise
    // the case would not have tested it.
    if (c.code == ECONNRESET) {
        EXPECT_EQ(mostReceived, NetworkSerialDevice::QueueLimit) << "the flood should have filled the input";
    }
}

// 4096 requests for the 50 options from 100 to 149, none of them binary mode or port control. As
// 50 is even, an option gets the same verb each time: 100 always DO, 101 always WILL.
const std::string ManyNegotiations = [] {
    std::string bytes;
    for (int i = 0; i < 4096; ++i)
        bytes += telnet::Negotiation(i % 2 ? telnet::WILL : telnet::DO, static_cast<std::uint8_t>(100 + i % 50));
    return bytes;
}();

// In the first case the peer reads none of the device's replies, so they pile up until the device
// gives up with ENOBUFS. AnswersNothing leaves a purge unconfirmed: that is a timeout, but the
// connection still stands, so the device is not lost.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadPeerTest,
    ::testing::Values(
        BadPeer{"NegotiatesForeverAndNeverReads",
                [](int fd) { SendUntilTheClientGoes(fd, ManyNegotiations); },
                [](NetworkSerialDevice& d) { d.bytesWaiting(); }, ENOBUFS, true},
        BadPeer{"FloodsData",
                [](int fd) {
                    // 64 chunks of 64 KiB make 4 MiB. The sending side is then shut down, so the
                    // device meets the end of the stream only after the flood.
                    const std::string chunk(64 << 10, 'x');
                    for (int i = 0; i < 64; ++i)
                        Send(fd, chunk);
                    ::shutdown(fd, SHUT_WR);
                    WaitUntilClientCloses(fd);
                },
                [](NetworkSerialDevice& d) { d.bytesWaiting(); }, ECONNRESET, true},
        BadPeer{"AnswersNothing", WaitUntilClientCloses, [](NetworkSerialDevice& d) { d.purgeInput(); }, ETIMEDOUT,
                false},
        BadPeer{"ReadsNothing", ReadNothingForASecond,
                [](NetworkSerialDevice& d) {
                    const std::string bulk(8 << 20, 'x');
                    // The peer reads nothing for a second, so only what fits into the buffers can
                    // leave. The write must stop at its 300 ms deadline and return that smaller
                    // count.
                    const std::size_t written = d.write(bulk.data(), bulk.size(), Clock::now() + 300ms);
                    EXPECT_LT(written, bulk.size());
                },
                0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes that are never a Telnet command, numbered so that any stretch of them shows where it
// came from.
std::string NumberedBytes(std::size_t count)
{
    // Values run from 0 to 250 and so stay clear of 0xFF. As 251 is prime, the pattern does not
    // line up with blocks of a power of two: byte 65536 is 25, not 0, so a shifted or missing
    // block shows.
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

TEST(NetworkSerialDevice, AReaderThatFallsBehindFindsTheNewestBytesAndTheLossCountedAndLoggedOnce)
{
    constexpr std::size_t Limit = NetworkSerialDevice::QueueLimit;
    // Exactly full, one byte over, and far over. The expected losses are 0, 1 and 2 * Limit + 4321
    // bytes.
    const std::size_t sizes[] = {Limit, Limit + 1, 3 * Limit + 4321};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string newest = "\x12NEWEST\r%\r\x14";
        const std::string sent = NumberedBytes(size - newest.size()) + newest;
        ScriptedServer server([&](int fd) {
            AgreeAndAnswerTheSettings(fd);
            Send(fd, sent);
            WaitUntilClientCloses(fd);
        });
        NetworkSerialDevice device(server.address(), NetworkTimeouts{2000ms, 300ms});
        device.open(ProgramSettings());
        const std::uint64_t dropped = sent.size() - std::min(sent.size(), Limit);
        testing::internal::CaptureStderr();
        // bytesWaiting() is called for its side effect of taking bytes off the socket. What is
        // held and what was dropped must add up to what was sent, so no byte goes missing
        // uncounted.
        const bool allCame = WaitFor([&] {
            device.bytesWaiting();
            const auto held = device.queueSizes();
            return held.received + held.receivedDropped == sent.size();
        });
        // The capture is ended before the assertion, which could leave the test with the output
        // still redirected.
        const std::string logged = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(allCame);
        EXPECT_EQ(device.queueSizes().receivedDropped, dropped);

        std::string kept(Limit, '\0');
        // read() gets the full length first, then the string shrinks to the count that was
        // returned.
        kept.resize(device.read(kept.data(), kept.size()));
        // Compared inside EXPECT_TRUE so that a failure does not print both long strings.
        EXPECT_TRUE(kept == sent.substr(dropped)) << "the newest bytes, in order, must be kept";
        EXPECT_TRUE(kept.ends_with(newest));

        // One line in all, even if the loss built up over many reads, and none when everything
        // fitted.
        const auto lines = std::count(logged.begin(), logged.end(), '\n');
        EXPECT_EQ(lines, dropped > 0 ? 1 : 0) << logged;
        if (dropped > 0) {
            EXPECT_NE(logged.find(server.address() + ": "), std::string::npos) << logged;
        }
    }
}

// The watcher sleeps on the socket while the main thread's calls take whatever comes off it,
// line-state news included: every change must still end the watcher's wait, whose limit here is
// far beyond the test's patience.
TEST(NetworkSerialDevice, ALineChangeAnotherCallTookOffTheSocketEndsTheWatchersWait)
{
    constexpr int Changes = 40;
    // Links three threads: the watcher counts, the server waits for the count before it sends the
    // next change, and the main thread waits for the total. Without that handshake an "off" and
    // the "on" after it could both arrive before the watcher looked, and cancel each other out.
    std::atomic<int> changesSeen = 0;
    ScriptedServer server([&](int fd) {
        AgreeAndAnswerTheSettings(fd);  // CTS and DSR on
        for (int i = 1; i <= Changes; ++i) {
            const char state = i % 2 ? '\x20' : '\x30';  // CTS off, on again
            Send(fd, telnet::ComPortMessage(telnet::ServerOffset + telnet::NotifyModemState, std::string(1, state)));
            // Not WaitFor: this thread has no events to run.
            const auto deadline = Clock::now() + 10s;
            while (changesSeen != i && Clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
        }
        WaitUntilClientCloses(fd);
    });
    NetworkSerialDevice device(server.address());
    device.open(ProgramSettings());
    std::atomic<bool> watching = true;
    std::thread watcher([&] {
        ModemLines seen{true, true};
        while (watching) {
            const ModemLines now = device.waitForLineChange(seen, 1h);
            // Adds 1 only if the state differs, so the wake-up by interruptWait() at the end is
            // not counted as a change.
            changesSeen += now != seen;
            seen = now;
        }
    });
    EXPECT_TRUE(WaitFor([&] {
        // Competes with the watcher for the socket on purpose: this call may be the one that reads
        // the line news, and the watcher must be woken all the same.
        device.bytesWaiting();
        return changesSeen == Changes;
    })) << changesSeen << " of " << Changes << " changes ended the wait";
    watching = false;
    device.interruptWait();
    watcher.join();
}

// ---- Against python3-serial's RFC 2217 server ----

struct PortServer {
    PortServer() : process({"/usr/bin/python3", PortServerScript})
    {
        // The server prints "port " and its number. Waiting for that line gives the address and
        // also shows that the script is up; the five characters of the prefix are cut off below.
        const auto line = process.waitForLineStarting("port ");
        if (!line)
            throw std::runtime_error("the python3-serial port server did not start (is python3-serial installed?)");
        address = "rfc2217://127.0.0.1:" + line->substr(5);
    }
    ChildProcess process;
    std::string address;
};

TEST(PythonSerialServer, AgreesOnSettingsLinesPurgeAndEveryByteValue)
{
    PortServer server;
    NetworkSerialDevice device(server.address);
    device.open(ProgramSettings());
    EXPECT_TRUE(server.process.says("settings 38400 7 E 2 rtscts=True"));
    EXPECT_TRUE(server.process.says("dtr on"));
    EXPECT_EQ(device.modemLines(), (ModemLines{true, true}));

    // The loop-back port returns what we send.
    std::string everyByte;
    // The counter is an int because an 8-bit one could not reach 256. The value 0xFF is among the
    // bytes, so the doubling is tested in both directions against an independent server.
    for (int b = 0; b < 256; ++b)
        everyByte += static_cast<char>(b);
    EXPECT_EQ(WriteAll(device, everyByte), everyByte.size());
    EXPECT_EQ(ReadBytes(device, everyByte.size()), everyByte);

    device.purgeInput();
    EXPECT_TRUE(server.process.says("purge input"));
    EXPECT_EQ(device.bytesWaiting(), 0u);

    // Both lines going off must be reported too, although the state byte then is 0.
    const std::pair<const char*, ModemLines> steps[] = {
        {"cts off", {false, true}}, {"dsr off", {false, false}}, {"cts on", {true, false}}, {"dsr on", {true, true}}};
    for (const auto& [command, lines] : steps) {
        server.process.send(command);
        EXPECT_TRUE(WaitFor([&] { return device.modemLines() == lines; })) << command;
    }
    device.close();
    // The server must notice the close, not merely the device forget the connection.
    EXPECT_TRUE(server.process.says("client gone"));
}

}  // namespace
