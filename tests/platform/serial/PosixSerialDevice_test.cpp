/*
 * Runs serial ports against pseudo-terminals, where the test plays the machine at the far end of
 * the line. Most tests set up a port on the terminal side with an event log attached, open it,
 * move bytes from either end and compare what arrives and what was logged. Input turns up some
 * time after it is sent, so they wait for the queue to reach the expected count before they read.
 * One test uses the device without the port to check its write deadline, and the last one checks
 * how port names turn into addresses.
 */
#include "ComPort.h"
#include "QtApplicationTest.h"
#include "ErrorOf.h"
#include "LineEventLog.h"
#include "MainThread.h"
#include "PosixSerialDevice.h"
#include "PortMap.h"
#include "PseudoTerminal.h"
#include "TempFolder.h"

#include <QCoreApplication>
#include <gmock/gmock.h>
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace {

// A port on the terminal side at 28800 baud, 8-N-1.
struct PortOnPseudoTerminal {
    explicit PortOnPseudoTerminal(const PseudoTerminal& pty)
    {
        port.Port = pty.terminal();  // an absolute path stands for itself
        // With brCustom the rate comes from CustomBaudRate, so the two belong together.
        port.BaudRate = brCustom;
        port.CustomBaudRate = 28800;
        port.Parity.Bits = prNone;
        port.DataBits = dbEight;
        port.StopBits = sbOneStopBit;
        // Attached before anyone calls Open, so the events of opening are in the log too.
        log.attach(port);
    }

    // Must stay ahead of the port: members are built in the order of declaration, and the port's
    // initialiser already uses the folder's path.
    TempFolder folder;
    TComPort port{SystemDeviceOpener(folder.path()), QtMainThreadPost()};
    LineEventLog log;
};

TEST(PosixSerialDevice, CarriesBytesBothWaysRawAt28800Baud)
{
    PseudoTerminal pty;
    PortOnPseudoTerminal line(pty);
    line.port.Open();
    ASSERT_TRUE(line.port.Connected());
    // No modem lines on a pseudo-terminal: both off, and the data path still works.
    EXPECT_THAT(line.log.events, ElementsAre("CTS off", "DSR off"));

    // The length is given because the text holds a zero byte, where a string made from the bare
    // literal would end. Carriage returns, the line feed and control bytes are in it because a
    // terminal that is not in raw mode would translate or act on some of them.
    const std::string program("\x12%\rO9000\r\x00\xff\n\x14", 13);
    line.port.WriteStr(program);
    EXPECT_EQ(pty.receive(program.size()), program);

    const std::string reply("\x12 H\r\n\x00\xff\x14", 9);
    pty.send(reply);
    // A read does not wait for more, so all bytes have to be queued before it is called.
    ASSERT_TRUE(WaitFor([&] { return line.port.InputCount() == static_cast<int>(reply.size()); }));
    std::string read(reply.size(), '\0');
    EXPECT_EQ(line.port.Read(read.data(), static_cast<int>(read.size())), static_cast<int>(reply.size()));
    EXPECT_EQ(read, reply);
    EXPECT_EQ(line.port.InputCount(), 0);
    EXPECT_EQ(line.port.Read(read.data(), 1), 0) << "a read returns at once with what is queued";

    pty.send("stale");
    ASSERT_TRUE(WaitFor([&] { return line.port.InputCount() == 5; }));
    // The first flag covers the input side: the five queued bytes are dropped without being read.
    line.port.ClearBuffer(true, false);
    EXPECT_EQ(line.port.InputCount(), 0);

    line.port.Close();
    EXPECT_FALSE(line.port.Connected());
}

TEST(PosixSerialDevice, RefusedOpensStayClosed)
{
    PseudoTerminal pty;
    // A second port on the same terminal, there to keep it busy for the other one.
    PortOnPseudoTerminal holder(pty);
    PortOnPseudoTerminal line(pty);

    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* message;
    };
    // The cases build on each other and must run in this order. The second opens the holder, and
    // the third closes it again so that "busy" cannot hide the refused flow control, which stays
    // set from then on. The codes are the system's own error numbers: 2 for no such file, 16 for
    // busy, 22 for an invalid argument.
    const Case cases[] = {
        {"missing device", [&] { line.port.Port = line.folder.file("ttyNone"); },
         "Unable to open com port (win error code: 2)"},
        {"busy device", [&] { holder.port.Open(); }, "Unable to open com port (win error code: 16)"},
        {"flow control no terminal has",
         [&] {
             holder.port.Close();
             line.port.FlowControl.ControlRTS = rtsToggle;
         },
         "Unable to open com port (win error code: 22)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the first case, which pointed the port at a missing file; the later cases need
        // the real terminal.
        line.port.Port = pty.terminal();
        c.arrange();
        EXPECT_EQ(MessageOf<EComPort>([&] { line.port.Open(); }), c.message);
        EXPECT_FALSE(line.port.Connected());
        // The log is not cleared between cases, so this also shows that no earlier refusal left an
        // event behind.
        EXPECT_TRUE(line.log.events.empty());
    }
}

// A pseudo-terminal has no framing on a wire: a virtual null-modem link opens with the settings of
// a real line and passes every byte unchanged. The terminal is set to hang up on close, so a real
// line's DTR and RTS drop at the last close even when the program dies.
TEST(PosixSerialDevice, APseudoTerminalOpensWithAnyFramingAndHangsUpOnClose)
{
    struct Case {
        TDataBits dataBits;
        TParityBits parity;
        TStopBits stopBits;
    };
    const Case cases[] = {
        {dbSeven, prEven, sbTwoStopBits},  // the program's own settings
        {dbFive, prOdd, sbOne5StopBits},
        {dbSix, prMark, sbOneStopBit},
        {dbEight, prSpace, sbTwoStopBits},
    };
    // All 256 values, so a port that masked bytes to its data bits would be caught: with five data
    // bits, 0xFF would come through as 0x1F.
    std::string everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte += static_cast<char>(b);
    for (const Case& c : cases) {
        SCOPED_TRACE(DataBitCount(c.dataBits));
        PseudoTerminal pty;
        // Opened ahead of the port (which then keeps others out), to read the terminal's settings.
        const int observer = ::open(pty.terminal().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(observer, 0);
        PortOnPseudoTerminal line(pty);
        line.port.DataBits = c.dataBits;
        line.port.Parity.Bits = c.parity;
        line.port.StopBits = c.stopBits;
        line.port.Open();
        ASSERT_TRUE(line.port.Connected());

        // Settings belong to the terminal and not to one descriptor, so the observer sees what the
        // port has set through its own.
        termios settings{};
        ASSERT_EQ(::tcgetattr(observer, &settings), 0);
        EXPECT_NE(settings.c_cflag & HUPCL, 0u);
        ::close(observer);

        line.port.WriteStr(everyByte);
        EXPECT_EQ(pty.receive(everyByte.size()), everyByte);
        pty.send(everyByte);
        // Waits for the complete set, because the single read below takes only what is queued.
        ASSERT_TRUE(WaitFor([&] { return line.port.InputCount() == static_cast<int>(everyByte.size()); }));
        std::string read(everyByte.size(), '\0');
        line.port.Read(read.data(), static_cast<int>(read.size()));
        EXPECT_EQ(read, everyByte);
        line.port.Close();
    }
}

TEST(PosixSerialDevice, AHungUpTerminalIsALostDevice)
{
    PseudoTerminal pty;
    PortOnPseudoTerminal line(pty);
    line.port.Open();
    pty.hangUp();

    // Nobody calls Close here; the port has to notice the loss and disconnect by itself.
    ASSERT_TRUE(WaitFor([&] { return !line.port.Connected(); }));
    // The first pair comes from opening, the second from the loss, although neither line was ever
    // on.
    EXPECT_THAT(line.log.events, ElementsAre("CTS off", "DSR off", "CTS off", "DSR off"));
}

TEST(PosixSerialDevice, AWriteThatCannotFinishReturnsAtItsDeadlineWithWhatWentOut)
{
    PseudoTerminal pty;  // nobody reads the master side, so the terminal's queue fills up
    PosixSerialDevice device(pty.terminal());
    device.open(TComSettings{});

    // One MiB, 1048576 bytes, far more than the terminal's queue takes while nobody reads.
    const std::string bytes(1 << 20, 'x');
    // The deadline is a point in time on the device's own clock, not a duration.
    const std::size_t written = device.write(bytes.data(), bytes.size(), SerialDevice::Clock::now() + 100ms);
    // Something must have gone out, but not everything. The far end then has to yield exactly that
    // many bytes, since a caller can tell only from the count where the rest begins.
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, bytes.size());
    EXPECT_EQ(pty.receive(written).size(), written);
    EXPECT_FALSE(pty.hasMore()) << "more went out than the count says";
}

TEST(ResolvePortAddress, MapsPortNamesThroughPortsIniOrToTheDefaultDevice)
{
    TempFolder folder;
    folder.writeFile("Config/Ports.ini",
                     "[Ports]\n"
                     "COM3=/dev/ttyUSB0\n"
                     "COM5 = /dev/serial/by-id/usb-Adapter_1234-if00-port0\n"
                     "COM7=rfc2217://127.0.0.1:4001\n");
    TempFolder withoutFile;

    struct Case {
        // A reference, so a case points at one of the two folders above instead of holding its
        // own.
        const TempFolder& folder;
        const char* port;
        const char* address;
    };
    // COM4 has no line in the file, so it falls back to the default, whose number is one lower:
    // /dev/ttyS3. The letters of COM match in any case. COM1234567890 has the right form but a
    // number far beyond the mapped ports, and comes back unchanged.
    const Case cases[] = {
        {folder, "COM3", "/dev/ttyUSB0"},
        {folder, "com3", "/dev/ttyUSB0"},
        {folder, "COM5", "/dev/serial/by-id/usb-Adapter_1234-if00-port0"},
        {folder, "COM7", "rfc2217://127.0.0.1:4001"},
        {folder, "COM4", "/dev/ttyS3"},
        {withoutFile, "COM1", "/dev/ttyS0"},
        {withoutFile, "COM12", "/dev/ttyS11"},
        {withoutFile, "cOm2", "/dev/ttyS1"},
        {withoutFile, "COM", "COM"},  // names of neither kind come back as they are
        {withoutFile, "COMX", "COMX"},
        {withoutFile, "CO1", "CO1"},
        {withoutFile, "COM1234567890", "COM1234567890"},
        {withoutFile, "/dev/pts/7", "/dev/pts/7"},
        {folder, "/dev/ttyACM0", "/dev/ttyACM0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolvePortAddress(c.folder.path(), c.port), c.address) << c.port;
}

}  // namespace
