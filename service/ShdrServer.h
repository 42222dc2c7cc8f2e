#pragma once
// One controller's MTConnect adapter: a listening socket an agent connects to, sent the
// controller's whole current state at once and then each change (ShdrAdapter.h), its "* PING"
// answered. Driven by the service's event loop, non-blocking throughout, so that no client holds
// up the links or the other clients: a client beyond the limit is closed at once, one whose
// unsent output grows past its bound (it does not read) is dropped, and so is one that sends a
// line longer than the bound, hangs up or fails. Anything else a client sends is ignored.

#include "EventLoop.h"
#include "LinkRecording.h"
#include "ShdrAdapter.h"
#include "StateHistory.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct ShdrServerLimits {
    std::size_t Clients = 4;
    std::size_t OutputBytes = 64 * 1024;  // unsent output a client may hold
    std::size_t LineBytes = 1024;         // a line a client sends, without its end
};

// A sink of the controller's recording: each state change is published.
class ShdrServer : public RecordingSink {
public:
    using Log = std::function<void(const std::string& line)>;

    // Listens on bindAddress (a numeric IPv4 or IPv6 address) and port (0: any free one, see
    // Port()). Throws std::runtime_error naming the address, the port and the system's reason.
    // machine: the controller's name, for the log and the state before its first change.
    ShdrServer(EventLoop& loop, const std::string& bindAddress, std::uint16_t port, std::string machine, Log log,
               ShdrServerLimits limits = {});
    ~ShdrServer() override;
    ShdrServer(const ShdrServer&) = delete;
    ShdrServer& operator=(const ShdrServer&) = delete;

    // The controller's new state: kept for clients to come, sent to those connected.
    void Publish(const StateChange& change);
    void StateChanged(const StateChange& change) override { Publish(change); }

    std::uint16_t Port() const { return port_; }
    std::size_t ClientCount() const { return clients_.size(); }

private:
    struct Client {
        Client(int fd, std::size_t lineBytes) : Fd(fd), Input(lineBytes) {}
        int Fd;
        ShdrClientLines Input;
        std::string Output;
        bool WaitingToWrite = false;
    };

    void Accept();
    void PauseAccepting(int error);
    void Serve(int fd, std::uint32_t events);
    // Each returns false when the client was dropped.
    bool Read(Client& client);
    bool Send(Client& client, std::string_view text);
    bool Flush(Client& client);
    void Drop(int fd, const std::string& why);
    Client* Find(int fd);

    EventLoop& loop_;
    std::string machine_;
    Log log_;
    ShdrServerLimits limits_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    StateChange current_;
    std::vector<std::unique_ptr<Client>> clients_;
    EventLoop::TimerId resumeTimer_ = 0;
    std::string pausedReason_;  // why accepting is paused, told once; empty while it works
};
