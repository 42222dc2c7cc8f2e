#pragma once
// The MTConnect adapters of the service: a port an agent connects to (ShdrServer), fed by one
// controller, or by several whose keys name their devices ("Lathe:avail"), each through the
// sink of its recording (ShdrFeed). A client is sent, at connection, the protocol's header and
// every feed's current state stamped with the time of sending, then each change as it comes,
// and its "* PING" is answered.
//
// Stamps on a port never go back: each line is stamped no earlier than the newest line sent
// before it, so an agent that connects anew never sees its sequence run backwards in time.
//
// Driven by the service's event loop, non-blocking throughout, so that no client holds up the
// links or the other clients: a client beyond the limit is closed at once (told in the log once
// while the port is full), one whose unsent output grows past its bound (it does not read) is
// dropped, and so is one that sends a line longer than the bound, hangs up or fails. A client
// that has not pinged for twice the heartbeat the pong announces (ShdrHeartbeat, 20 s; counted
// from its connection until its first ping) is dropped too, so that clients gone quiet cannot
// hold every place and lock the agent out. Anything else a client sends is ignored.

#include "EventLoop.h"
#include "LinkRecording.h"
#include "ShdrAdapter.h"
#include "StateHistory.h"

#include <chrono>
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
    // How often the clients are looked over for a heartbeat missed.
    std::chrono::milliseconds HeartbeatCheck{1000};
};

// Where a port takes its times: stamps from the wall clock, heartbeats from the monotonic one.
struct ShdrClocks {
    std::function<std::int64_t()> WallUtcMs;
    std::function<EventLoop::Clock::time_point()> Steady;
    static ShdrClocks System();
};

class ShdrFeed;

class ShdrServer {
public:
    using Log = std::function<void(const std::string& line)>;

    // Listens on bindAddress (a numeric IPv4 or IPv6 address) and port (0: any free one, see
    // Port()). Throws std::runtime_error naming the address, the port and the system's reason.
    // adapterVersion: what "* adapterVersion" tells.
    ShdrServer(EventLoop& loop, const std::string& bindAddress, std::uint16_t port, std::string adapterVersion, Log log,
               ShdrServerLimits limits = {}, ShdrClocks clocks = ShdrClocks::System());
    ~ShdrServer();
    ShdrServer(const ShdrServer&) = delete;
    ShdrServer& operator=(const ShdrServer&) = delete;

    std::uint16_t Port() const { return port_; }
    std::size_t ClientCount() const { return clients_.size(); }
    std::size_t FeedCount() const { return feeds_.size(); }

private:
    friend class ShdrFeed;

    struct Client {
        Client(int fd, std::size_t lineBytes, const std::string& adapterVersion) : Fd(fd), Input(lineBytes, adapterVersion) {}
        int Fd;
        ShdrClientLines Input;
        std::string Output;
        bool WaitingToWrite = false;
        std::size_t Pings = 0;  // the pings counted towards the deadline
        EventLoop::Clock::time_point HeartbeatDue;
    };

    // A feed's lines are sent to every client from its joining to its leaving.
    void Join(ShdrFeed& feed);
    void Leave(ShdrFeed& feed);
    // The stamp for a line of wantedUtcMs: never before one already sent.
    std::int64_t Stamp(std::int64_t wantedUtcMs);
    void Broadcast(const std::string& lines);
    // The header and every feed's state, stamped now.
    std::string Greeting();

    void Accept();
    void Refuse(int fd);
    void PauseAccepting(int error);
    void CheckHeartbeats();
    void Serve(int fd, std::uint32_t events);
    // Each returns false when the client was dropped.
    bool Read(Client& client);
    bool Send(Client& client, std::string_view text);
    bool Flush(Client& client);
    void Drop(int fd, const std::string& why);
    Client* Find(int fd);
    void Tell(const std::string& what) const;

    EventLoop& loop_;
    std::string adapterVersion_;
    Log log_;
    ShdrServerLimits limits_;
    ShdrClocks clocks_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::int64_t newestStamp_ = 0;
    std::vector<ShdrFeed*> feeds_;  // in the order they joined
    std::vector<std::unique_ptr<Client>> clients_;
    EventLoop::TimerId resumeTimer_ = 0;
    EventLoop::TimerId heartbeatTimer_ = 0;
    std::string pausedReason_;  // why accepting is paused, told once; empty while it works
    bool full_ = false;         // a client was refused since a place was last free
};

// What names a controller's device to its agent: Device prefixes its keys ("Lathe:avail"), as
// on a port several controllers share; with one controller alone on its port, "* device" and
// "* uuid" tell the agent its device's name and uuid. Empty: not told.
struct ShdrDeviceNames {
    std::string Device;
    std::string Uuid;
};

// One controller's feed of its port, a sink of the controller's recording: each state change and
// each status word it is told is sent to the port's clients (the service paces them with
// PacedStatusSink.h, as the board's). Must go before its server.
class ShdrFeed : public RecordingSink {
public:
    // machine: the controller's name, for the state before its first change; countsParts: its
    // profile counts parts (ShdrObservations).
    ShdrFeed(ShdrServer& server, const std::string& machine, ShdrDeviceNames names = {}, bool countsParts = false);
    ~ShdrFeed() override;
    ShdrFeed(const ShdrFeed&) = delete;
    ShdrFeed& operator=(const ShdrFeed&) = delete;

    void StateChanged(const StateChange& change) override;
    // Each word told is sent: a pacing rule, if any, sits in front of this sink.
    void StatusDecoded(std::uint32_t word, std::int64_t decodedUtcMs) override;
    void PartCounted(const CountedPart& part) override;

    const ShdrDeviceNames& Names() const { return names_; }
    // Everything as it is now, stamped stampUtcMs.
    std::string Current(std::int64_t stampUtcMs) const { return observations_.Current(stampUtcMs); }

private:
    ShdrServer& server_;
    ShdrDeviceNames names_;
    ShdrObservations observations_;
};
