/*
 * Runs the simulator as a child process and checks it from outside: programs go in over the
 * network or a pseudo terminal, commands through its control input, and the results are read from
 * its replies, its printed lines and its exit status. Link talks through the project's own serial
 * device, RawPeer through a bare socket that can leave everything unread, and the last test
 * through a Python client. Commands and network traffic take separate ways into the simulator, so
 * a test that sets a status waits for the command's echo before it sends the request that should
 * show it.
 */
#include "CncSimProcess.h"
#include "DeviceTraffic.h"
#include "ErrorOf.h"
#include "Log.h"
#include "LoopbackSockets.h"
#include "SocketReading.h"
#include "NetworkSerialDevice.h"
#include "PseudoTerminal.h"
#include "TempFolder.h"

#include "WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sys/socket.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const std::string SimProgram = CncSimProcess::Program;
// Built from __FILE__, so the script has to stay beside this source, and the path is only as
// absolute as the one the compiler was given.
const std::string ClientScript = (std::filesystem::path(__FILE__).parent_path() / "rfc2217_client.py").string();

// The simulator tells these programs apart by their lines: only the one with the line N0 gets a
// reply, N1 and N000011 are just logged.
const std::string ClearingProgram = "\x14\x12%\rO9000\rN1\r%\x14";
const std::string RequestProgram = "\x12%\rO9000\rN0\rv1\rD10831\r%\x14";
const std::string MdiProgram = "\x12%\rO9000\rN000011\rG00X0\r%\x14";
// DC2 % CR (3), O9000 CR (6), H with 8 digits and CR (10), N001d (5), 8 status characters and CR
// (9), % DC4 (2): 35 bytes.
constexpr std::size_t ReplySize = 35;

// The status word of a reply, read the way the program reads it: 8 characters from offset 24,
// each 0x30 + digit.
std::uint32_t StatusOf(const std::string& reply)
{
    std::uint32_t word = 0;
    // The most significant digit comes first. For 0x1234ABCD the characters are "1234:;<=": ':' is
    // 0x3A, less 0x30 gives 10, the digit A. The mask drops the top bit of each character, and
    // at() throws on a reply that is too short instead of reading past its end.
    for (int k = 0; k < 8; ++k)
        word = (word << 4) | static_cast<std::uint32_t>((reply.at(24 + k) & 0x7F) - 0x30);
    return word;
}

void ExpectReplyLayout(const std::string& reply)
{
    // A failed ASSERT leaves only this helper, not the test that called it. It has to come first,
    // because the checks below index up to 33.
    ASSERT_EQ(reply.size(), ReplySize);
    EXPECT_EQ(reply[0], '\x12');
    EXPECT_EQ(reply[9], 'H');
    EXPECT_TRUE(reply[23] == 'd' || reply[23] == '%');
    EXPECT_TRUE(reply[33] == 'd' || reply[33] == '%');
    EXPECT_EQ(reply.back(), '\x14');
    // Exactly one DC2 and one DC4, at the two ends: a second one inside would make a reader that
    // splits on them see a different frame.
    EXPECT_EQ(reply.find('\x12', 1), std::string::npos);
    EXPECT_EQ(reply.find('\x14'), ReplySize - 1);
}

// Our own device as the program opens it.
struct Link {
    // The device is opened here with default settings, so a Link that exists is connected. An open
    // that throws ends the test at this point.
    explicit Link(const std::string& address) : device(address) { device.open(TComSettings{}); }
    void send(const std::string& bytes) { WriteAll(device, bytes); }
    std::string receive(std::size_t count) { return ReadBytes(device, count); }
    NetworkSerialDevice device;
};

// A client of our own making over a plain socket, for peers that behave badly.
class RawPeer {
public:
    // receiveBuffer: the socket's receive buffer in bytes (0: the system's default); a small
    // one makes a peer that does not read fill up quickly.
    explicit RawPeer(const std::string& port, int receiveBuffer = 0) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        // Set before connecting, because TCP settles its window scaling during the handshake.
        if (receiveBuffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        if (!ConnectToLoopback(fd_, static_cast<std::uint16_t>(std::stoi(port))))
            throw std::runtime_error("cannot connect to port " + port);
    }
    // The descriptor has this one owner, which is why copying is deleted: a copy would close it a
    // second time.
    ~RawPeer() { ::close(fd_); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    // Sends pattern over and over, reading nothing, until total bytes went out, the time is
    // up or the connection fails.
    void sendRepeatedly(const std::string& pattern, std::size_t total, std::chrono::milliseconds time)
    {
        // The block holds whole patterns and is at least 64 KiB, so one send carries many frames.
        // An empty pattern would never fill it, so callers must not pass one.
        std::string block;
        while (block.size() < 65536)
            block += pattern;
        const auto deadline = Clock::now() + time;
        for (std::size_t sent = 0; sent < total && Clock::now() < deadline;) {
            // Waits at most 50 ms for room, so that the deadline is still looked at when the
            // server has stopped taking data.
            pollfd writable{fd_, POLLOUT, 0};
            if (::poll(&writable, 1, 50) != 1)
                continue;
            // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
            // that would end the test program. MSG_DONTWAIT keeps a full socket from blocking
            // beyond the deadline.
            const ssize_t n = ::send(fd_, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
            // A failed try counts as zero bytes. After a partial send the next one starts again at
            // the head of the block, so the server may also see patterns cut short.
            sent += static_cast<std::size_t>(std::max<ssize_t>(n, 0));
        }
    }

    // Everything the server sends until it closes (10 s at most).
    std::string readUntilClosed() { return ReadUntil(fd_, std::nullopt); }

private:
    int fd_;
};

// The request goes last on purpose: the simulator's reply to it is awaited before the "tx " lines
// are counted, so an answer to one of the two earlier programs would already stand in the log.
TEST(CncSim, PrintsEveryFrameAndAnswersOnlyTheRequestProgram)
{
    CncSimProcess sim({"--status", "0x1234ABCD"});
    Link link(sim.address());
    link.send(ClearingProgram);
    link.send(MdiProgram);
    link.send(RequestProgram);
    EXPECT_TRUE(sim.says("rx <DC4><DC2>%<CR>O9000<CR>N1<CR>%<DC4>"));
    EXPECT_TRUE(sim.says("rx <DC2>%<CR>O9000<CR>N000011<CR>G00X0<CR>%<DC4>"));
    EXPECT_TRUE(sim.says("rx <DC2>%<CR>O9000<CR>N0<CR>v1<CR>D10831<CR>%<DC4>"));
    const std::string reply = link.receive(ReplySize);
    ExpectReplyLayout(reply);
    EXPECT_EQ(StatusOf(reply), 0x1234ABCDu);
    // The logged reply shows the status twice: as the characters in the frame, where '<' is
    // written <LT>, and as the hex word behind it.
    EXPECT_TRUE(sim.says("tx <DC2>%<CR>O9000<CR>H00000001<CR>N001d1234:;<LT>=<CR>%<DC4> (status 0x1234ABCD)"));
    const auto& lines = sim.process().lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.rfind("tx ", 0) == 0; }), 1)
        << "only the request program is answered";
}

// The counter is 0xC0DE0000 plus the number of the reply. It runs on while a fixed word is
// reported: replies 1 and 2 count, reply 3 carries FEDCBA98, and reply 4 shows 0xC0DE0004, not
// 0xC0DE0003.
TEST(CncSim, StatusWordCountsOrIsSetFromTheControlInput)
{
    CncSimProcess sim;
    Link link(sim.address());
    const auto statusOfNextReply = [&] {
        link.send(RequestProgram);
        const std::string reply = link.receive(ReplySize);
        ExpectReplyLayout(reply);
        return StatusOf(reply);
    };
    EXPECT_EQ(statusOfNextReply(), 0xC0DE0001u);
    EXPECT_EQ(statusOfNextReply(), 0xC0DE0002u);
    sim.send("status FEDCBA98");
    // Without this wait the request could overtake the command, and the reply would still show the
    // counter.
    ASSERT_TRUE(sim.says("status FEDCBA98"));
    EXPECT_EQ(statusOfNextReply(), 0xFEDCBA98u);
    sim.send("status counter");
    ASSERT_TRUE(sim.says("status counter"));
    EXPECT_EQ(statusOfNextReply(), 0xC0DE0004u);
}

// A single request starts the repeats. Three replies are read from it, and each repeat counts as a
// reply of its own, so the first shows 1 and the third 3.
TEST(CncSim, RepeatsItsReplyWhenAskedTo)
{
    CncSimProcess sim({"--every", "20"});
    Link link(sim.address());
    link.send(RequestProgram);
    const std::string replies = link.receive(3 * ReplySize);
    // The substr calls below need the full length: with fewer bytes the second could start past
    // the end and throw.
    ASSERT_GE(replies.size(), 3 * ReplySize);
    EXPECT_EQ(StatusOf(replies.substr(0, ReplySize)), 0xC0DE0001u);
    EXPECT_EQ(StatusOf(replies.substr(2 * ReplySize, ReplySize)), 0xC0DE0003u);
}

// The old client learns of its replacement only when it next touches its device, so bytesWaiting()
// is tried again and again until it throws an error that says the device is lost.
TEST(CncSim, ANewConnectionReplacesTheOldOneWhenToldTo)
{
    CncSimProcess sim({"--replace-client"});
    Link first(sim.address());
    Link second(sim.address());
    EXPECT_TRUE(sim.says("replaced"));
    EXPECT_TRUE(WaitFor([&] {
        const auto failure = ErrorOf<SerialDeviceError>([&] { first.device.bytesWaiting(); });
        return failure && failure->deviceLost();
    }));
    second.send(RequestProgram);
    ExpectReplyLayout(second.receive(ReplySize));
}

// The second client gets one plain text line and is then closed, which is what ends
// readUntilClosed(). The final request shows that the first client's link came through
// undisturbed.
TEST(CncSim, RefusesASecondClientWhileOneIsLinked)
{
    CncSimProcess sim;
    Link first(sim.address());
    ASSERT_TRUE(sim.says("connected"));
    EXPECT_EQ(RawPeer(sim.port()).readUntilClosed(), "cnc-sim: busy, another client is linked\r\n");
    EXPECT_TRUE(sim.process().waitForLineStarting("refused a second client"));
    first.send(RequestProgram);
    ExpectReplyLayout(first.receive(ReplySize));
}

TEST(CncSim, WritesItsPortFileAndEndsCleanlyOnSignals)
{
    // The folder is declared before the simulator and so outlives it, with the port file inside.
    for (int signal : {SIGTERM, SIGINT}) {
        TempFolder folder;
        CncSimProcess sim({"--port-file", folder.file("port")});
        EXPECT_EQ(folder.readFile("port"), sim.port() + "\n");
        const auto status = sim.process().stop(signal);
        ASSERT_TRUE(status.has_value());
        // WIFEXITED is false for a process killed by the signal, so this holds only if the
        // simulator caught the signal and ended by itself with status 0.
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "signal " << signal;
        EXPECT_EQ(sim.process().lines().back(), "stopping");
    }
}

TEST(CncSim, RefusesBadOptions)
{
    // Covers a word that is neither on nor off, a stray character after eight hex digits, a
    // negative period, a missing value, an unknown option and a count of zero. The rest are pairs
    // that exclude each other: one device path cannot serve two controllers, 65535 is the highest
    // port and leaves none after it for a second one, and a script and a fixed status would both
    // decide the word.
    const std::vector<std::vector<std::string>> cases = {
        {"--cts", "maybe"}, {"--status", "12345678X"}, {"--every", "-5"}, {"--listen"}, {"--bogus", "1"},
        {"--controllers", "0"}, {"--device", "/dev/null", "--controllers", "2"}, {"--port", "65535", "--controllers", "2"},
        {"--script", "day.script", "--status", "1"}};
    for (const auto& options : cases) {
        std::vector<std::string> arguments = {SimProgram};
        arguments.insert(arguments.end(), options.begin(), options.end());
        ChildProcess sim(arguments);
        const auto status = sim.waitForExit();
        ASSERT_TRUE(status.has_value()) << options[0];
        // Bad options end with status 1; a script that cannot be used ends with 2, as tested
        // below.
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << options[0];
    }
}

TEST(CncSim, PlaysAStatusScriptOrRefusesABadOneNamingItsLine)
{
    TempFolder folder;
    folder.writeFile("day.script", "# the day\n1h 00000011\n");
    {
        // The inner block ends this simulator before the failing scripts are tried.
        CncSimProcess sim({"--script", folder.file("day.script")});
        Link link(sim.address());
        link.send(RequestProgram);
        EXPECT_EQ(StatusOf(link.receive(ReplySize)), 0x11u);
        const auto sent = sim.process().waitForLineStarting("tx ");
        ASSERT_TRUE(sent);
        EXPECT_TRUE(sent->ends_with(" (status 0x00000011, script line 2)")) << *sent;
    }
    folder.writeFile("bad.script", "1h 11\n90 1\n");
    const struct {
        std::string script;
        std::string message;
    } cases[] = {
        {folder.file("bad.script"), folder.file("bad.script") + ":2: bad duration '90': "},
        {folder.file("none.script"), folder.file("none.script") + ": cannot read: "},
    };
    for (const auto& c : cases) {
        // Its standard error joins the output, to read the message.
        ChildProcess sim({"/bin/sh", "-c", "exec \"$0\" --script \"$1\" 2>&1", SimProgram, c.script});
        EXPECT_TRUE(sim.waitForLineStarting("cnc-sim: " + c.message)) << c.script;
        const auto status = sim.waitForExit();
        ASSERT_TRUE(status.has_value()) << c.script;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << c.script;
    }
}

// The test holds one end of the pseudo terminal and the simulator opens the other by its path, as
// it would a real port. The status is given without the 0x that the first test uses: both
// spellings are taken.
TEST(CncSim, SitsOnASerialDevicePath)
{
    PseudoTerminal program;
    ChildProcess sim({SimProgram, "--device", program.terminal(), "--status", "00000ABC"});
    ASSERT_TRUE(sim.says("device " + program.terminal()));
    program.send(RequestProgram);
    const std::string reply = program.receive(ReplySize, 10s);
    ExpectReplyLayout(reply);
    EXPECT_EQ(StatusOf(reply), 0xABCu);
    EXPECT_TRUE(sim.waitForLineStarting("rx <DC2>%<CR>O9000<CR>N0<CR>"));
}

// Controllers are numbered from 1, in the port file, in commands and at the start of their log
// lines. The status option applies to all three at first; the two commands then change the word of
// the second and the DSR line of the third, and each of the others must stay as it was.
TEST(CncSim, ServesSeveralControllersEachWithItsOwnStatusAndLines)
{
    TempFolder folder;
    CncSimProcess sim({"--controllers", "3", "--status", "11111111", "--port-file", folder.file("ports")});
    EXPECT_EQ(folder.readFile("ports"), sim.port(1) + "\n" + sim.port(2) + "\n" + sim.port(3) + "\n");
    sim.send("2 status 22222222");
    ASSERT_TRUE(sim.says("2 status 22222222"));
    sim.send("3 dsr off");
    ASSERT_TRUE(sim.says("3 lines cts on dsr off"));

    const std::uint32_t expected[] = {0x11111111, 0x22222222, 0x11111111};
    for (std::size_t k = 1; k <= 3; ++k) {
        Link link(sim.address(k));
        link.send(RequestProgram);
        const std::string reply = link.receive(ReplySize);
        ExpectReplyLayout(reply);
        EXPECT_EQ(StatusOf(reply), expected[k - 1]) << "controller " << k;
        // CTS stays on everywhere; DSR is off for the third controller only.
        EXPECT_EQ(link.device.modemLines(), (ModemLines{true, k != 3})) << "controller " << k;
        EXPECT_TRUE(sim.process().waitForLineStarting(std::to_string(k) + " tx <DC2>")) << "controller " << k;
    }
    // With three controllers the number 4 names none, so the command is refused with an error line
    // and the simulator goes on.
    sim.send("4 dsr off");
    EXPECT_TRUE(sim.says("error: cannot do \"4 dsr off\""));
}

// ---- Peers that behave badly: the simulator's memory and log stay bounded, and it answers
// a good client afterwards ----

// Under AddressSanitizer the resident size is mostly its shadow memory and quarantine, which say
// nothing about the send queue: there the bound is left to the outbox's own tests.
// The sanitizers slow the simulator down so far, on a busy machine, that a client which never
// reads may not fill its queue before it gives up: whether it is dropped then depends on the speed.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool ResidentSizeTellsTheQueue = false;
// An empty optional makes the test skip the check of how the client went, while it still demands
// that the client is gone.
constexpr std::optional<bool> DroppedWhenItNeverReads = std::nullopt;
#else
constexpr bool ResidentSizeTellsTheQueue = true;
constexpr std::optional<bool> DroppedWhenItNeverReads = true;
#endif

// One simulator serves all the peers in turn, so anything a bad peer leaves behind would show up
// with a later one. Each round floods it, measures its memory, waits for the peer to be gone and
// then has a well behaved client make a request.
TEST(CncSimBadPeers, MemoryAndLogStayBoundedAndAGoodClientIsServedAfterwards)
{
    const std::string iac = "\xff";
    const std::string negotiation = iac + "\xfb\x2c" + iac + "\xfc\x2c" + iac + "\xfa\x2c\x01\x00\x00\x96\x00" + iac +
                                    "\xf0" + iac + "\xfd\x00" + iac + "\xfe\x00";
    struct Case {
        const char* name;
        std::string pattern;  // sent over and over, nothing read; empty: sends nothing at all
        int receiveBuffer;
        std::optional<bool> dropped;  // for not reading; nullopt: depends on the machine's speed
    };
    // Replies outgrow requests: 24 bytes in give 35 bytes out, so a client that never reads makes
    // the queue grow faster than it sends. The small receive buffer lets its own side fill up
    // early.
    const Case cases[] = {
        {"never reads its replies", RequestProgram, 4096, DroppedWhenItNeverReads},
        {"floods frames and junk", MdiProgram + "\x01junk\xff\xff\x7f" + ClearingProgram, 0, false},
        {"negotiates for ever", negotiation, 0, std::nullopt},
        {"answers nothing", "", 0, false},
    };
    // 64 MiB, the same amount that is sent at most to each peer's connection, so keeping all the
    // input of a full run would break the limit.
    constexpr std::size_t MemoryLimitKiB = 64 * 1024;
    CncSimProcess sim;
    for (const auto& peer : cases) {
        SCOPED_TRACE(peer.name);
        // Remembered so that only the lines of this round count against the limit below.
        const std::size_t firstLine = sim.process().lines().size();
        const auto start = Clock::now();
        {
            RawPeer bad(sim.port(), peer.receiveBuffer);
            ASSERT_TRUE(sim.says("connected"));
            // An empty pattern would keep sendRepeatedly() filling its block for ever.
            if (!peer.pattern.empty())
                bad.sendRepeatedly(peer.pattern, 64u << 20, 5s);
            if (ResidentSizeTellsTheQueue) {
                // Measured while the bad peer is still connected, as its queue may be freed once
                // it is gone.
                EXPECT_LT(sim.residentKiB(), MemoryLimitKiB);
            }
        }
        // Either ending is accepted here: the peer's socket was closed at the end of the block
        // above, or the simulator gave up on it earlier.
        const auto gone = sim.process().waitForLine(
            [](const std::string& line) { return line == "disconnected" || line.rfind("dropped the client", 0) == 0; });
        ASSERT_TRUE(gone);
        // This asks whether an expectation exists, not whether it is true: a false one still
        // requires the plain "disconnected".
        if (peer.dropped) {
            EXPECT_EQ(gone->rfind("dropped the client", 0) == 0, *peer.dropped) << *gone;
        }

        Link good(sim.address());
        ASSERT_TRUE(sim.says("connected"));
        // Rounded up to whole seconds: 5.4 s counts as 6. The 10 extra lines leave room for those
        // outside the traffic limit, such as "connected".
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count() + 1;
        EXPECT_LE(sim.process().lines().size() - firstLine,
                  cncsim::Log::TrafficLinesPerSecond * static_cast<std::size_t>(seconds) + 10)
            << "the log summarises a flood";
        good.send(RequestProgram);
        ExpectReplyLayout(good.receive(ReplySize));
    }
    EXPECT_TRUE(std::any_of(sim.process().lines().begin(), sim.process().lines().end(),
                            [](const std::string& line) { return line.rfind("... ", 0) == 0; }))
        << "a flood is summed up";
}

// ---- Against python3-serial's rfc2217:// client ----

TEST(PythonSerialClient, AgreesOnSettingsLinesRepliesPurgeAndEveryByteValue)
{
    // Python and the simulator are separate processes, so the test steers each through its input
    // and compares what the two print.
    CncSimProcess sim;
    ChildProcess client({"/usr/bin/python3", ClientScript, sim.address()});
    ASSERT_TRUE(client.says("open"))
        << "the python3-serial client could not open cnc-sim (is python3-serial installed?)";
    for (const char* note : {"set baud 38400", "set datasize 7", "set parity even", "set stopsize 2", "set flow hardware"})
        EXPECT_TRUE(sim.says(note)) << note;

    // On a timeout the returned text names the command, so the failed comparison shows which
    // question went unanswered.
    const auto ask = [&](const std::string& command, const std::string& answerStart) {
        client.send(command);
        return client.waitForLineStarting(answerStart).value_or("(no answer to " + command + ")");
    };
    EXPECT_EQ(ask("lines", "lines"), "lines cts=1 dsr=1");
    // Both lines off must be reported too.
    const std::pair<const char*, const char*> steps[] = {
        {"dsr off", "dsr 0"}, {"cts off", "cts 0"}, {"cts on", "cts 1"}, {"dsr on", "dsr 1"}};
    // The client is told to wait for the state, since the change reaches it over the network some
    // time after the command. The order passes through both lines off before they come back on.
    for (const auto& [command, state] : steps) {
        sim.send(command);
        EXPECT_EQ(ask(std::string("wait ") + state, state), state) << command;
    }

    // The same 24 bytes as RequestProgram, written in hex.
    EXPECT_EQ(ask("write 12 25 0d 4f 39 30 30 30 0d 4e 30 0d 76 31 0d 44 31 30 38 33 31 0d 25 14", "written"), "written");
    const std::string reply = ask("read 35", "read ");
    // Skips the 5 characters of "read " and turns each pair of hex digits into a byte: "12"
    // becomes DC2.
    std::string bytes;
    for (std::size_t i = 5; i + 1 < reply.size(); i += 2)
        bytes += static_cast<char>(std::stoi(reply.substr(i, 2), nullptr, 16));
    ExpectReplyLayout(bytes);
    EXPECT_EQ(StatusOf(bytes), 0xC0DE0001u);

    // 0xFF introduces telnet commands and has to be doubled on the wire. The log must show it
    // single again, and the send command below tests the other direction.
    EXPECT_EQ(ask("write 12 ff 00 ff 14", "written"), "written");
    EXPECT_TRUE(sim.says("rx <DC2><xFF><NUL><xFF><DC4>"));
    sim.send("send ff 41 ff");
    EXPECT_EQ(ask("read 3", "read "), "read ff41ff");

    EXPECT_EQ(ask("purge", "purged"), "purged");
    EXPECT_TRUE(sim.says("purge receive"));
    client.send("quit");
    EXPECT_TRUE(client.waitForExit());
    EXPECT_TRUE(sim.says("disconnected"));
}

}  // namespace
