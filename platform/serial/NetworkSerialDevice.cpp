#include "NetworkSerialDevice.h"

#include "HostPort.h"
#include "Transport.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace telnet;
using Clock = SerialDevice::Clock;

// Longest single wait on the socket, so that news the watcher thread took from it meanwhile
// (a line change, a resume) is seen soon even when no further byte arrives.
constexpr auto WaitSlice = std::chrono::milliseconds(20);
constexpr std::size_t ReadsPerPump = 16;


std::chrono::milliseconds Remaining(Clock::time_point deadline)
{
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
}

std::string ErrorText(int code)
{
    return std::strerror(code);
}

// The result of a name look-up, shared between the open that waits for it and the thread that
// makes it.
struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int status = 0;
    int systemError = 0;
    addrinfo* addresses = nullptr;
    ~Lookup()
    {
        if (addresses)
            freeaddrinfo(addresses);
    }
};

// Every name look-up runs on a thread of its own so that an open keeps its time limit. The
// system's resolver cannot be interrupted, so the thread is detached: one that outlives its open
// ends by itself once the resolver answers, the answer going with the last hold on the look-up,
// or is left behind at exit, which it never holds up.
std::shared_ptr<Lookup> StartLookup(const NetworkSerialDevice::NameLookup& lookUp, const NetworkAddress& address)
{
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, lookUp, host = address.host, port = std::to_string(address.port)] {
        addrinfo* found = nullptr;
        const int status = lookUp(host, port, &found);
        const int systemError = errno;
        std::lock_guard guard(lookup->mutex);
        lookup->status = status;
        lookup->systemError = systemError;
        lookup->addresses = found;
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();
    return lookup;
}

// Connects one non-blocking socket; returns it, or -1 with the reason in error.
int ConnectOne(const addrinfo& candidate, Clock::time_point deadline, int& error)
{
    const int fd = ::socket(candidate.ai_family, candidate.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            candidate.ai_protocol);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (::connect(fd, candidate.ai_addr, candidate.ai_addrlen) == 0)
        return fd;
    error = errno;
    if (error == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(Remaining(deadline).count()));
        socklen_t length = sizeof error;
        if (ready == 0)
            error = ETIMEDOUT;
        else if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (ready > 0 && error == 0)
            return fd;
    }
    ::close(fd);
    return -1;
}

}  // namespace

std::optional<NetworkAddress> ParseNetworkAddress(const std::string& address)
{
    if (TransportOf(address) != Transport::Rfc2217)
        return std::nullopt;
    try {
        HostPort read = ParseHostPort(std::string_view(address).substr(KindOf(Transport::Rfc2217).Scheme.size()));
        return NetworkAddress{std::move(read.Host), read.Port};
    } catch (const EHostPort&) {
        return std::nullopt;
    }
}

int NetworkSerialDevice::SystemNameLookup(const std::string& host, const std::string& port, addrinfo** found)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    return ::getaddrinfo(host.c_str(), port.c_str(), &hints, found);
}

NetworkSerialDevice::NetworkSerialDevice(std::string address, NetworkTimeouts timeouts, NameLookup lookup)
    : address_(std::move(address)), timeouts_(timeouts), lookup_(std::move(lookup)),
      wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

NetworkSerialDevice::~NetworkSerialDevice()
{
    closeSocket();
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void NetworkSerialDevice::open(const TComSettings& settings)
{
    const auto address = ParseNetworkAddress(address_);
    if (!address)
        throw SerialDeviceError("not a network serial address of the form " +
                                    std::string(KindOf(Transport::Rfc2217).Form) + ": " + address_,
                                EINVAL);
    if (wakeFd_ < 0)
        throw SerialDeviceError(std::string("eventfd: ") + ErrorText(errno), errno);
    Lock lock(mutex_);
    resetSession();
    eventfd_t unused = 0;
    ::eventfd_read(wakeFd_, &unused);  // an interrupt of the last period is over
    try {
        connectTo(*address, Clock::now() + timeouts_.connect);
        negotiate(lock, settings);
    } catch (const SerialDeviceError& error) {
        resetSession();
        // Nothing was open, so nothing is lost: a plain failure to open.
        throw SerialDeviceError(error.what(), error.code());
    } catch (...) {
        resetSession();
        throw;
    }
}

void NetworkSerialDevice::connectTo(const NetworkAddress& address, Clock::time_point deadline)
{
    const auto lookup = StartLookup(lookup_, address);
    std::unique_lock wait(lookup->mutex);
    if (!lookup->done.wait_until(wait, deadline, [&] { return lookup->finished; }))
        throw SerialDeviceError("no answer in time looking up " + address.host, ETIMEDOUT);
    if (lookup->status == EAI_SYSTEM)
        throw SerialDeviceError("cannot look up " + address.host + ": " + ErrorText(lookup->systemError),
                                lookup->systemError);
    if (lookup->status != 0)
        throw SerialDeviceError("unknown host " + address.host + ": " + gai_strerror(lookup->status), EHOSTUNREACH);

    int error = ETIMEDOUT;
    for (const addrinfo* candidate = lookup->addresses; candidate; candidate = candidate->ai_next) {
        const int fd = ConnectOne(*candidate, deadline, error);
        if (fd >= 0) {
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            session_.socket = fd;
            return;
        }
    }
    throw SerialDeviceError("cannot connect to " + address_ + ": " + ErrorText(error), error);
}

void NetworkSerialDevice::negotiate(Lock& lock, const TComSettings& settings)
{
    using Answer = ComPortClient::Answer;
    ComPortClient& client = session_.client;
    auto deadline = Clock::now() + timeouts_.answer;
    sendControl(lock, ComPortClient::Greeting(), deadline);
    waitFor(lock, [&] { return client.OptionAnswer() != Answer::Pending; }, deadline);
    if (client.OptionAnswer() == Answer::Refused)
        throw SerialDeviceError(address_ + " refuses binary mode or serial port control", EPROTONOSUPPORT);
    if (client.OptionAnswer() != Answer::Agreed)
        throw SerialDeviceError("no serial port control answer from " + address_, ETIMEDOUT);

    deadline = Clock::now() + timeouts_.answer;
    sendControl(lock, client.SettingsRequest(settings), deadline);
    // The line state is the server's latest notification; a server that sends none leaves both
    // lines off, which keeps the link from sending anything it would gate on them.
    waitFor(lock, [&] {
        return client.SettingsAnswer() == Answer::Refused ||
               (client.SettingsAnswer() == Answer::Agreed && client.ModemStateKnown());
    }, deadline);
    if (client.SettingsAnswer() == Answer::Refused)
        throw SerialDeviceError(address_ + " refuses a line setting", EINVAL);
    if (client.SettingsAnswer() != Answer::Agreed)
        throw SerialDeviceError("no answer to the line settings from " + address_, ETIMEDOUT);
}

void NetworkSerialDevice::close() noexcept
{
    Lock lock(mutex_);
    resetSession();
}

void NetworkSerialDevice::resetSession() noexcept
{
    closeSocket();
    session_ = Session{};
    session_.client = ComPortClient(address_);
}

void NetworkSerialDevice::closeSocket() noexcept
{
    if (session_.socket >= 0)
        ::close(session_.socket);
    session_.socket = -1;
}

std::size_t NetworkSerialDevice::write(const char* data, std::size_t size, Clock::time_point deadline)
{
    Lock lock(mutex_);
    requireOpen();
    pump(lock);
    sendControl(lock, {}, Clock::now() + timeouts_.answer);
    Session& s = session_;
    const std::string wire = EscapeData({data, size});
    std::size_t sent = 0, counted = 0, written = 0;
    s.writing = true;
    for (;;) {
        while (counted < sent) {
            const bool doubled = static_cast<std::uint8_t>(wire[counted]) == IAC;
            if (doubled && counted + 1 == sent)
                break;
            counted += doubled ? 2 : 1;
            ++written;
        }
        if (sent == wire.size())
            break;
        // Half of a doubled 0xFF on the wire would turn the next byte into a command: finish it
        // whatever the flow control and the deadline say.
        const bool midPair = counted < sent;
        const bool canSend = midPair || s.client.MayTransmit();
        if (canSend) {
            const ssize_t n = ::send(s.socket, wire.data() + sent, wire.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                loseConnection("sending to " + address_ + " failed: " + ErrorText(errno), errno);
        }
        const auto limit = midPair ? deadline + timeouts_.answer : deadline;
        if (Clock::now() >= limit) {
            if (midPair)
                loseConnection("sending to " + address_ + " stalled", ETIMEDOUT);
            break;
        }
        waitForSocket(lock, limit, canSend ? POLLOUT : 0);
        pump(lock);
    }
    s.writing = false;
    sendControl(lock, {}, Clock::now() + timeouts_.answer);
    return written;
}

std::size_t NetworkSerialDevice::bytesWaiting()
{
    Lock lock(mutex_);
    requireOpen();
    pump(lock);
    return session_.client.Input().size();
}

std::size_t NetworkSerialDevice::read(char* buffer, std::size_t size)
{
    Lock lock(mutex_);
    requireOpen();
    if (session_.lost)
        throwLost();
    std::string& input = session_.client.Input();
    const std::size_t count = std::min(size, input.size());
    std::copy_n(input.begin(), count, buffer);
    input.erase(0, count);
    session_.client.InputTaken();
    return count;
}

void NetworkSerialDevice::purgeInput()
{
    purge(PurgeReceive);
}

void NetworkSerialDevice::purgeOutput()
{
    purge(PurgeTransmit);
}

void NetworkSerialDevice::purge(PurgeCode code)
{
    Lock lock(mutex_);
    requireOpen();
    pump(lock);
    ComPortClient& client = session_.client;
    const auto deadline = Clock::now() + timeouts_.answer;
    sendControl(lock, client.PurgeRequest(code), deadline);
    if (!waitFor(lock, [&] { return !client.PurgePending(); }, deadline))
        throw SerialDeviceError("no answer to a purge from " + address_, ETIMEDOUT);
}

ModemLines NetworkSerialDevice::modemLines()
{
    Lock lock(mutex_);
    if (session_.socket < 0)
        return {};
    pump(lock);
    return session_.client.Lines();
}

ModemLines NetworkSerialDevice::waitForLineChange(ModemLines seen, std::chrono::milliseconds limit)
{
    // Line-state notifications come on the socket, so sleeping on it (and on the interrupt) is
    // waiting for a change: a quiet link costs nothing. Data that arrives meanwhile is taken off
    // the socket here too, as any call does. A notification that another thread's call takes
    // off the socket rings wakeFd_ instead; it is emptied before each look, which sees whatever
    // rang it until then.
    const auto deadline = Clock::now() + limit;
    Lock lock(mutex_);
    for (;;) {
        if (session_.socket < 0)
            return {};
        eventfd_t unused = 0;
        ::eventfd_read(wakeFd_, &unused);
        pump(lock);
        const ModemLines present = session_.client.Lines();
        if (present != seen || session_.waitInterrupted || Clock::now() >= deadline)
            return present;
        pollfd waiting[] = {{session_.socket, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        lock.unlock();
        ::poll(waiting, 2, static_cast<int>(Remaining(deadline).count()));
        lock.lock();
    }
}

void NetworkSerialDevice::interruptWait() noexcept
{
    Lock lock(mutex_);
    session_.waitInterrupted = true;
    ::eventfd_write(wakeFd_, 1);
}

NetworkSerialDevice::QueueSizes NetworkSerialDevice::queueSizes() const
{
    Lock lock(mutex_);
    return {session_.client.Input().size(), session_.controlOut.size(), session_.client.ReceivedDropped()};
}

void NetworkSerialDevice::requireOpen() const
{
    if (session_.socket < 0)
        throw SerialDeviceError("the network serial line is not open", EBADF);
}

void NetworkSerialDevice::pump(Lock&)
{
    Session& s = session_;
    if (s.lost)
        throwLost();
    const ModemLines before = s.client.Lines();
    char buffer[4096];
    for (std::size_t reads = 0; reads < ReadsPerPump; ++reads) {
        const ssize_t n = ::recv(s.socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0)
            loseConnection("connection to " + address_ + " closed by the server", ECONNRESET);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            loseConnection("connection to " + address_ + " failed: " + ErrorText(errno), errno);
        }
        s.client.Feed({buffer, static_cast<std::size_t>(n)});
        queueControl(s.client.TakeAnswers());
    }
    // A waiting watcher learns of a change that this call took off the socket.
    if (s.client.Lines() != before)
        ::eventfd_write(wakeFd_, 1);
    if (!s.writing)
        flushControl();
}

void NetworkSerialDevice::queueControl(const std::string& bytes)
{
    // A server that keeps asking and never reads the answers would make them pile up without end.
    if (session_.controlOut.size() + bytes.size() > QueueLimit)
        loseConnection(address_ + " takes none of what is sent to it", ENOBUFS);
    session_.controlOut += bytes;
}

void NetworkSerialDevice::flushControl()
{
    Session& s = session_;
    while (!s.controlOut.empty()) {
        const ssize_t n = ::send(s.socket, s.controlOut.data(), s.controlOut.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                loseConnection("sending to " + address_ + " failed: " + ErrorText(errno), errno);
            return;
        }
        s.controlOut.erase(0, static_cast<std::size_t>(n));
    }
}

void NetworkSerialDevice::sendControl(Lock& lock, const std::string& bytes, Clock::time_point deadline)
{
    Session& s = session_;
    queueControl(bytes);
    for (;;) {
        flushControl();
        if (s.controlOut.empty())
            return;
        if (Clock::now() >= deadline)
            loseConnection("sending to " + address_ + " stalled", ETIMEDOUT);
        waitForSocket(lock, deadline, POLLOUT);
        pump(lock);
    }
}

template <class Done>
bool NetworkSerialDevice::waitFor(Lock& lock, Done done, Clock::time_point deadline)
{
    for (;;) {
        pump(lock);
        if (done())
            return true;
        if (Clock::now() >= deadline)
            return false;
        waitForSocket(lock, deadline, 0);
    }
}

void NetworkSerialDevice::waitForSocket(Lock& lock, Clock::time_point deadline, short events)
{
    pollfd waiting{session_.socket, static_cast<short>(POLLIN | events), 0};
    const auto timeout = std::min<std::chrono::milliseconds>(Remaining(deadline), WaitSlice);
    lock.unlock();
    ::poll(&waiting, 1, static_cast<int>(timeout.count()));
    lock.lock();
}

void NetworkSerialDevice::throwLost() const
{
    throw SerialDeviceError(session_.lostWhat, session_.lostCode, true);
}

void NetworkSerialDevice::loseConnection(const std::string& what, int code)
{
    session_.lost = true;
    session_.lostCode = code;
    session_.lostWhat = what;
    throwLost();
}
