#include "PosixSerialDevice.h"

// termios2 and BOTHER (any baud rate) come from the kernel's own header, which clashes with the C
// library's <termios.h>: this file uses the kernel's names only (TCGETS2, TCSETS2, TCFLSH).
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr tcflag_t characterSizes[] = {CS5, CS6, CS7, CS8};  // 5 to 8 data bits

struct ParityFlags {
    TParityBits parity;
    tcflag_t flags;
};

constexpr ParityFlags parityFlags[] = {
    {prNone, 0},
    {prOdd, PARENB | PARODD},
    {prEven, PARENB},
    {prMark, PARENB | CMSPAR | PARODD},
    {prSpace, PARENB | CMSPAR},
};

// The control flags the device must keep as asked; a device that changes one refuses that setting.
constexpr tcflag_t checkedControlFlags = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS;

// A UART still frames bytes correctly when the rates differ by less than this.
constexpr double baudTolerance = 0.03;

// How often the drain of the output queue is looked at: the driver offers no wait with a time-out.
constexpr auto drainPollInterval = 2ms;

bool IsLoss(int code)
{
    return code == EIO || code == ENXIO || code == ENODEV;
}

// A pseudo-terminal and other devices without modem lines answer the modem ioctls so.
bool HasNoModemLines(int code)
{
    return code == ENOTTY || code == EINVAL;
}

tcflag_t ControlFlags(const SerialSettings& settings)
{
    if (settings.dataBits < 5 || settings.dataBits > 8)
        throw SerialDeviceError("unsupported data bits", EINVAL);
    // One and a half stop bits exist only with five data bits.
    if (settings.stopBits == sbOne5StopBits && settings.dataBits != 5)
        throw SerialDeviceError("unsupported stop bits", EINVAL);
    // The terminal interface has no DSR output flow, DTR handshake or RTS toggling.
    if (settings.outDsrFlow || settings.dtr == dtrHandshake || settings.rts == rtsToggle)
        throw SerialDeviceError("unsupported flow control", EINVAL);

    tcflag_t flags = CLOCAL | CREAD | BOTHER | (BOTHER << IBSHIFT) | characterSizes[settings.dataBits - 5];
    if (settings.stopBits != sbOneStopBit)
        flags |= CSTOPB;
    for (const ParityFlags& entry : parityFlags)
        if (entry.parity == settings.parity)
            flags |= entry.flags;
    // Output held while CTS is off and RTS raised while we can take input: one flag for both.
    if (settings.outCtsFlow || settings.rts == rtsHandshake)
        flags |= CRTSCTS;
    return flags;
}

bool RateMatches(speed_t actual, std::uint32_t wanted)
{
    const double difference = std::abs(static_cast<double>(actual) - static_cast<double>(wanted));
    return difference <= baudTolerance * static_cast<double>(wanted);
}

}  // namespace

PosixSerialDevice::PosixSerialDevice(std::string path) : path_(std::move(path)) {}

PosixSerialDevice::~PosixSerialDevice()
{
    close();
}

void PosixSerialDevice::fail(const char* what, int code) const
{
    throw SerialDeviceError(path_ + ": " + what + ": " + std::strerror(code), code, IsLoss(code));
}

void PosixSerialDevice::open(const SerialSettings& settings)
{
    fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        fail("open", errno);
    // TIOCEXCL keeps other programs out (all but privileged ones); the lock keeps out those and
    // anyone else who asks for it first.
    if (::ioctl(fd_, TIOCEXCL) < 0)
        fail("TIOCEXCL", errno);
    if (::flock(fd_, LOCK_EX | LOCK_NB) < 0)
        fail("flock", errno == EWOULDBLOCK ? EBUSY : errno);
    configure(settings);
}

void PosixSerialDevice::configure(const SerialSettings& settings)
{
    termios2 wanted{};
    wanted.c_cflag = ControlFlags(settings);
    if (settings.xonXoffOut)
        wanted.c_iflag |= IXON;
    if (settings.xonXoffIn)
        wanted.c_iflag |= IXOFF;
    wanted.c_ispeed = settings.baudRate;
    wanted.c_ospeed = settings.baudRate;
    wanted.c_cc[VMIN] = 0;
    wanted.c_cc[VTIME] = 0;
    if (::ioctl(fd_, TCSETS2, &wanted) < 0)
        fail("TCSETS2", errno);

    // The driver takes what it can and says nothing; reading back shows what it refused.
    termios2 actual{};
    if (::ioctl(fd_, TCGETS2, &actual) < 0)
        fail("TCGETS2", errno);
    if ((actual.c_cflag & checkedControlFlags) != (wanted.c_cflag & checkedControlFlags) ||
        !RateMatches(actual.c_ospeed, settings.baudRate))
        fail("line settings refused", EINVAL);

    if (settings.dtr != dtrHandshake)
        setModemLine(TIOCM_DTR, settings.dtr == dtrEnable);
    if (settings.rts == rtsEnable || settings.rts == rtsDisable)
        setModemLine(TIOCM_RTS, settings.rts == rtsEnable);
}

void PosixSerialDevice::setModemLine(int line, bool on)
{
    if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line) < 0 && !HasNoModemLines(errno))
        fail("TIOCMSET", errno);
}

void PosixSerialDevice::close() noexcept
{
    if (fd_ < 0)
        return;
    ::close(fd_);  // also releases the lock and, with the last user, the exclusive mode
    fd_ = -1;
}

std::size_t PosixSerialDevice::write(const char* data, std::size_t size, Clock::time_point deadline)
{
    std::size_t written = 0;
    while (written < size) {
        const ssize_t count = ::write(fd_, data + written, size - written);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno != EAGAIN)
            fail("write", errno);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms)
            break;
        pollfd writable{fd_, POLLOUT, 0};
        if (::poll(&writable, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
            fail("poll", errno);
    }

    // Written to the driver is not yet sent: wait for the queue to drain, within the same time.
    std::size_t queued = outputQueued();
    while (queued > 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::min<Clock::duration>(drainPollInterval, deadline - Clock::now()));
        queued = outputQueued();
    }
    if (queued > 0)
        purgeOutput();
    return written - std::min(written, queued);
}

std::size_t PosixSerialDevice::outputQueued()
{
    int count = 0;
    if (::ioctl(fd_, TIOCOUTQ, &count) < 0)
        fail("TIOCOUTQ", errno);
    return static_cast<std::size_t>(count);
}

std::size_t PosixSerialDevice::bytesWaiting()
{
    int count = 0;
    if (::ioctl(fd_, FIONREAD, &count) < 0)
        fail("FIONREAD", errno);
    return static_cast<std::size_t>(count);
}

std::size_t PosixSerialDevice::read(char* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t count = ::read(fd_, buffer, size);
        if (count >= 0)
            return static_cast<std::size_t>(count);
        if (errno == EAGAIN)
            return 0;
        if (errno != EINTR)
            fail("read", errno);
    }
}

void PosixSerialDevice::purgeInput()
{
    if (::ioctl(fd_, TCFLSH, TCIFLUSH) < 0)
        fail("TCFLSH", errno);
}

void PosixSerialDevice::purgeOutput()
{
    if (::ioctl(fd_, TCFLSH, TCOFLUSH) < 0)
        fail("TCFLSH", errno);
}

ModemLines PosixSerialDevice::modemLines()
{
    int lines = 0;
    if (::ioctl(fd_, TIOCMGET, &lines) < 0) {
        if (HasNoModemLines(errno))
            return {};
        fail("TIOCMGET", errno);
    }
    return {(lines & TIOCM_CTS) != 0, (lines & TIOCM_DSR) != 0};
}
