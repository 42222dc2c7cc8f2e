/*
 * Runs a serial line reached over the network as a state machine on the event loop, so that no
 * call waits for the peer. start() leads through look-up, connecting, telnet negotiation and line
 * settings to Open, and its callback hears the outcome once, unless close() comes first. Pump
 * feeds received bytes to client_ and queues its answers in out_, Advance moves the phase on, and
 * Flush sends. After Open a loss goes to news_ and is thrown by later reads and writes. One timer
 * is the deadline of whichever step is under way.
 */
#include "LoopNetworkDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using telnet::ComPortClient;
using Answer = ComPortClient::Answer;

// With a 4096-byte buffer one wake takes at most 16 * 4096 = 65536 bytes, so a flooding line
// cannot keep the loop from the others.
constexpr std::size_t ReadsPerWake = 16;

std::string ErrorText(int code)
{
    return std::strerror(code);
}

bool WouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

}  // namespace

LoopNetworkDevice::LoopNetworkDevice(std::string address, EventLoop& loop, NameResolver& resolver,
                                     NetworkTimeouts timeouts)
    : address_(std::move(address)), loop_(loop), resolver_(resolver), timeouts_(timeouts), client_(address_)
{
}

LoopNetworkDevice::~LoopNetworkDevice()
{
    close();
}

void LoopNetworkDevice::start(const TComSettings& settings, Opened opened)
{
    // Drops an earlier attempt or open line without telling its callback. It also clears opened_
    // and news_, so opened_ is set after it and tellLineChanges() must follow start().
    close();
    settings_ = settings;
    opened_ = std::move(opened);
    phase_ = Phase::LookingUp;
    const auto target = ParseNetworkAddress(address_);
    if (!target) {
        // Told from the loop, as every other outcome.
        timer_ = loop_.At(EventLoop::Clock::now(), [this] {
            timer_ = 0;
            Fail("not a network serial address of the form rfc2217://host:port: " + address_, EINVAL);
        });
        return;
    }
    target_ = *target;
    // One deadline spans the look-up and all addresses tried, since ConnectNext does not renew it;
    // negotiation and settings then get timeouts_.answer each.
    Deadline(timeouts_.connect);
    // The number is kept so that close() can cancel an answer that would otherwise reach a closed
    // or destroyed object.
    lookup_ = resolver_.Look(target_.host, target_.port, [this](const ResolvedName& answer) { Resolved(answer); });
}

void LoopNetworkDevice::Resolved(const ResolvedName& answer)
{
    lookup_ = 0;
    if (answer.status == EAI_SYSTEM)
        return Fail("cannot look up " + target_.host + ": " + ErrorText(answer.systemError), answer.systemError);
    if (answer.status != 0)
        return Fail("unknown host " + target_.host + ": " + gai_strerror(answer.status), EHOSTUNREACH);
    candidates_ = answer;
    nextCandidate_ = 0;
    ConnectNext();
}

void LoopNetworkDevice::ConnectNext()
{
    // nextCandidate_ moves on before the attempt, so that when a connect fails later, Ready calls
    // this again and the next address is tried.
    while (nextCandidate_ < candidates_.addresses.size()) {
        const ResolvedName::Address& candidate = candidates_.addresses[nextCandidate_++];
        socket_ = ::socket(candidate.family, candidate.type | SOCK_NONBLOCK | SOCK_CLOEXEC, candidate.protocol);
        if (socket_ < 0) {
            lastConnectError_ = errno;
            continue;
        }
        const bool now = ::connect(socket_, reinterpret_cast<const sockaddr*>(&candidate.address), candidate.length) == 0;
        lastConnectError_ = errno;
        if (now || lastConnectError_ == EINPROGRESS) {
            try {
                loop_.Watch(socket_, EPOLLOUT, [this](std::uint32_t events) { Ready(events); });
            } catch (const std::runtime_error& error) {
                CloseSocket();
                return Fail(error.what(), EMFILE);
            }
            watched_ = EPOLLOUT;
            phase_ = Phase::Connecting;
            if (now)
                Connected();
            return;
        }
        ::close(socket_);
        socket_ = -1;
    }
    Fail("cannot connect to " + address_ + ": " + ErrorText(lastConnectError_), lastConnectError_);
}

void LoopNetworkDevice::Connected()
{
    const int on = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Set before Flush, which sends nothing while Connecting and would leave the greeting in out_.
    phase_ = Phase::Negotiating;
    Deadline(timeouts_.answer);
    QueueOut(ComPortClient::Greeting());
    Flush();
}

void LoopNetworkDevice::Ready(std::uint32_t events)
{
    if (phase_ == Phase::Connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error == 0)
            return Connected();
        lastConnectError_ = error;
        CloseSocket();
        return ConnectNext();
    }
    if (events & EPOLLOUT)
        Flush();
    Pump();
}

// Takes what the socket holds and acts on what it means.
void LoopNetworkDevice::Pump()
{
    char buffer[4096];
    for (std::size_t reads = 0; reads < ReadsPerWake && socket_ >= 0; ++reads) {
        const ssize_t n = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0)
            return Lose("connection to " + address_ + " closed by the server", ECONNRESET);
        if (n < 0) {
            if (WouldBlock(errno))
                break;
            return Lose("connection to " + address_ + " failed: " + ErrorText(errno), errno);
        }
        client_.Feed({buffer, static_cast<std::size_t>(n)});
        QueueOut(client_.TakeAnswers());
        // What the socket had fitted: no second call only to hear it is empty now.
        if (static_cast<std::size_t>(n) < sizeof buffer)
            break;
    }
    Advance();
    // Needed even with nothing queued: what was read may let heldData_ go out, and Flush brings
    // the watch up to date.
    Flush();
}

// What the bytes taken mean for the phase the line is in.
void LoopNetworkDevice::Advance()
{
    switch (phase_) {
    case Phase::Negotiating:
        if (client_.OptionAnswer() == Answer::Refused)
            return Fail(address_ + " refuses binary mode or serial port control", EPROTONOSUPPORT);
        if (client_.OptionAnswer() == Answer::Agreed) {
            phase_ = Phase::Setting;
            Deadline(timeouts_.answer);
            QueueOut(client_.SettingsRequest(settings_));
            Advance();
        }
        return;
    case Phase::Setting:
        if (client_.SettingsAnswer() == Answer::Refused)
            return Fail(address_ + " refuses a line setting", EINVAL);
        // A server that sends no line state leaves both lines off once the time is up.
        if (client_.SettingsAnswer() == Answer::Agreed && client_.ModemStateKnown())
            Succeed();
        return;
    case Phase::Open:
        if (timer_ != 0 && !client_.PurgePending()) {
            loop_.Cancel(timer_);
            timer_ = 0;
        }
        if (client_.Lines() != toldLines_) {
            toldLines_ = client_.Lines();
            if (news_)
                news_(toldLines_, false);
        }
        return;
    default:
        return;
    }
}

void LoopNetworkDevice::Flush()
{
    if (socket_ < 0 || phase_ == Phase::Connecting)
        return;
    // Data waits in heldData_, apart from out_, so that telnet answers and commands still go out
    // while MayTransmit() says no.
    if (phase_ == Phase::Open && client_.MayTransmit()) {
        out_ += heldData_;
        heldData_.clear();
    }
    while (!out_.empty()) {
        // A send may take only part; the rest stays for the next EPOLLOUT. MSG_NOSIGNAL gives an
        // error where SIGPIPE would by default end the process.
        const ssize_t n = ::send(socket_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && WouldBlock(errno))
            break;
        if (n <= 0)
            return Lose("sending to " + address_ + " failed: " + ErrorText(errno), errno);
        out_.erase(0, static_cast<std::size_t>(n));
    }
    UpdateWatch();
}

// Output waiting wants the socket's room; input is watched unless a poller takes it (see the
// header), so that a fleet's replies cost no wake-up of the loop each.
void LoopNetworkDevice::UpdateWatch()
{
    // With DSR off the loop watches input again, so that its return is noticed even if polling has
    // stopped.
    const bool polled = phase_ == Phase::Open && polled_ && client_.Lines().dsr;
    const std::uint32_t wanted = (polled ? 0u : EPOLLIN) | (out_.empty() ? 0u : EPOLLOUT);
    if (wanted != watched_)
        loop_.ChangeWatch(socket_, wanted);
    watched_ = wanted;
}

void LoopNetworkDevice::QueueOut(const std::string& bytes)
{
    // A server that keeps asking and never reads would make what waits for it grow without end.
    if (out_.size() + heldData_.size() + bytes.size() > QueueLimit)
        return Lose(address_ + " takes none of what is sent to it", ENOBUFS);
    out_ += bytes;
}

void LoopNetworkDevice::Deadline(std::chrono::milliseconds after)
{
    loop_.Cancel(timer_);
    timer_ = loop_.At(EventLoop::Clock::now() + after, [this] { TimeUp(); });
}

void LoopNetworkDevice::TimeUp()
{
    timer_ = 0;
    switch (phase_) {
    case Phase::LookingUp:
        return Fail("no answer in time looking up " + target_.host, ETIMEDOUT);
    case Phase::Connecting:
        return Fail("cannot connect to " + address_ + ": " + ErrorText(ETIMEDOUT), ETIMEDOUT);
    case Phase::Negotiating:
        return Fail("no serial port control answer from " + address_, ETIMEDOUT);
    case Phase::Setting:
        if (client_.SettingsAnswer() == Answer::Agreed)
            return Succeed();
        return Fail("no answer to the line settings from " + address_, ETIMEDOUT);
    case Phase::Open:
        return Lose("no answer to a purge from " + address_, ETIMEDOUT);
    default:
        return;
    }
}

void LoopNetworkDevice::Succeed()
{
    // Left running, the settings' deadline would have TimeUp take it for an unanswered purge and
    // lose the open line.
    loop_.Cancel(timer_);
    timer_ = 0;
    phase_ = Phase::Open;
    toldLines_ = client_.Lines();
    // Taken out of opened_ first, as the callback may close or restart the device, which changes
    // opened_ while it runs.
    const Opened opened = std::move(opened_);
    opened_ = nullptr;
    if (opened)
        opened(nullptr);
}

void LoopNetworkDevice::Fail(const std::string& what, int code)
{
    const Opened opened = std::move(opened_);
    close();
    if (opened)
        opened(std::make_exception_ptr(SerialDeviceError(what, code)));
}

void LoopNetworkDevice::Lose(const std::string& what, int code)
{
    if (phase_ != Phase::Open)
        return Fail(what, code);
    loop_.Cancel(timer_);
    timer_ = 0;
    CloseSocket();
    // Lost, not Closed: the reason is kept, so that RequireOpen throws the same failure on each
    // call until close() or start().
    phase_ = Phase::Lost;
    lostWhat_ = what;
    lostCode_ = code;
    if (news_)
        news_({}, true);
}

// Opens nothing: start() must have succeeded before, and the settings passed here are not used.
void LoopNetworkDevice::open(const TComSettings&)
{
    RequireOpen();
}

void LoopNetworkDevice::close() noexcept
{
    if (lookup_ != 0)
        resolver_.Cancel(lookup_);
    lookup_ = 0;
    loop_.Cancel(timer_);
    timer_ = 0;
    CloseSocket();
    phase_ = Phase::Closed;
    opened_ = nullptr;
    news_ = nullptr;
    client_ = ComPortClient(address_);
    out_.clear();
    heldData_.clear();
    candidates_ = {};
}

void LoopNetworkDevice::CloseSocket() noexcept
{
    if (socket_ < 0)
        return;
    // Unwatched while the descriptor is still open: once closed, its number could already belong
    // to another file.
    loop_.Unwatch(socket_);
    ::close(socket_);
    socket_ = -1;
    watched_ = 0;
    polled_ = false;
}

void LoopNetworkDevice::RequireOpen() const
{
    if (phase_ == Phase::Lost)
        throw SerialDeviceError(lostWhat_, lostCode_, true);
    if (phase_ != Phase::Open)
        throw SerialDeviceError("the network serial line is not open", EBADF);
}

// Queues instead of waiting, so the time limit goes unused and the full size is returned though
// bytes may still be held. A full queue loses the line, and the second RequireOpen throws that.
std::size_t LoopNetworkDevice::write(const char* data, std::size_t size, Clock::time_point)
{
    RequireOpen();
    const std::string wire = telnet::EscapeData({data, size});
    if (out_.size() + heldData_.size() + wire.size() > QueueLimit)
        Lose(address_ + " takes none of what is sent to it", ENOBUFS);
    else
        heldData_ += wire;
    Flush();
    RequireOpen();
    return size;
}

std::size_t LoopNetworkDevice::bytesWaiting()
{
    RequireOpen();
    // From here on the loop does not wake for input while DSR is on, so the caller must go on
    // polling.
    polled_ = true;
    Pump();
    RequireOpen();
    return client_.Input().size();
}

std::size_t LoopNetworkDevice::read(char* buffer, std::size_t size)
{
    RequireOpen();
    // Gives only what Pump has already taken in: with 10 bytes there and a size of 4 it returns 4
    // and leaves 6; with none it returns 0.
    std::string& input = client_.Input();
    const std::size_t count = std::min(size, input.size());
    std::copy_n(input.begin(), count, buffer);
    input.erase(0, count);
    client_.InputTaken();
    return count;
}

void LoopNetworkDevice::purgeInput()
{
    Purge(telnet::PurgeReceive);
}

void LoopNetworkDevice::purgeOutput()
{
    RequireOpen();
    // Only data still held back can be withdrawn; out_ stays, for it may hold commands, or the
    // rest of one half sent.
    heldData_.clear();
    Purge(telnet::PurgeTransmit);
}

// Returns at once; the confirmation is awaited on the loop, within the answer time.
void LoopNetworkDevice::Purge(telnet::PurgeCode code)
{
    RequireOpen();
    QueueOut(client_.PurgeRequest(code));
    Flush();
    RequireOpen();
    Deadline(timeouts_.answer);
}

ModemLines LoopNetworkDevice::modemLines()
{
    return phase_ == Phase::Open ? client_.Lines() : ModemLines{};
}

// Returns at once with the present lines; changes are told through news_ instead.
ModemLines LoopNetworkDevice::waitForLineChange(ModemLines, std::chrono::milliseconds)
{
    return modemLines();
}

bool LoopNetworkDevice::tellLineChanges(LineNews news)
{
    // The lines as they stood at opening are not told, only later changes and a loss.
    news_ = std::move(news);
    return true;
}
