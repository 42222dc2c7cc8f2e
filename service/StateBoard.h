#pragma once
// What the service publishes, kept as the newest state of every link and handed to the broker:
//   <prefix>/<NAME>/status   the newest decoded status word, 8 upper-case hex digits
//   <prefix>/<NAME>/link     polling | stale | waiting | lost | refused | closed
//   <prefix>/<NAME>/error    the error text behind lost or refused; empty otherwise (which
//                            clears the retained message)
//   <prefix>/<NAME>/state    the machine's state, by its profile's name ("No link" and
//                            "No reply" included)
//   <prefix>/<NAME>/category the state's category (running, hold, idle, setup, alarm,
//                            emergency, off, unknown)
//   <prefix>/<NAME>/json     all of it in one object: {"time": the newest decoded reply,
//                            "link", "status", "state", "category", "since": when the state
//                            began, "bits": {name: true|false for each named bit}, "error"};
//                            times ISO 8601 UTC with milliseconds; null for what is not known
//                            yet (and for no error). A reply alone changes only the time, which
//                            goes out with the next change.
//   <prefix>/service         online (the broker's last will says offline)
// Every message is retained, QoS 1, and goes out only when its state changed. With Home
// Assistant's discovery on, each controller's device configuration (HomeAssistant.h) goes out
// with its state, and is removed with the controller.
//
// While the broker is away, or while it has too many messages unacknowledged, messages wait in
// a bounded queue, oldest first: room for one whole retained state and Limits::Queued messages
// more, so that the state republished never drops part of itself however many controllers there
// are. When the queue is full the oldest message is dropped; the
// retained state is then published afresh once the queue has drained, so a subscriber ends up
// with the current state whatever was dropped. On every (re)connection the queued changes go
// out first and the whole retained state after them. A message the broker client refuses as
// such is logged and dropped, so that it cannot hold up the queue behind it.

#include "LinkCondition.h"
#include "MachineProfile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>


// "<prefix>/service", and what it says: online while the service runs, offline once it has
// stopped (or, through the broker's last will, died).
std::string ServiceTopic(std::string_view topicPrefix);
inline constexpr std::string_view ServiceOnline = "online";
inline constexpr std::string_view ServiceOffline = "offline";

// What the broker client did with a message: took it; could not take it now (not connected, out
// of memory: it is kept and sent later); or refused the message itself (a topic or payload no
// broker may take), which no retry would change.
struct PublishResult {
    enum Kind { Taken, Later, Refused };
    Kind Outcome = Taken;
    std::string Refusal;  // the client's words, when Refused
};

// The broker as the board sees it: one retained QoS 1 message at a time.
class BrokerClient {
public:
    virtual ~BrokerClient() = default;
    virtual PublishResult Publish(const std::string& topic, const std::string& payload) = 0;
};

class StateBoard {
public:
    struct Limits {
        std::size_t Queued = 10000;   // messages waiting for the broker beyond one whole retained state
        std::size_t InFlight = 1000;  // messages handed over and not yet acknowledged
    };

    using Log = std::function<void(const std::string& line)>;
    // The topics of each link, below <prefix>/<NAME>/.
    enum class LinkTopic { Link, Error, Status, State, Category, Json };
    static constexpr std::size_t LinkTopicCount = 6;

    StateBoard(std::string topicPrefix, BrokerClient& broker, Limits limits, Log log);

    // Adds a controller (announcing it to Home Assistant when asked to); its profile's bit names
    // name the bits of its JSON payload. The setters below add a controller they do not know yet.
    void AddController(const std::string& name, const std::array<std::string, StatusWordBits>& bitNames);
    // Forgets a controller: its retained state stays as it was last published, its Home
    // Assistant device is removed, and it is not published again.
    void RemoveController(const std::string& name);
    // Announces every controller, now and from now on, under discoveryPrefix.
    void AnnounceToHomeAssistant(std::string discoveryPrefix);

    void SetLink(const std::string& name, LinkCondition condition, const std::string& error);
    // replyUtcMs: when the word was decoded; the JSON payload's time, which alone is no change.
    void SetStatus(const std::string& name, std::uint32_t word, std::int64_t replyUtcMs);
    // sinceUtcMs: when the state began.
    void SetMachineState(const std::string& name, const std::string& state, StateCategory category,
                         std::int64_t sinceUtcMs);

    void BrokerConnected();
    void BrokerDisconnected();
    // The broker acknowledged one message.
    void Delivered();

    std::size_t QueuedCount() const { return queue_.size(); }
    std::size_t DroppedCount() const { return dropped_; }

private:
    struct MachineStateFields {
        std::string State;
        StateCategory Category = StateCategory::Off;
        std::int64_t SinceUtcMs = 0;
        bool operator==(const MachineStateFields&) const = default;
    };
    struct Link {
        std::string Name;
        std::array<std::string, StatusWordBits> BitNames;
        std::optional<std::pair<LinkCondition, std::string>> Condition;
        std::optional<std::uint32_t> Status;
        std::optional<std::int64_t> ReplyUtcMs;
        std::optional<MachineStateFields> MachineState;
    };

    Link& Find(const std::string& name);
    // Keeps value in the link's field and queues the field's messages and the JSON payload,
    // unless it held already.
    template <class Value>
    void Update(Link& link, std::optional<Value> Link::*field, Value value, void (StateBoard::*enqueue)(const Link&));
    std::string Topic(const Link& link, LinkTopic topic) const;
    void Enqueue(std::string topic, std::string payload);
    void EnqueueRetainedState();
    void EnqueueLinkCondition(const Link& link);
    void EnqueueStatus(const Link& link);
    void EnqueueMachineState(const Link& link);
    void EnqueueJson(const Link& link);
    void EnqueueDiscovery(const Link& link, bool present);
    void Drain();
    std::size_t QueueBound() const;

    std::string prefix_;
    BrokerClient& broker_;
    Limits limits_;
    Log log_;
    std::map<std::string, Link> links_;  // by name
    std::string discoveryPrefix_;        // empty: no Home Assistant discovery
    std::deque<std::pair<std::string, std::string>> queue_;
    bool connected_ = false;
    std::size_t inFlight_ = 0;
    std::size_t dropped_ = 0;
    bool stateLost_ = false;  // messages were dropped: publish the whole state once drained
};
