#pragma once
// What the service publishes, kept as the newest state of every link and handed to the broker:
//   <prefix>/<NAME>/status   the newest decoded status word, 8 upper-case hex digits (a word
//                            alone at most once a publish interval: ControllerLink.h)
//   <prefix>/<NAME>/link     polling | stale | waiting | lost | refused | closed
//   <prefix>/<NAME>/error    the error text behind lost or refused; empty otherwise (which
//                            clears the retained message)
//   <prefix>/<NAME>/state    the machine's state, by its profile's name ("No link" and
//                            "No reply" included)
//   <prefix>/<NAME>/category the state's category (running, hold, idle, setup, alarm,
//                            emergency, off, unknown)
//   <prefix>/<NAME>/json     all of it in one object, every part from the same moment:
//                            {"time": the newest decoded reply, "link", "status", "state",
//                            "category", "since": when the state began,
//                            "previous": {"state", "category", "seconds": how long it held}, the
//                            state before this one,
//                            "shift": {"start", "end", "seconds": {"running": s, "hold": s, ...
//                            every category}}, the current shift's (or calendar day's, for a
//                            profile without shifts) time in each category up to the message,
//                            the time before the link began as the state history
//                            recorded it (ControllerLink.h); null between shifts),
//                            "bits": {name: true|false for each named bit}, "error"};
//                            times ISO 8601 UTC with milliseconds, seconds to the millisecond;
//                            null for what is not known yet (and for no error). One message a
//                            change, whatever parts it changed; a reply alone changes only the
//                            time, which goes out with the next change.
//   <prefix>/<NAME>/oee      the current shift's production so far (PublishProduction):
//                            {"time", "shift": {"start", "end"}, "planned_seconds",
//                            "running_seconds", "seconds": {category: s, ...}, "parts",
//                            "scrap", "availability", "performance", "quality", "oee",
//                            "utilisation" (ratios as decimals, Oee.h), "ideal_cycle_seconds",
//                            "last_cycle_seconds", "average_cycle_seconds"}; null for a ratio
//                            or cycle that is not defined
//   <prefix>/<NAME>/alert    not retained: each time an alert rule of the profile fires,
//                            repeats or clears (AlertJson)
//   <prefix>/<NAME>/service  with the plant board on: {"name": the service's client id,
//                            "board": its board's address}, so that another service's board
//                            shows the machine and links to the board that serves it
//   <prefix>/service         online (the broker's last will says offline)
// Every message but the alerts is retained, QoS 1, and goes out only when its state changed. A controller
// removed leaves nothing behind: each of its topics gets an empty retained message, which
// clears it. With Home Assistant's discovery on, each controller's device configuration
// (HomeAssistant.h) goes out once at every (re)connection and once for a controller added while
// connected, and is removed with the controller.
//
// While the broker is away, or while it has too many messages unacknowledged, messages wait in
// a bounded queue, oldest first: room for one whole retained state and Limits::Queued messages
// more, so that the state republished never drops part of itself however many controllers there
// are. When the queue is full the oldest message is dropped; the
// retained state is then published afresh once the queue has drained, so a subscriber ends up
// with the current state whatever was dropped. On every (re)connection the queued changes go
// out first and the whole retained state after them. A message the broker client refuses as
// such is logged and dropped, so that it cannot hold up the queue behind it.

#include "AlertWatch.h"
#include "LinkCondition.h"
#include "MachineProfile.h"
#include "Oee.h"
#include "ShiftTotals.h"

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

// The broker as the board sees it: one QoS 1 message at a time, retained unless told otherwise.
class BrokerClient {
public:
    virtual ~BrokerClient() = default;
    virtual PublishResult Publish(const std::string& topic, const std::string& payload, bool retained = true) = 0;
};

// One alert of a machine as the alert topic and the webhook carry it: {"machine", "rule", "subject",
// "state", "since", "seconds", "repeat", "cleared", "time"}; since is when the episode began,
// seconds how long it had lasted at time, when this was decided.
std::string AlertJson(const std::string& machine, const AlertEvent& event);

class StateBoard {
public:
    struct Limits {
        std::size_t Queued = 10000;   // messages waiting for the broker beyond one whole retained state
        std::size_t InFlight = 1000;  // messages handed over and not yet acknowledged
    };

    using Log = std::function<void(const std::string& line)>;
    // The topics of each link, below <prefix>/<NAME>/.
    enum class LinkTopic { Link, Error, Status, State, Category, Json, Oee, Alert, Service };
    static constexpr std::size_t LinkTopicCount = 9;
    // Told each alert's JSON as it is published (the webhook).
    using AlertListener = std::function<void(const std::string& json)>;
    // Told each controller's JSON payload as it changes, and an empty one when it is removed.
    using JsonWatch = std::function<void(const std::string& name, const std::string& json)>;

    StateBoard(std::string topicPrefix, BrokerClient& broker, Limits limits, Log log);

    // A controller's state at one moment: everything the board publishes of it.
    struct MachineStateFields {
        std::string State;
        StateCategory Category = StateCategory::Off;
        std::int64_t SinceUtcMs = 0;
        bool operator==(const MachineStateFields&) const = default;
    };
    struct PreviousState {
        std::string State;
        StateCategory Category = StateCategory::Off;
        std::int64_t HeldMs = 0;
        bool operator==(const PreviousState&) const = default;
    };
    struct Moment {
        std::optional<std::pair<LinkCondition, std::string>> Condition;  // with the error behind it
        std::optional<std::uint32_t> Status;
        std::optional<std::int64_t> ReplyUtcMs;  // when Status was decoded
        std::optional<MachineStateFields> MachineState;
        std::optional<PreviousState> Previous;
        std::optional<ShiftTime> Shift;
    };

    // Adds a controller (announcing it to Home Assistant when asked to); its profile's bit names
    // name the bits of its JSON payload. Publish() adds a controller it does not know yet.
    void AddController(const std::string& name, const std::array<std::string, StatusWordBits>& bitNames);
    // Forgets a controller: its retained topics are cleared, its Home Assistant device is
    // removed, and it is not published again.
    void RemoveController(const std::string& name);
    // Announces every controller, now and from now on, under discoveryPrefix.
    void AnnounceToHomeAssistant(std::string discoveryPrefix);
    // Publishes mark (a JSON object) on every controller's service topic, now and from now on.
    void MarkService(std::string mark);
    void WatchJson(JsonWatch watch) { jsonWatch_ = std::move(watch); }
    // Told each controller's oee payload as it changes, and an empty one when it is removed.
    void WatchProduction(JsonWatch watch) { productionWatch_ = std::move(watch); }

    // The controller as it stands now: the plain topics whose part changed go out, and the JSON
    // payload once when any did. The reply's time, the previous state and the shift's time
    // alone are no change. A link or word the moment does not know yet (a controller linked
    // anew) stays as it was published.
    void Publish(const std::string& name, const Moment& moment);
    // The controller's current shift's production as it stood at atUtcMs, published when its
    // payload changed; the caller paces it.
    void PublishProduction(const std::string& name, const ShiftTime& shift, const OeeFigures& figures,
                           std::int64_t atUtcMs);
    // One alert, not retained, and to the alert listener.
    void PublishAlert(const std::string& name, const AlertEvent& event);
    void OnAlert(AlertListener listener) { alertListener_ = std::move(listener); }

    void BrokerConnected();
    void BrokerDisconnected();
    // The broker acknowledged one message.
    void Delivered();

    std::size_t QueuedCount() const { return queue_.size(); }
    std::size_t DroppedCount() const { return dropped_; }

private:
    struct Link {
        std::string Name;
        std::array<std::string, StatusWordBits> BitNames;
        Moment Published;
        std::string Production;  // the oee payload published; empty before the first
    };
    struct Queued {
        std::string Topic;
        std::string Payload;
        bool Retained = true;
    };

    Link& Find(const std::string& name);
    std::string Topic(const Link& link, LinkTopic topic) const;
    void Enqueue(std::string topic, std::string payload, bool retained = true);
    void EnqueueRetainedState();
    void EnqueueLinkCondition(const Link& link);
    void EnqueueStatus(const Link& link);
    void EnqueueMachineState(const Link& link);
    void EnqueueJson(const Link& link);
    void EnqueueProduction(const Link& link);
    void EnqueueServiceMark(const Link& link);
    void EnqueueDiscovery(const Link& link, bool present);
    void EnqueueClearing(const Link& link);
    void Drain();
    std::size_t QueueBound() const;

    std::string prefix_;
    BrokerClient& broker_;
    Limits limits_;
    Log log_;
    std::map<std::string, Link> links_;  // by name
    std::string discoveryPrefix_;        // empty: no Home Assistant discovery
    std::string serviceMark_;            // empty: no service topics
    JsonWatch jsonWatch_;
    JsonWatch productionWatch_;
    std::deque<Queued> queue_;
    AlertListener alertListener_;
    bool connected_ = false;
    std::size_t inFlight_ = 0;
    std::size_t dropped_ = 0;
    bool stateLost_ = false;  // messages were dropped: publish the whole state once drained
};
