/*
 * Keeps the latest state of each controller and publishes it to a message broker, on plain topics
 * and as JSON. The Publish methods compare what they are given with what is stored, put messages
 * for the changes in a bounded queue and call Drain, which hands them to the broker while it is
 * connected and few enough are unacknowledged. Delivered makes room for the next one. On each
 * connection, and after messages were lost to a full queue, the whole retained state is queued
 * again from what is stored, so the stored state has to be updated before its messages are queued.
 */
#include "StateBoard.h"

#include "HomeAssistant.h"
#include "JsonWriter.h"
#include "EnumTable.h"
#include "ValueText.h"

#include <algorithm>
#include <array>

namespace {

std::optional<std::string> TimeOrNone(const std::optional<std::int64_t>& utcMs)
{
    return utcMs ? std::optional(UtcTimeText(*utcMs)) : std::nullopt;
}

// Each named bit of the word; a name given to two bits names the later one with its number too,
// so that no key is repeated.
JsonObject NamedBits(const std::array<std::string, StatusWordBits>& names, std::uint32_t word)
{
    // Bits count from the least significant. With "Door" given to bits 2 and 5 and a word of 20
    // hex, the object holds "Door" as false and "Door (bit 5)" as true. Unnamed bits are left out.
    JsonObject bits;
    for (std::size_t bit = 0; bit < names.size(); ++bit) {
        if (names[bit].empty())
            continue;
        std::string key = names[bit];
        if (std::find(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(bit), key) !=
            names.begin() + static_cast<std::ptrdiff_t>(bit)) {
            key += " (bit ";
            key += std::to_string(bit);
            key += ')';
        }
        bits.Bool(key, ((word >> bit) & 1u) != 0);
    }
    return bits;
}

// Divides as floating point so that parts of a second are kept: 1500 ms gives 1.5.
double Seconds(std::int64_t ms)
{
    return static_cast<double>(ms) / 1000.0;
}

JsonObject PreviousJson(const StateBoard::PreviousState& previous)
{
    JsonObject json;
    json.String("state", previous.State)
        .String("category", StateCategoryName(previous.Category))
        .Number("seconds", Seconds(previous.HeldMs));
    return json;
}


// Writes the key even without a value, so a reader finds the same keys in each message and can
// tell an unknown figure, null, from a zero.
void NumberOrNull(JsonObject& json, std::string_view key, const std::optional<double>& value)
{
    if (value)
        json.Number(key, *value);
    else
        json.Null(key);
}

std::optional<double> SecondsOrNone(const std::optional<std::int64_t>& ms)
{
    return ms ? std::optional(Seconds(*ms)) : std::nullopt;
}

// Writes each category, those with no time as 0. The cast from index to category needs the enum to
// run from 0 without gaps.
JsonObject CategorySeconds(const std::array<std::int64_t, StateCategoryCount>& ms)
{
    JsonObject seconds;
    for (std::size_t category = 0; category < StateCategoryCount; ++category)
        seconds.Number(StateCategoryName(static_cast<StateCategory>(category)), Seconds(ms[category]));
    return seconds;
}

// Figures that could not be worked out arrive without a value and are written as null. The time is
// part of the text, which matters to the comparison in PublishProduction.
std::string ProductionJson(const ShiftTime& shift, const OeeFigures& figures, std::int64_t atUtcMs)
{
    const OeeInputs& inputs = figures.Inputs;
    JsonObject period;
    period.String("start", UtcTimeText(shift.StartUtcMs)).String("end", UtcTimeText(shift.EndUtcMs));
    JsonObject json;
    json.String("time", UtcTimeText(atUtcMs))
        .Object("shift", period)
        .Number("planned_seconds", Seconds(inputs.PlannedMs))
        .Number("running_seconds", Seconds(figures.RunningMs()))
        .Object("seconds", CategorySeconds(inputs.CategoryMs))
        .Number("parts", static_cast<double>(inputs.Parts))
        .Number("scrap", static_cast<double>(inputs.Scrap));
    NumberOrNull(json, "availability", figures.Availability);
    NumberOrNull(json, "performance", figures.Performance);
    NumberOrNull(json, "quality", figures.Quality);
    NumberOrNull(json, "oee", figures.Oee);
    NumberOrNull(json, "utilisation", figures.Utilisation);
    NumberOrNull(json, "ideal_cycle_seconds", SecondsOrNone(inputs.IdealCycleMs));
    NumberOrNull(json, "last_cycle_seconds", SecondsOrNone(inputs.LastCycleMs));
    NumberOrNull(json, "average_cycle_seconds", SecondsOrNone(inputs.AverageCycleMs));
    return json.Text();
}

JsonObject ShiftJson(const ShiftTime& shift)
{
    JsonObject json;
    json.String("start", UtcTimeText(shift.StartUtcMs))
        .String("end", UtcTimeText(shift.EndUtcMs))
        .Object("seconds", CategorySeconds(shift.Ms));
    return json;
}

// The write function is called just when there is a value, so it need not deal with a missing one.
template <class Value, class Write>
void ObjectOrNull(JsonObject& json, std::string_view key, const std::optional<Value>& value, Write write)
{
    if (value)
        json.Object(key, write(*value));
    else
        json.Null(key);
}

} // namespace

std::string AlertJson(const std::string& machine, const AlertEvent& event)
{
    JsonObject json;
    json.String("machine", machine)
        .Number("rule", event.Rule)
        .String("subject", event.Subject)
        .String("state", event.State)
        .String("since", UtcTimeText(event.SinceUtcMs))
        .Number("seconds", static_cast<double>(event.Seconds))
        .Bool("repeat", event.Repeat)
        .Bool("cleared", event.Cleared)
        .String("time", UtcTimeText(event.AtUtcMs));
    return json.Text();
}

// One level above the topics of the controllers: the prefix "plant" gives "plant/service", while a
// controller's own mark goes to "plant/Lathe/service".
std::string ServiceTopic(std::string_view topicPrefix)
{
    return std::string(topicPrefix) + "/service";
}

StateBoard::StateBoard(std::string topicPrefix, BrokerClient& broker, Limits limits, Log log)
    : prefix_(std::move(topicPrefix)), broker_(broker), limits_(limits), log_(std::move(log))
{
}

// Creates the controller if it is new, which may queue its announcement; hence the Drain. New bit
// names show from the next JSON on, as none is queued here.
void StateBoard::AddController(const std::string& name, const std::array<std::string, StatusWordBits>& bitNames)
{
    Find(name).BitNames = bitNames;
    Drain();
}

void StateBoard::RemoveController(const std::string& name)
{
    const auto found = links_.find(name);
    if (found == links_.end())
        return;
    // The messages need the link's name, so they are queued before the link is erased. Empty
    // payloads take back what the broker keeps for it, which would otherwise outlive the
    // controller.
    EnqueueDiscovery(found->second, false);
    EnqueueClearing(found->second);
    links_.erase(found);
    // An empty text tells the watchers that the controller is gone.
    if (jsonWatch_)
        jsonWatch_(name, "");
    if (productionWatch_)
        productionWatch_(name, "");
    Drain();
}

void StateBoard::AnnounceToHomeAssistant(std::string discoveryPrefix)
{
    discoveryPrefix_ = std::move(discoveryPrefix);
    if (!connected_)
        return;  // the retained state announces them at the connection
    for (const auto& [name, link] : links_)
        EnqueueDiscovery(link, true);
    Drain();
}

// Without a connection the mark is just stored; the retained state sends it at the next one.
void StateBoard::MarkService(std::string mark)
{
    serviceMark_ = std::move(mark);
    if (!connected_)
        return;
    for (const auto& [name, link] : links_)
        EnqueueServiceMark(link);
    Drain();
}

// Sends what differs from the last moment published, plus one JSON for all the changes together. A
// new reply time, previous state or shift alone is stored but sends nothing, and goes out with the
// next JSON.
void StateBoard::Publish(const std::string& name, const Moment& moment)
{
    Link& link = Find(name);
    Moment& published = link.Published;
    Moment next = moment;
    // What a controller linked anew does not know yet stays as it was, as its plain topics do.
    if (!next.Condition)
        next.Condition = published.Condition;
    // The reply time belongs to the status word, so the two are carried over together.
    if (!next.Status) {
        next.Status = published.Status;
        next.ReplyUtcMs = published.ReplyUtcMs;
    }
    // The comparisons must come before the move below, which replaces the moment they compare
    // with.
    const bool condition = next.Condition != published.Condition;
    const bool status = next.Status != published.Status;
    const bool state = next.MachineState != published.MachineState;
    published = std::move(next);
    if (condition)
        EnqueueLinkCondition(link);
    if (status)
        EnqueueStatus(link);
    if (state)
        EnqueueMachineState(link);
    if (condition || status || state)
        EnqueueJson(link);
    Drain();
}

void StateBoard::PublishProduction(const std::string& name, const ShiftTime& shift, const OeeFigures& figures,
                                   std::int64_t atUtcMs)
{
    Link& link = Find(name);
    std::string payload = ProductionJson(shift, figures, atUtcMs);
    // The text is compared whole, its time included, so just an exact repeat is held back.
    if (payload == link.Production)
        return;
    link.Production = std::move(payload);
    if (productionWatch_)
        productionWatch_(name, link.Production);
    EnqueueProduction(link);
    Drain();
}

// An alert is an event, not a state: it is sent unretained and is not part of the state queued at
// a connection. The listener gets it first, whether or not the broker is connected.
void StateBoard::PublishAlert(const std::string& name, const AlertEvent& event)
{
    std::string json = AlertJson(name, event);
    if (alertListener_)
        alertListener_(json);
    Enqueue(Topic(Find(name), LinkTopic::Alert), std::move(json), false);
    Drain();
}

void StateBoard::BrokerConnected()
{
    connected_ = true;
    inFlight_ = 0; // what the last connection left unacknowledged the client sends again itself
    // Messages already waiting stay ahead of the retained state, so each topic ends on its latest
    // value.
    EnqueueRetainedState();
    Drain();
}

// The queue and the stored state stay; changes made meanwhile are queued, and Drain sends nothing
// until the next connection.
void StateBoard::BrokerDisconnected()
{
    connected_ = false;
}

void StateBoard::Delivered()
{
    // The count starts from 0 at each connection, while the client may still resend older
    // messages. An acknowledgement that comes at 0 must not take it below.
    if (inFlight_ > 0)
        --inFlight_;
    Drain();
}

// Gives the link of that name, making it at first use, so publishing for an unknown name adds a
// controller. A lookup that must not add one, as in RemoveController, searches the links itself.
StateBoard::Link& StateBoard::Find(const std::string& name)
{
    const auto [found, added] = links_.try_emplace(name);
    Link& link = found->second;
    if (added) {
        link.Name = name;
        // Before the connection the retained state announces it: once, not twice.
        if (connected_) {
            EnqueueDiscovery(link, true);
            EnqueueServiceMark(link);
        }
    }
    return link;
}

namespace {

struct TopicRow {
    StateBoard::LinkTopic Index;
    std::string_view Leaf;
};
constexpr std::array<TopicRow, StateBoard::LinkTopicCount> LinkTopics{{
    {StateBoard::LinkTopic::Link, "link"},
    {StateBoard::LinkTopic::Error, "error"},
    {StateBoard::LinkTopic::Status, "status"},
    {StateBoard::LinkTopic::State, "state"},
    {StateBoard::LinkTopic::Category, "category"},
    {StateBoard::LinkTopic::Json, "json"},
    {StateBoard::LinkTopic::Oee, "oee"},
    {StateBoard::LinkTopic::Alert, "alert"},
    {StateBoard::LinkTopic::Service, "service"},
}};
// A topic added to the enum needs its row at the same position here; a row out of order stops the
// build.
static_assert(InEnumOrder(LinkTopics));

} // namespace

// With the prefix "plant" and a link named "Lathe", the JSON topic is "plant/Lathe/json".
std::string StateBoard::Topic(const Link& link, LinkTopic topic) const
{
    return prefix_ + "/" + link.Name + "/" + std::string(RowOf(LinkTopics, topic).Leaf);
}

// Leaves room for one whole retained state on top of the configured queue, the 1 being the
// service's own message. Nine topics less the alert's and an unset mark make 7 a link, so two
// links without discovery allow 15 messages more than the configured number. A new retained
// message per link has to be counted here.
std::size_t StateBoard::QueueBound() const
{
    // The messages of one link in the retained state, one a topic but the alert's (the service's
    // only when marked).
    const std::size_t retained = LinkTopicCount - 1 - (serviceMark_.empty() ? 1 : 0);
    const std::size_t discovery = discoveryPrefix_.empty() ? 0 : HomeAssistantSensors;
    return limits_.Queued + 1 + links_.size() * (retained + discovery);
}

void StateBoard::Enqueue(std::string topic, std::string payload, bool retained)
{
    if (queue_.size() >= QueueBound()) {
        // The oldest goes first, so the newest value of a topic is the last to be lost. Drain sees
        // the flag and makes up for the loss once the queue is empty.
        queue_.pop_front();
        ++dropped_;
        stateLost_ = true;
    }
    queue_.push_back({std::move(topic), std::move(payload), retained});
}

// The flag is cleared before the messages are queued, so that a drop among them sets it again.
void StateBoard::EnqueueRetainedState()
{
    stateLost_ = false;  // the whole state makes up for whatever was dropped
    Enqueue(ServiceTopic(prefix_), std::string(ServiceOnline));
    for (const auto& [name, link] : links_) {
        EnqueueDiscovery(link, true);
        EnqueueLinkCondition(link);
        EnqueueStatus(link);
        EnqueueMachineState(link);
        EnqueueJson(link);
        EnqueueProduction(link);
        EnqueueServiceMark(link);
    }
}

void StateBoard::EnqueueProduction(const Link& link)
{
    if (!link.Production.empty())
        Enqueue(Topic(link, LinkTopic::Oee), link.Production);
}

void StateBoard::EnqueueLinkCondition(const Link& link)
{
    const auto& condition = link.Published.Condition;
    if (!condition)
        return;
    Enqueue(Topic(link, LinkTopic::Link), std::string(LinkConditionText(condition->first)));
    // Sent even when the text is empty: as an empty retained message it clears the error the
    // broker still keeps.
    Enqueue(Topic(link, LinkTopic::Error), condition->second);
}

void StateBoard::EnqueueStatus(const Link& link)
{
    if (link.Published.Status)
        Enqueue(Topic(link, LinkTopic::Status), StatusWordText(*link.Published.Status));
}

// The state and its category go to two topics, as two messages; a reader who needs both from one
// moment finds them in the JSON.
void StateBoard::EnqueueMachineState(const Link& link)
{
    const auto& state = link.Published.MachineState;
    if (!state)
        return;
    Enqueue(Topic(link, LinkTopic::State), state->State);
    Enqueue(Topic(link, LinkTopic::Category), std::string(StateCategoryName(state->Category)));
}

// Published with every change of its parts, so never before the first.
void StateBoard::EnqueueJson(const Link& link)
{
    const Moment& moment = link.Published;
    if (!moment.Condition && !moment.Status && !moment.MachineState)
        return;
    const auto& condition = moment.Condition;
    const auto& state = moment.MachineState;
    // Parts not yet known are written as null. An empty error text becomes null too, while the
    // plain error topic gets the empty text.
    JsonObject json;
    json.StringOrNull("time", TimeOrNone(moment.ReplyUtcMs))
        .StringOrNull("link", condition ? std::optional<std::string>(LinkConditionText(condition->first)) : std::nullopt)
        .StringOrNull("status", moment.Status ? std::optional(StatusWordText(*moment.Status)) : std::nullopt)
        .StringOrNull("state", state ? std::optional(state->State) : std::nullopt)
        .StringOrNull("category", state ? std::optional(std::string(StateCategoryName(state->Category))) : std::nullopt)
        .StringOrNull("since", TimeOrNone(state ? std::optional(state->SinceUtcMs) : std::nullopt));
    ObjectOrNull(json, "previous", moment.Previous, PreviousJson);
    ObjectOrNull(json, "shift", moment.Shift, ShiftJson);
    ObjectOrNull(json, "bits", moment.Status, [&](std::uint32_t word) { return NamedBits(link.BitNames, word); });
    json.StringOrNull("error", condition && !condition->second.empty() ? std::optional(condition->second) : std::nullopt);
    std::string text = json.Text();
    // The watcher is called even without a connection, and again with the same text when the
    // retained state is queued anew.
    if (jsonWatch_)
        jsonWatch_(link.Name, text);
    Enqueue(Topic(link, LinkTopic::Json), std::move(text));
}

void StateBoard::EnqueueServiceMark(const Link& link)
{
    if (!serviceMark_.empty())
        Enqueue(Topic(link, LinkTopic::Service), serviceMark_);
}

// Without a discovery prefix nothing is announced. To withdraw a controller, the same topics get
// empty payloads, on which Home Assistant removes the entities.
void StateBoard::EnqueueDiscovery(const Link& link, bool present)
{
    if (discoveryPrefix_.empty())
        return;
    for (auto& [topic, payload] : HomeAssistantConfigs(discoveryPrefix_, prefix_, link.Name))
        Enqueue(std::move(topic), present ? std::move(payload) : std::string());
}

// An empty retained message clears what the broker keeps on the topic.
void StateBoard::EnqueueClearing(const Link& link)
{
    // Covers the topics that can hold a retained message: the alert's never does, and the
    // service's does not without a mark.
    for (const TopicRow& row : LinkTopics)
        if (row.Index != LinkTopic::Alert && (row.Index != LinkTopic::Service || !serviceMark_.empty()))
            Enqueue(Topic(link, row.Index), std::string());
}

// Must be called after whatever queues a message or frees a place, as nothing here runs on its
// own. Messages leave in the order they were queued.
void StateBoard::Drain()
{
    while (connected_ && inFlight_ < limits_.InFlight && !queue_.empty()) {
        const auto& [topic, payload, retained] = queue_.front();
        const PublishResult result = broker_.Publish(topic, payload, retained);
        // The message stays at the front and is tried again at the next call, so the order is
        // kept.
        if (result.Outcome == PublishResult::Later)
            return;
        // A refused message is logged and given up, so that it cannot block those behind it. It is
        // not counted as in flight, since no acknowledgement will come for it.
        if (result.Outcome == PublishResult::Refused)
            log_("broker: dropped the message on " + topic + " (" + result.Refusal + ")");
        else
            ++inFlight_;
        // The names bound above refer into this entry, so it may go only after the log line has
        // used the topic.
        queue_.pop_front();
        // Waiting for an empty queue leaves room for the whole state within the bound; queued
        // behind a full one, it would push messages out again. The loop then goes on to send it.
        if (queue_.empty() && stateLost_)
            EnqueueRetainedState();
    }
}
