#include "PosixSerialDevice.h"

// termios2 and BOTHER (any baud rate) come from the kernel's own header, which clashes with the C
// library's <termios.h>: this file uses the kernel's names only (TCGETS2, TCSETS2, TCFLSH).
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

// The C library names the thread of a timer's signal only so (the field has no public name in
// older versions).
#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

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
constexpr tcflag_t framingFlags = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;
constexpr tcflag_t checkedControlFlags = framingFlags | CRTSCTS;

// The slave side of a Unix 98 pseudo-terminal (/dev/pts/N) is a character device with one of
// these major numbers.
constexpr unsigned pseudoTerminalMajors[] = {136, 143};  // first and last

// A UART still frames bytes correctly when the rates differ by less than this.
constexpr double baudTolerance = 0.03;

// How often the drain of the output queue is looked at: the driver offers no wait with a time-out.
constexpr auto drainPollInterval = 2ms;

// How often the lines are looked at on a device that cannot wait for their change.
constexpr auto linePollInterval = 15ms;
// How often interruptWait() signals a thread in the kernel's wait until it has left it.
constexpr auto wakeRepeat = 1ms;

bool IsLoss(int code)
{
    return code == EIO || code == ENXIO || code == ENODEV;
}

// A pseudo-terminal and other devices without modem lines answer the modem ioctls so.
bool HasNoModemLines(int code)
{
    return code == ENOTTY || code == EINVAL;
}

tcflag_t ControlFlags(const TComSettings& settings)
{
    const int dataBits = DataBitCount(settings.DataBits);
    const TComFlowControl& flow = settings.FlowControl;
    // One and a half stop bits exist only with five data bits.
    if (settings.StopBits == sbOne5StopBits && dataBits != 5)
        throw SerialDeviceError("unsupported stop bits", EINVAL);
    // The terminal interface has no DSR output flow, DTR handshake or RTS toggling.
    if (flow.OutDSRFlow || flow.ControlDTR == dtrHandshake || flow.ControlRTS == rtsToggle)
        throw SerialDeviceError("unsupported flow control", EINVAL);

    // HUPCL: the driver drops DTR and RTS at the last close, also when the program dies with the
    // port open, so the controller sees the link go.
    tcflag_t flags = CLOCAL | CREAD | HUPCL | BOTHER | (BOTHER << IBSHIFT) | characterSizes[dataBits - 5];
    if (settings.StopBits != sbOneStopBit)
        flags |= CSTOPB;
    for (const ParityFlags& entry : parityFlags)
        if (entry.parity == settings.Parity.Bits)
            flags |= entry.flags;
    // Output held while CTS is off and RTS raised while we can take input: one flag for both.
    if (flow.OutCTSFlow || flow.ControlRTS == rtsHandshake)
        flags |= CRTSCTS;
    return flags;
}

bool RateMatches(speed_t actual, std::uint32_t wanted)
{
    const double difference = std::abs(static_cast<double>(actual) - static_cast<double>(wanted));
    return difference <= baudTolerance * static_cast<double>(wanted);
}

bool IsPseudoTerminal(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode))
        return false;
    const unsigned number = major(status.st_rdev);
    return number >= pseudoTerminalMajors[0] && number <= pseudoTerminalMajors[1];
}

// TIOCMIWAIT has no time-out, and nothing done to the descriptor from another thread, closing
// it included, wakes it; a signal does. So the waiting thread takes a signal whose handler does
// nothing (installed without SA_RESTART, so that the wait ends with EINTR): from a timer at the
// wait's limit, and from interruptWait(). The program uses no real-time signals of its own.
int WakeSignal()
{
    return SIGRTMIN + 3;
}

void InstallWakeHandler()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        ::sigaction(WakeSignal(), &action, nullptr);
    });
}

// A timer that sends the wake signal to the calling thread once, after limit.
class WakeTimer {
public:
    explicit WakeTimer(std::chrono::milliseconds limit)
    {
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = WakeSignal();
        event.sigev_notify_thread_id = ::gettid();
        if (::timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0)
            throw SerialDeviceError(std::string("timer_create: ") + std::strerror(errno), errno);
        // A zero time would disarm the timer and leave the wait without a limit.
        const auto after = std::max(limit, 1ms);
        itimerspec at{};
        at.it_value.tv_sec = static_cast<time_t>(after.count() / 1000);
        at.it_value.tv_nsec = static_cast<long>(after.count() % 1000) * 1000000L;
        ::timer_settime(timer_, 0, &at, nullptr);
    }
    ~WakeTimer() { ::timer_delete(timer_); }
    WakeTimer(const WakeTimer&) = delete;
    WakeTimer& operator=(const WakeTimer&) = delete;

private:
    timer_t timer_{};
};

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

void PosixSerialDevice::open(const TComSettings& settings)
{
    kernelWaitMissing_ = false;
    {
        std::lock_guard lock(waitMutex_);
        waitInterrupted_ = false;
    }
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

void PosixSerialDevice::configure(const TComSettings& settings)
{
    const std::uint32_t bitsPerSecond = BitsPerSecond(settings);
    const TComFlowControl& flow = settings.FlowControl;
    termios2 wanted{};
    wanted.c_cflag = ControlFlags(settings);
    if (flow.XonXoffOut)
        wanted.c_iflag |= IXON;
    if (flow.XonXoffIn)
        wanted.c_iflag |= IXOFF;
    wanted.c_ispeed = bitsPerSecond;
    wanted.c_ospeed = bitsPerSecond;
    wanted.c_cc[VMIN] = 0;
    wanted.c_cc[VTIME] = 0;
    if (::ioctl(fd_, TCSETS2, &wanted) < 0)
        fail("TCSETS2", errno);

    // The driver takes what it can and says nothing; reading back shows what it refused. A
    // pseudo-terminal has no wire and so no framing: it keeps 8 data bits without parity whatever
    // it is told and passes every byte unchanged, so its framing is not checked, and a virtual
    // null-modem link opens with the settings of the real line.
    const tcflag_t checked = IsPseudoTerminal(fd_) ? checkedControlFlags & ~framingFlags : checkedControlFlags;
    termios2 actual{};
    if (::ioctl(fd_, TCGETS2, &actual) < 0)
        fail("TCGETS2", errno);
    if ((actual.c_cflag & checked) != (wanted.c_cflag & checked) || !RateMatches(actual.c_ospeed, bitsPerSecond))
        fail("line settings refused", EINVAL);

    if (flow.ControlDTR != dtrHandshake)
        setModemLine(TIOCM_DTR, flow.ControlDTR == dtrEnable);
    if (flow.ControlRTS == rtsEnable || flow.ControlRTS == rtsDisable)
        setModemLine(TIOCM_RTS, flow.ControlRTS == rtsEnable);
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

ModemLines PosixSerialDevice::waitForLineChange(ModemLines seen, std::chrono::milliseconds limit)
{
    if (!kernelWaitMissing_)
        if (const std::optional<ModemLines> lines = waitInKernel(seen, limit))
            return *lines;
    if (const ModemLines now = modemLines(); now != seen || waitInterrupted())
        return now;
    std::unique_lock lock(waitMutex_);
    waitWake_.wait_for(lock, std::min<std::chrono::milliseconds>(limit, linePollInterval),
                       [&] { return waitInterrupted_; });
    lock.unlock();
    return modemLines();
}

std::optional<ModemLines> PosixSerialDevice::waitInKernel(ModemLines seen, std::chrono::milliseconds limit)
{
    // The kernel's wait starts from the line state at its call, so a change between our look at
    // the lines and that call would sleep until the limit. Everything the wait needs is set up
    // first and the look is the last thing before the call, so nothing but the call itself
    // stands between the two.
    InstallWakeHandler();
    const WakeTimer timer(limit);
    waiter_ = ::pthread_self();
    inKernelWait_ = true;
    struct LeaveWait {
        std::atomic<bool>& inKernelWait;
        ~LeaveWait() { inKernelWait = false; }
    } leave{inKernelWait_};
    if (waitInterrupted())
        return modemLines();
    if (const ModemLines now = modemLines(); now != seen)
        return now;
    if (::ioctl(fd_, TIOCMIWAIT, TIOCM_CTS | TIOCM_DSR) == 0 || errno == EINTR)
        return modemLines();
    const int code = errno;
    if (!HasNoModemLines(code))
        fail("TIOCMIWAIT", code);
    kernelWaitMissing_ = true;
    return std::nullopt;
}

bool PosixSerialDevice::waitInterrupted()
{
    std::lock_guard lock(waitMutex_);
    return waitInterrupted_;
}

void PosixSerialDevice::interruptWait() noexcept
{
    {
        std::lock_guard lock(waitMutex_);
        waitInterrupted_ = true;
    }
    waitWake_.notify_all();
    // A signal that lands just before the thread enters the kernel's wait is lost: repeat it
    // until the thread has left.
    while (inKernelWait_) {
        ::pthread_kill(waiter_.load(), WakeSignal());
        std::this_thread::sleep_for(wakeRepeat);
    }
}
