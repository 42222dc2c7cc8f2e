/*
 * Listens on a TCP port and sends lines of text about one or several feeds to the clients
 * connected there. Accept takes a client in and greets it; after that, what a feed is told is
 * stamped, turned into lines and passed through Broadcast, Send and Flush to the socket, the
 * unsent rest waiting in the client's Output. Input runs from the event loop through Serve to
 * Read, which sends the answers and moves the heartbeat deadline. Drop destroys the client, so
 * code that holds a reference must let go of it once Read, Send or Flush returns false.
 */
#include "ShdrServer.h"

#include "MachineStateTracker.h"
#include "ShdrAdapter.h"
#include "ValueText.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr auto AcceptPause = std::chrono::seconds(1);

// With these errors the connection still waits in the listener's queue, so Accept has to pause;
// after other errors it simply waits for the next wake-up.
bool OutOfResources(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// The socket address of a numeric address and port; throws when the address is not one.
sockaddr_storage SocketAddress(const std::string& address, std::uint16_t port, socklen_t& length)
{
    // Both pointers view the same zeroed storage, which is large enough for either family. The
    // length handed back is that of the family found, and bind needs it together with the storage.
    sockaddr_storage storage{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
    } else {
        throw std::runtime_error("\"" + address + "\" is not a numeric IPv4 or IPv6 address");
    }
    return storage;
}

// Port 0 lets the system choose, so the real port is read back from the bound socket. It is kept
// in network byte order: on a little-endian machine port 8000 (1F40 hex) would read as 16415 (401F
// hex) without ntohs.
std::uint16_t BoundPort(int fd)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
    return storage.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

// Returns a non-blocking listening descriptor that the caller must close, or throws with nothing
// left open. The chain of conditions stops at the first call that fails, so errno belongs to that
// call.
int Listen(const std::string& address, std::uint16_t port)
{
    socklen_t length = 0;
    const sockaddr_storage where = SocketAddress(address, port, length);
    const int fd = ::socket(where.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int yes = 1;
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) < 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&where), length) < 0 || ::listen(fd, 8) < 0) {
        // Taken before close and the string building below, which may change errno.
        const std::string reason = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        std::string message = "cannot listen on ";
        message += address;
        message += " port ";
        message += std::to_string(port);
        message += ": ";
        message += reason;
        throw std::runtime_error(message);
    }
    return fd;
}

StateChange NoLinkYet(const std::string& machine, std::int64_t nowUtcMs)
{
    const MachineStateDefinition& noLink = BuiltInState(NoLinkState);
    return {machine, nowUtcMs, noLink.Name, noLink.Category, 0, noLink.Colour};
}

} // namespace

ShdrClocks ShdrClocks::System()
{
    return {[] { return UtcMs(std::chrono::system_clock::now()); }, [] { return EventLoop::Clock::now(); }};
}

// The listener has to be open before its port can be read; the members are declared in that order.
// The first heartbeat check finds no clients and serves to start the timer that repeats it.
ShdrServer::ShdrServer(EventLoop& loop, const std::string& bindAddress, std::uint16_t port, std::string adapterVersion,
                       Log log, ShdrServerLimits limits, ShdrClocks clocks)
    : loop_(loop),
      adapterVersion_(std::move(adapterVersion)),
      log_(std::move(log)),
      limits_(limits),
      clocks_(std::move(clocks)),
      listener_(Listen(bindAddress, port)),
      port_(BoundPort(listener_))
{
    // When a constructor throws, the destructor does not run, so the listener has to be closed
    // here.
    try {
        loop_.Watch(listener_, EPOLLIN, [this](std::uint32_t) { Accept(); });
    } catch (...) {
        ::close(listener_);
        throw;
    }
    CheckHeartbeats();
}

// The descriptors and timers are taken out of the loop because their callbacks hold this object.
// Clients are closed directly instead of through Drop, which would erase from the list being
// walked.
ShdrServer::~ShdrServer()
{
    for (const auto& client : clients_) {
        loop_.Unwatch(client->Fd);
        ::close(client->Fd);
    }
    loop_.Cancel(resumeTimer_);
    loop_.Cancel(heartbeatTimer_);
    loop_.Unwatch(listener_);
    ::close(listener_);
}

// Clients already connected were greeted without this feed, so they are sent its current state
// now; later ones get it in their greeting.
void ShdrServer::Join(ShdrFeed& feed)
{
    feeds_.push_back(&feed);
    Broadcast(feed.Current(Stamp(clocks_.WallUtcMs())));
}

void ShdrServer::Leave(ShdrFeed& feed)
{
    std::erase(feeds_, &feed);
}

// One clock for the whole port: with the newest stamp at 1000, a wanted 990 becomes 1000, and a
// wanted 1005 is kept and becomes the newest. Asking for a stamp moves the clock even when no line
// follows.
std::int64_t ShdrServer::Stamp(std::int64_t wantedUtcMs)
{
    newestStamp_ = std::max(newestStamp_, wantedUtcMs);
    return newestStamp_;
}

void ShdrServer::Broadcast(const std::string& lines)
{
    // Sending may drop a client: go by descriptor, not by position.
    std::vector<int> fds;
    for (const auto& client : clients_)
        fds.push_back(client->Fd);
    for (const int fd : fds)
        if (Client* client = Find(fd))
            Send(*client, lines);
}

// "* device" and "* uuid" name the one device of a port; on a port of several, the keys do.
std::string ShdrServer::Greeting()
{
    const bool alone = feeds_.size() == 1;
    std::string lines = ShdrHeader(adapterVersion_, alone ? feeds_.front()->Names().Device : "",
                                   alone ? feeds_.front()->Names().Uuid : "");
    const std::int64_t stamp = Stamp(clocks_.WallUtcMs());
    for (const ShdrFeed* feed : feeds_)
        lines += feed->Current(stamp);
    return lines;
}

// Takes one connection per call; as the loop is level-triggered, further ones waiting in the queue
// wake it again.
void ShdrServer::Accept()
{
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        if (OutOfResources(errno))
            PauseAccepting(errno);
        return;  // otherwise gone again before it was taken: the next wake-up tries again
    }
    pausedReason_.clear();
    if (clients_.size() >= limits_.Clients) {
        Refuse(fd);
        return;
    }
    clients_.push_back(std::make_unique<Client>(fd, limits_.LineBytes, adapterVersion_));
    clients_.back()->HeartbeatDue = clocks_.Steady() + 2 * ShdrHeartbeat;
    // The callback keeps the descriptor, not the client, which may be dropped later. The watch
    // must be in place before the greeting is sent, since Flush may change it and Drop removes it.
    loop_.Watch(fd, EPOLLIN, [this, fd](std::uint32_t events) { Serve(fd, events); });
    Send(*clients_.back(), Greeting());
}

// Told once while the port stays full, however often clients knock.
void ShdrServer::Refuse(int fd)
{
    ::close(fd);
    if (!full_)
        Tell("all " + std::to_string(limits_.Clients) + " places taken; refusing clients until one is free");
    full_ = true;
}

// The waiting connection stays in the queue and the listener stays readable: without a pause
// the level-triggered loop would spin on it until a descriptor is free.
void ShdrServer::PauseAccepting(int error)
{
    const std::string reason = std::strerror(error);
    // The same reason is told once in a row; a successful accept clears it, so a later shortage is
    // told again.
    if (reason != pausedReason_)
        Tell("cannot take a client (" + reason + "), trying again each second");
    pausedReason_ = reason;
    loop_.ChangeWatch(listener_, 0);
    resumeTimer_ = loop_.At(EventLoop::Clock::now() + AcceptPause, [this] {
        // The timer has run, so the destructor must not be left with its old id.
        resumeTimer_ = 0;
        loop_.ChangeWatch(listener_, EPOLLIN);
    });
}

// Runs again after each check interval. The silent clients are gathered first because Drop erases
// from the list.
void ShdrServer::CheckHeartbeats()
{
    const auto now = clocks_.Steady();
    std::vector<int> silent;
    for (const auto& client : clients_)
        if (now >= client->HeartbeatDue)
            silent.push_back(client->Fd);
    for (const int fd : silent)
        Drop(fd, "sent no heartbeat for " + std::to_string(2 * ShdrHeartbeat.count() / 1000) + " s");
    heartbeatTimer_ = loop_.At(EventLoop::Clock::now() + limits_.HeartbeatCheck, [this] { CheckHeartbeats(); });
}

// The client is looked up anew for each event, and an event for one already dropped ends here.
void ShdrServer::Serve(int fd, std::uint32_t events)
{
    Client* client = Find(fd);
    if (!client)
        return;
    // A failed Flush has destroyed the client, so it must not be read from afterwards.
    if ((events & EPOLLOUT) && !Flush(*client))
        return;
    // Hang-ups and errors are read as well: recv then reports the end or the error, and Read drops
    // the client with that reason.
    if (events & (EPOLLIN | EPOLLHUP | EPOLLERR))
        Read(*client);
}

// Reads until the socket has nothing more, answering after each piece of up to 4096 bytes.
bool ShdrServer::Read(Client& client)
{
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::recv(client.Fd, buffer, sizeof buffer, 0);
        if (count == 0) {
            Drop(client.Fd, "hung up");
            return false;
        }
        if (count < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return true;
            if (errno == EINTR)
                continue;
            Drop(client.Fd, std::strerror(errno));
            return false;
        }
        const auto answers = client.Input.Take({buffer, static_cast<std::size_t>(count)});
        if (!answers) {
            Drop(client.Fd, "sent a line longer than " + std::to_string(limits_.LineBytes) + " bytes");
            return false;
        }
        // The deadline moves when the count of pings has changed, so other input does not keep a
        // client connected.
        if (client.Input.Pings() != client.Pings) {
            client.Pings = client.Input.Pings();
            client.HeartbeatDue = clocks_.Steady() + 2 * ShdrHeartbeat;
        }
        if (!answers->empty() && !Send(client, *answers))
            return false;
    }
}

bool ShdrServer::Send(Client& client, std::string_view text)
{
    client.Output.append(text);
    // Counts the text still waiting plus the new text, before sending is tried. With the default
    // bound, 65536 bytes are still kept and 65537 drop the client.
    if (client.Output.size() > limits_.OutputBytes) {
        Drop(client.Fd, "does not read what it is sent");
        return false;
    }
    return Flush(client);
}

bool ShdrServer::Flush(Client& client)
{
    while (!client.Output.empty()) {
        // Without MSG_NOSIGNAL, writing to a connection the other side has closed would raise
        // SIGPIPE, which by default ends the process. A send may take part of the text; the rest
        // stays in Output.
        const ssize_t count = ::send(client.Fd, client.Output.data(), client.Output.size(), MSG_NOSIGNAL);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            Drop(client.Fd, std::strerror(errno));
            return false;
        }
        client.Output.erase(0, static_cast<std::size_t>(count));
    }
    const bool waiting = !client.Output.empty();
    // Writability is watched just while text waits: an idle socket is nearly always writable, and
    // the level-triggered loop would wake for it without end.
    if (waiting != client.WaitingToWrite) {
        client.WaitingToWrite = waiting;
        loop_.ChangeWatch(client.Fd, waiting ? EPOLLIN | EPOLLOUT : EPOLLIN);
    }
    return true;
}

// Unwatches before closing, because the system may give the number to the next connection. A place
// is free again, so the next refusal is told anew.
void ShdrServer::Drop(int fd, const std::string& why)
{
    loop_.Unwatch(fd);
    ::close(fd);
    std::erase_if(clients_, [fd](const auto& client) { return client->Fd == fd; });
    full_ = false;
    Tell("a client dropped: " + why);
}

ShdrServer::Client* ShdrServer::Find(int fd)
{
    const auto found = std::ranges::find(clients_, fd, [](const auto& client) { return client->Fd; });
    return found == clients_.end() ? nullptr : found->get();
}

void ShdrServer::Tell(const std::string& what) const
{
    log_("mtconnect port " + std::to_string(port_) + ": " + what);
}

// The names are moved into the member first and the observations read them from there, so the
// member order matters. Join comes last because it asks this feed for its current state.
ShdrFeed::ShdrFeed(ShdrServer& server, const std::string& machine, ShdrDeviceNames names, bool countsParts)
    : server_(server),
      names_(std::move(names)),
      observations_(names_.Device, NoLinkYet(machine, server.clocks_.WallUtcMs()), countsParts)
{
    server_.Join(*this);
}

ShdrFeed::~ShdrFeed()
{
    server_.Leave(*this);
}

void ShdrFeed::StateChanged(const StateChange& change)
{
    server_.Broadcast(observations_.StateChanged(change, server_.Stamp(change.TimeUtcMs)));
}

// Sends nothing when the observations give no line for the word.
void ShdrFeed::StatusDecoded(std::uint32_t word, std::int64_t decodedUtcMs)
{
    if (const auto line = observations_.StatusDecoded(word, server_.Stamp(decodedUtcMs)))
        server_.Broadcast(*line);
}

void ShdrFeed::PartCounted(const CountedPart& part)
{
    if (const auto line = observations_.PartCounted(server_.Stamp(part.TimeUtcMs)))
        server_.Broadcast(*line);
}
