/*
 * Serves one TCP client at a time and passes bytes between it and the controller through a
 * ComPortServer session, which separates the program's data from what is to be answered to the
 * client directly. In each round of the event loop watch() adds two poll entries, client then
 * listener, and handle() reads them in that order. Bytes for the linked client go through queue()
 * into outbox_ and out with flush(). Either call may close the client, so after it client_ can be
 * -1 and session_ null; the two are set and cleared together.
 */
#include "ServerTransport.h"

#include "Controller.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cncsim {

namespace {

// What a refused client reads before its connection closes, so a person trying by hand
// learns why.
constexpr std::string_view RefusalMessage = "cnc-sim: busy, another client is linked\r\n";

// Asks the socket, since with port "0" the system has picked the number; "?" stays when
// getsockname() fails.
std::string BoundPort(int fd)
{
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    char port[16] = "?";
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
        getnameinfo(reinterpret_cast<sockaddr*>(&bound), length, nullptr, 0, port, sizeof port, NI_NUMERICSERV);
    return port;
}

}  // namespace

ServerTransport::ServerTransport(const std::string& host, const std::string& port, SecondClient secondClient,
                                 std::uint8_t lines, Log& log)
    : log_(log), secondClient_(secondClient), lines_(lines), host_(host)
{
    const std::string where = host + ":" + port;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (const int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &found))
        throw std::runtime_error("cannot use " + where + ": " + gai_strerror(status));
    // Owns the list from here on, so the throw below frees it too.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
    listener_ = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, found->ai_protocol);
    // Lets a restarted simulator bind its port while old connections on it are still in TIME_WAIT.
    const int on = 1;
    if (listener_ < 0 || ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(listener_, found->ai_addr, found->ai_addrlen) != 0 || ::listen(listener_, 4) != 0) {
        // Taken before close(), which may change errno.
        const std::string reason = std::strerror(errno);
        if (listener_ >= 0)
            ::close(listener_);
        throw std::runtime_error("cannot listen on " + where + ": " + reason);
    }
    port_ = BoundPort(listener_);
}

ServerTransport::~ServerTransport()
{
    // With no reason given, nothing is logged.
    closeClient(nullptr);
    ::close(listener_);
}

void ServerTransport::watch(std::vector<pollfd>& fds)
{
    // Without a client the descriptor is -1, which poll() skips, so the listener stays at fds[1].
    // POLLOUT is asked for only while bytes wait; otherwise a writable socket would wake the loop
    // at once every time.
    fds.push_back({client_, static_cast<short>(POLLIN | (outbox_.empty() ? 0 : POLLOUT)), 0});
    fds.push_back({listener_, POLLIN, 0});
}

void ServerTransport::handle(const pollfd* fds, Controller& controller, Clock::time_point now)
{
    // The linked client first: one that has just hung up leaves room for the next.
    if (client_ >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
        readClient(controller, now);
    if (fds[1].revents & POLLIN)
        accept(controller);
    // Sends what this round has queued, the greeting of a new client included.
    flush();
}

void ServerTransport::sendData(std::string_view data)
{
    if (client_ < 0)
        return;
    queue(ComPortServer::dataToClient(data));
    flush();
}

void ServerTransport::setLines(std::uint8_t lines)
{
    // Kept without a client too: the next session starts from these lines.
    lines_ = lines;
    if (!session_)
        return;
    ComPortServer::Output out;
    session_->setLines(lines, out);
    queue(out.toClient);
    flush();
}

void ServerTransport::flowControl(bool suspend)
{
    if (client_ < 0)
        return;
    queue(ComPortServer::flowControl(suspend));
    flush();
}

bool ServerTransport::answerPurges(bool answer)
{
    answerPurges_ = answer;
    if (session_)
        session_->answerPurges(answer);
    return true;
}

void ServerTransport::drop()
{
    if (client_ < 0)
        return;
    // A reset rather than an orderly close, as when a cable or a server dies.
    const linger hard{1, 0};
    ::setsockopt(client_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    closeClient("dropped");
}

void ServerTransport::accept(Controller& controller)
{
    // The listener does not block, so a client that has gone since poll() gives an error here and
    // not a wait.
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    if (client_ >= 0) {
        if (secondClient_ == SecondClient::Refuse) {
            // Best effort: the refused client may already be gone, and the log says it anyway.
            [[maybe_unused]] const ssize_t written = ::write(fd, RefusalMessage.data(), RefusalMessage.size());
            ::close(fd);
            log_.say("refused a second client: one is linked (--replace-client lets a new one replace it)");
            return;
        }
        closeClient("replaced");
    }
    // Short replies go out at once instead of being held back to be joined with later ones.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    client_ = fd;
    session_ = std::make_unique<ComPortServer>(lines_);
    session_->answerPurges(answerPurges_);
    controller.newConnection();
    log_.say("connected");
    queue(session_->greeting());
}

void ServerTransport::readClient(Controller& controller, Clock::time_point now)
{
    char buffer[4096];
    const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // 0 is the client's orderly close, a negative result a broken connection.
    if (n <= 0) {
        closeClient("disconnected");
        return;
    }
    ComPortServer::Output out;
    session_->receive({buffer, static_cast<std::size_t>(n)}, out);
    for (const auto& note : out.notes)
        log_.traffic(note, now);
    // This may drop the client and reset session_, so nothing below uses session_; the second
    // queue() then does nothing.
    queue(out.toClient);
    if (!out.data.empty())
        queue(ComPortServer::dataToClient(controller.fromProgram(out.data, now)));
}

void ServerTransport::queue(std::string_view bytes)
{
    // With 1048000 bytes waiting, 576 more still fit and 577 cost the client its connection.
    if (client_ >= 0 && !outbox_.add(bytes))
        closeClient("dropped the client: it reads nothing (1 MiB waiting)");
}

void ServerTransport::flush()
{
    // A client that merely takes no more for now keeps its connection and its waiting bytes; false
    // means the descriptor has failed.
    if (client_ >= 0 && !outbox_.flush(client_))
        closeClient("disconnected");
}

void ServerTransport::closeClient(const char* why)
{
    if (client_ < 0)
        return;
    ::close(client_);
    client_ = -1;
    session_.reset();
    // Bytes left for this client must not reach the next one.
    outbox_.clear();
    if (why)
        log_.say(why);
}

}  // namespace cncsim
