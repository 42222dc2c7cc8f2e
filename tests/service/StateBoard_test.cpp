/*
 * Drives a StateBoard against a fake broker and checks what reaches that broker, in which order,
 * and what stays queued. The fixture keeps a moment per controller name; its setters change one
 * part and publish the whole moment, so the board has to find out for itself what is new.
 * Connecting and disconnecting are plain calls on the board, and what went out is then taken from
 * the broker's record. As the tests expect it, a connection sends first the queued changes and
 * then the whole retained state. A smaller fixture narrows the limits to reach the queue's bound,
 * where acknowledgements are given by hand.
 */
#include "FakeBrokerClient.h"
#include "HomeAssistant.h"
#include "StateBoard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr std::int64_t ReplyMs = 1797342109207;  // 2026-12-15T13:41:49.207Z
// 9207 ms before the reply, so a JSON payload that mixed up "time" and "since" would not pass. The
// tests add whole seconds to either one, which shows directly in the expected text.
constexpr std::int64_t SinceMs = 1797342100000;  // 2026-12-15T13:41:40.000Z

// A test starts with an unconnected board whose topics begin with "shop". Nothing goes out until
// it calls BrokerConnected.
struct Board : ::testing::Test {
    explicit Board(StateBoard::Limits limits = {})
        : board("shop", broker, limits, [this](const std::string& line) { logged.push_back(line); })
    {
    }
    // The controller's newest moment with one part changed, published.
    void SetLink(const std::string& name, LinkCondition condition, const std::string& error)
    {
        // Replaces the condition and its error text as one pair; the parts set earlier stay in the
        // map and are published along with it. A name not met before starts from an empty moment.
        moments[name].Condition.emplace(condition, error);
        board.Publish(name, moments[name]);
    }
    void SetStatus(const std::string& name, std::uint32_t word, std::int64_t replyUtcMs)
    {
        // The word and its reply time change together. Passing the same word with a later time is
        // how a test makes a reply that brings nothing new.
        moments[name].Status = word;
        moments[name].ReplyUtcMs = replyUtcMs;
        board.Publish(name, moments[name]);
    }
    void SetMachineState(const std::string& name, const std::string& state, StateCategory category, std::int64_t sinceUtcMs)
    {
        moments[name].MachineState = StateBoard::MachineStateFields{state, category, sinceUtcMs};
        board.Publish(name, moments[name]);
    }
    // What the broker was sent, without the JSON payloads: the plain topics, as they always were.
    Messages Plain()
    {
        // Take empties the broker's record, so the JSON payloads left out here are gone for a
        // later Take as well. The order of the plain messages is kept, and the tests compare it.
        Messages plain;
        for (auto& message : broker.Take())
            if (!message.first.ends_with("/json"))
                plain.push_back(std::move(message));
        return plain;
    }
    // The broker and the log stand before the board because members are built in this order and
    // destroyed in reverse: the board is given the broker, and its log callback writes to the
    // vector.
    FakeBroker broker;
    std::vector<std::string> logged;
    StateBoard board;
    // Keyed by controller name. A test that needs a moment without the parts set so far has to
    // build its own and call Publish directly.
    std::map<std::string, StateBoard::Moment> moments;
};

TEST_F(Board, PublishesTheRetainedStateOnConnectionAndThenOnlyChanges)
{
    SetLink("m1", LinkCondition::Waiting, "");
    SetStatus("m1", 0xC0DE0001, ReplyMs);
    EXPECT_TRUE(broker.sent.empty()) << "nothing goes out before the broker is there";
    board.BrokerConnected();
    EXPECT_EQ(Plain(), (Messages{{"shop/m1/link", "waiting"}, {"shop/m1/error", ""}, {"shop/m1/status", "C0DE0001"},
                                 {"shop/service", "online"}, {"shop/m1/link", "waiting"}, {"shop/m1/error", ""},
                                 {"shop/m1/status", "C0DE0001"}}))
        << "the changes made meanwhile, then the whole state";

    // The second publishing of equal values must be silent on the JSON topic too, hence Take here
    // and not Plain.
    SetStatus("m1", 0xC0DE0001, ReplyMs);
    SetLink("m1", LinkCondition::Waiting, "");
    EXPECT_TRUE(broker.Take().empty()) << "no change, no message";
    // The word is sent as eight upper-case hexadecimal digits, padded with zeros: 0xab becomes
    // 000000AB. The link condition of m1, still in its moment, is not sent again.
    SetStatus("m1", 0xab, ReplyMs);
    SetLink("m2", LinkCondition::Refused, "Unable to open com port (win error code: 2)");
    EXPECT_EQ(Plain(), (Messages{{"shop/m1/status", "000000AB"},
                                 {"shop/m2/link", "refused"},
                                 {"shop/m2/error", "Unable to open com port (win error code: 2)"}}));
}

TEST_F(Board, PublishesEachNewMachineStateWithItsCategoryAndKeepsItInTheRetainedState)
{
    board.BrokerConnected();
    broker.Take();
    SetMachineState("m1", "Running", StateCategory::Running, SinceMs);
    // The same state, category and start a second time: the expected list has room for one
    // "Running" only.
    SetMachineState("m1", "Running", StateCategory::Running, SinceMs);
    SetMachineState("m1", "No reply", StateCategory::Off, SinceMs);
    EXPECT_EQ(Plain(), (Messages{{"shop/m1/state", "Running"}, {"shop/m1/category", "running"},
                                 {"shop/m1/state", "No reply"}, {"shop/m1/category", "off"}}));

    // Of the two states published, the retained state holds the last one, so "Running" must not
    // come back on reconnection.
    board.BrokerDisconnected();
    board.BrokerConnected();
    EXPECT_EQ(Plain(), (Messages{{"shop/service", "online"}, {"shop/m1/state", "No reply"}, {"shop/m1/category", "off"}}));
}

TEST_F(Board, QueuesChangesWhileTheBrokerIsAwayAndRepublishesOnReconnection)
{
    board.BrokerConnected();
    SetStatus("m1", 1, ReplyMs);
    broker.Take();
    board.BrokerDisconnected();
    // Two words, each a status message and a JSON payload, make the four queued. Changes are not
    // merged while the broker is away: word 2 still goes out before word 3, and the retained state
    // then repeats only the newest.
    SetStatus("m1", 2, ReplyMs);
    SetStatus("m1", 3, ReplyMs);
    EXPECT_EQ(board.QueuedCount(), 4u) << "each word with its JSON payload";
    board.BrokerConnected();
    EXPECT_EQ(Plain(), (Messages{{"shop/m1/status", "00000002"}, {"shop/m1/status", "00000003"},
                                 {"shop/service", "online"}, {"shop/m1/status", "00000003"}}));
}

// A message the client refuses as such would be refused on every try: it goes, once logged, and
// everything queued behind it still reaches the broker.
TEST_F(Board, DropsAMessageTheClientRefusesAsSuchAndSendsTheRest)
{
    // Only the plain status topic is refused. The JSON payload that carries the same word has a
    // topic of its own and is not affected.
    broker.refusedTopic = "shop/m1/status";
    SetStatus("m1", 7, ReplyMs);
    SetLink("m2", LinkCondition::Waiting, "");
    board.BrokerConnected();
    EXPECT_EQ(Plain(), (Messages{{"shop/m2/link", "waiting"}, {"shop/m2/error", ""}, {"shop/service", "online"},
                                 {"shop/m2/link", "waiting"}, {"shop/m2/error", ""}}));
    EXPECT_EQ(board.QueuedCount(), 0u);
    EXPECT_EQ(logged, (std::vector<std::string>{"broker: dropped the message on shop/m1/status (Malformed UTF-8)",
                                                "broker: dropped the message on shop/m1/status (Malformed UTF-8)"}))
        << "once for the change, once for the retained state";
}

TEST_F(Board, KeepsAMessageTheClientRefusedForTheNextConnection)
{
    board.BrokerConnected();
    broker.Take();
    // The board still takes itself for connected, so it tries to send and is turned down without a
    // fault in the message. Unlike a message refused as such, this one has to stay queued.
    broker.takes = false;  // the connection dropped before the board heard of it
    SetStatus("m1", 7, ReplyMs);
    EXPECT_EQ(board.QueuedCount(), 2u) << "the word and its JSON payload";
    broker.takes = true;
    board.BrokerDisconnected();
    board.BrokerConnected();
    // The kept message comes first, ahead of "online", because the queue goes out before the
    // retained state.
    EXPECT_EQ(broker.Take().front(), (std::pair<std::string, std::string>{"shop/m1/status", "00000007"}));
}

// Every part, with its time; null for what is not known yet. Bit names pass escaped, and a name
// two bits share keys the later one by its number too.
TEST_F(Board, TheJsonPayloadCarriesEveryPartAndTheNewestReplysTime)
{
    board.BrokerConnected();
    std::array<std::string, StatusWordBits> bitNames{};
    bitNames[0] = "Cycle running";
    bitNames[1] = "Door \"A\"\\1";
    // The same name as bit 0, so the later bit must appear under a key with its number; otherwise
    // the JSON object would hold one key twice.
    bitNames[5] = "Cycle running";
    board.AddController("m1", bitNames);
    SetLink("m1", LinkCondition::Waiting, "");
    // With no word known, "bits" is null although names were given. The empty error text is null
    // here, while the plain error topic carries an empty payload.
    EXPECT_EQ(broker.Newest("shop/m1/json"), R"({"time":null,"link":"waiting","status":null,"state":null,)"
                                             R"("category":null,"since":null,"previous":null,"shift":null,"bits":null,"error":null})");

    // 0x21 has bits 0 and 5 set and bit 1 clear, which gives true, true and false in the expected
    // "bits". The bits without a name are left out.
    SetStatus("m1", 0x21, ReplyMs);
    SetMachineState("m1", "Running", StateCategory::Running, SinceMs);
    SetLink("m1", LinkCondition::Lost, "Read failed:\tgone\x01");
    // The line with the bits uses the delimiter j because its text contains a closing parenthesis
    // followed by a quote, which would end a plain raw string early.
    EXPECT_EQ(broker.Newest("shop/m1/json"),
              R"({"time":"2026-12-15T13:41:49.207Z","link":"lost","status":"00000021","state":"Running",)"
              R"("category":"running","since":"2026-12-15T13:41:40.000Z","previous":null,"shift":null,)"
              R"j("bits":{"Cycle running":true,"Door \"A\"\\1":false,"Cycle running (bit 5)":true},)j"
              R"("error":"Read failed:\tgone\u0001"})");

    broker.Take();
    // One second later with the same word: nothing is sent, but the board must remember the time,
    // since the next JSON payload is expected to show 13:41:50.207.
    SetStatus("m1", 0x21, ReplyMs + 1000);
    EXPECT_TRUE(broker.Take().empty()) << "a reply with the same word changes nothing but the time";
    SetMachineState("m1", "Idle", StateCategory::Idle, SinceMs + 2000);
    const std::string json = broker.Newest("shop/m1/json").value_or("");
    EXPECT_NE(json.find(R"("time":"2026-12-15T13:41:50.207Z")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("since":"2026-12-15T13:41:42.000Z")"), std::string::npos) << json;

    board.BrokerDisconnected();
    board.BrokerConnected();
    EXPECT_EQ(broker.Newest("shop/m1/json"), json) << "part of the retained state";
}

// Once at every connection, however the controller came: before the connection (where the
// retained state announces it) or while connected.
TEST_F(Board, AnnouncesEachControllerToHomeAssistantOnceAtEveryConnection)
{
    const auto configs = [](const std::string& name) { return "ha/sensor/" + HomeAssistantObjectId("shop", name) + "/"; };
    // Counts one config topic, the state's, as the sign of an announcement. The projection
    // compares topics only, so the payload does not matter.
    const auto announced = [&](const Messages& sent, const std::string& name) {
        return std::ranges::count(sent, configs(name) + "state/config", &Messages::value_type::first);
    };
    board.AnnounceToHomeAssistant("ha");
    // Added before the connection, so an announcement sent both from the queue and from the
    // retained state would be counted twice here.
    board.AddController("m1", {});
    SetLink("m1", LinkCondition::Waiting, "");
    board.BrokerConnected();
    EXPECT_EQ(announced(broker.Take(), "m1"), 1);
    board.AddController("m2", {});
    EXPECT_EQ(announced(broker.Take(), "m2"), 1) << "added while connected";
    // Two rounds, so that an announcement remembered as done after the first reconnection would
    // show in the second. By then m2 counts as known before the connection, like m1.
    for (int reconnection = 0; reconnection < 2; ++reconnection) {
        board.BrokerDisconnected();
        board.BrokerConnected();
        const Messages sent = broker.Take();
        EXPECT_EQ(announced(sent, "m1"), 1);
        EXPECT_EQ(announced(sent, "m2"), 1);
    }
}

TEST_F(Board, ARemovedControllerLeavesNothingRetainedBehind)
{
    board.AnnounceToHomeAssistant("ha");
    SetLink("m1", LinkCondition::Waiting, "");
    SetStatus("m2", 1, ReplyMs);
    board.BrokerConnected();
    // Empties the record of what the connection sent, so the list below holds the removal's
    // messages alone.
    broker.Take();
    board.RemoveController("m1");
    const std::string configs = "ha/sensor/" + HomeAssistantObjectId("shop", "m1") + "/";
    // An empty retained payload makes an MQTT broker forget the topic. Only the link of m1 was
    // ever set, yet its status, state, category and production topics are cleared as well.
    EXPECT_EQ(broker.Take(), (Messages{{configs + "state/config", ""}, {configs + "link/config", ""},
                                       {configs + "status/config", ""}, {"shop/m1/link", ""}, {"shop/m1/error", ""},
                                       {"shop/m1/status", ""}, {"shop/m1/state", ""}, {"shop/m1/category", ""},
                                       {"shop/m1/json", ""}, {"shop/m1/oee", ""}}))
        << "its device is removed and every topic of its own cleared";
    board.BrokerDisconnected();
    board.BrokerConnected();
    const Messages sent = broker.Take();
    EXPECT_TRUE(std::ranges::none_of(sent, [](const auto& message) { return message.first.starts_with("shop/m1/"); }))
        << "and it is not published again";
}

// One moment, one JSON payload, whatever parts it changed; the state before and the shift's
// time go with it.
TEST_F(Board, PublishesOneJsonPayloadAMomentWithThePreviousStateAndTheShiftsTime)
{
    board.BrokerConnected();
    broker.Take();
    // The shift reaches one hour to either side of SinceMs, hence 12:41:40 to 14:41:40. Times by
    // category are in milliseconds and appear in seconds: 1800000 becomes 1800 and 12300 becomes
    // 12.3, with 0 for the categories not set.
    ShiftTime shift{SinceMs - 3600000, SinceMs + 3600000, {}};
    shift.Ms[static_cast<std::size_t>(StateCategory::Running)] = 1800000;
    shift.Ms[static_cast<std::size_t>(StateCategory::Hold)] = 12300;
    const StateBoard::Moment moment{.Condition = std::make_pair(LinkCondition::Polling, std::string()),
                                    .Status = 0x13,
                                    .ReplyUtcMs = ReplyMs,
                                    .MachineState = StateBoard::MachineStateFields{"Feed hold", StateCategory::Hold, SinceMs},
                                    .Previous = StateBoard::PreviousState{"Running", StateCategory::Running, 12300},
                                    .Shift = shift};
    // Published in one call, not through the setters, which would publish once for each part. No
    // bit names were given for m1, so "bits" is an empty object, not null, as a word is known.
    board.Publish("m1", moment);
    const Messages sent = broker.Take();
    EXPECT_EQ(std::ranges::count(sent, std::string("shop/m1/json"), &Messages::value_type::first), 1);
    const auto json = std::ranges::find(sent, std::string("shop/m1/json"), &Messages::value_type::first);
    ASSERT_NE(json, sent.end());
    EXPECT_EQ(json->second,
              R"({"time":"2026-12-15T13:41:49.207Z","link":"polling","status":"00000013","state":"Feed hold",)"
              R"("category":"hold","since":"2026-12-15T13:41:40.000Z",)"
              R"("previous":{"state":"Running","category":"running","seconds":12.3},)"
              R"("shift":{"start":"2026-12-15T12:41:40.000Z","end":"2026-12-15T14:41:40.000Z","seconds":{"running":1800,)"
              R"("hold":12.3,"idle":0,"setup":0,"alarm":0,"emergency":0,"off":0,"unknown":0}},"bits":{},"error":null})");

    StateBoard::Moment later = moment;
    later.ReplyUtcMs = ReplyMs + 1000;
    // The current state's share of the shift grows with every reply. Were that taken for a change,
    // each reply would send a JSON payload.
    later.Shift->Ms[static_cast<std::size_t>(StateCategory::Hold)] += 1000;
    board.Publish("m1", later);
    EXPECT_TRUE(broker.Take().empty()) << "the time going on is no change";
}

// The shift's production: retained, published when its payload changed, in the retained state
// at every connection, with null for what is not defined. An alert goes out once, not retained,
// never in the retained state, and to the listener with the same JSON.
TEST_F(Board, PublishesTheShiftsProductionRetainedAndEachAlertOnce)
{
    std::vector<std::string> heard;
    board.OnAlert([&](const std::string& json) { heard.push_back(json); });
    board.BrokerConnected();
    broker.Take();
    const ShiftTime shift{SinceMs - 3600000, SinceMs + 3600000, {}};
    // The figures are handed over ready made; performance, the overall figure and the ideal cycle
    // are left unset and must come out as null. The given ratios fit the inputs: 2400000 of
    // 3000000 ms is 0.8, and 19 good parts of 20 is 0.95.
    OeeFigures figures;
    figures.Inputs.PlannedMs = 3000000;
    figures.Inputs.CategoryMs[static_cast<std::size_t>(StateCategory::Running)] = 2400000;
    figures.Inputs.CategoryMs[static_cast<std::size_t>(StateCategory::Alarm)] = 600500;
    figures.Inputs.Parts = 20;
    figures.Inputs.Scrap = 1;
    figures.Inputs.LastCycleMs = 118000;
    figures.Inputs.AverageCycleMs = 120500;
    figures.Availability = 0.8;
    figures.Quality = 0.95;
    figures.Utilisation = 0.8;
    board.PublishProduction("m1", shift, figures, ReplyMs);
    const std::string oee =
        R"({"time":"2026-12-15T13:41:49.207Z","shift":{"start":"2026-12-15T12:41:40.000Z","end":"2026-12-15T14:41:40.000Z"},)"
        R"("planned_seconds":3000,"running_seconds":2400,"seconds":{"running":2400,"hold":0,"idle":0,"setup":0,)"
        R"("alarm":600.5,"emergency":0,"off":0,"unknown":0},"parts":20,"scrap":1,"availability":0.8,"performance":null,)"
        R"("quality":0.95,"oee":null,"utilisation":0.8,"ideal_cycle_seconds":null,"last_cycle_seconds":118,)"
        R"("average_cycle_seconds":120.5})";
    // The production message is the only one sent: publishing it brings no new JSON payload for
    // the controller.
    EXPECT_EQ(broker.Take(), (Messages{{"shop/m1/oee", oee}}));
    board.PublishProduction("m1", shift, figures, ReplyMs);
    EXPECT_TRUE(broker.Take().empty()) << "the same payload again";

    // The state began 9.207 s before the alert's time, but the payload shows the 9 given in
    // Seconds; it is not worked out from the two times.
    const AlertEvent alert{.Rule = 1, .Subject = "alarm", .State = "Spindle alarm", .SinceUtcMs = SinceMs,
                           .AtUtcMs = ReplyMs, .Seconds = 9, .Repeat = false, .Cleared = false};
    board.PublishAlert("m1", alert);
    const std::string json =
        R"({"machine":"m1","rule":1,"subject":"alarm","state":"Spindle alarm","since":"2026-12-15T13:41:40.000Z",)"
        R"("seconds":9,"repeat":false,"cleared":false,"time":"2026-12-15T13:41:49.207Z"})";
    EXPECT_EQ(broker.Take(), (Messages{{"shop/m1/alert", json}}));
    EXPECT_EQ(broker.unretained, std::vector<std::string>{"shop/m1/alert"});
    EXPECT_EQ(heard, std::vector<std::string>{json});

    board.BrokerDisconnected();
    board.BrokerConnected();
    // The production payload returns unchanged and once, as part of the retained state, while the
    // alert is absent.
    const Messages again = broker.Take();
    EXPECT_EQ(std::ranges::count(again, Messages::value_type{"shop/m1/oee", oee}), 1);
    EXPECT_TRUE(std::ranges::none_of(again, [](const auto& message) { return message.first == "shop/m1/alert"; }));
}

// A controller linked anew (a changed configuration) knows no link and no word at first: the
// JSON payload keeps those it had, as the plain topics do.
TEST_F(Board, AControllerLinkedAnewKeepsItsPublishedLinkAndWordUntilItKnowsItsOwn)
{
    board.BrokerConnected();
    SetLink("m1", LinkCondition::Closed, "");
    SetStatus("m1", 0x21, ReplyMs);
    broker.Take();
    // Built apart from the fixture's map, so it really lacks the condition, the word and the reply
    // time. Through SetMachineState the earlier parts would have been published again and the test
    // would show nothing.
    StateBoard::Moment relinked;
    relinked.MachineState = StateBoard::MachineStateFields{"No link", StateCategory::Off, SinceMs};
    board.Publish("m1", relinked);
    const std::string json = broker.Newest("shop/m1/json").value_or("");
    EXPECT_EQ(Plain(), (Messages{{"shop/m1/state", "No link"}, {"shop/m1/category", "off"}}));
    // The reply time is kept together with the word it belongs to, while the state is already the
    // new one.
    EXPECT_NE(json.find(R"("time":"2026-12-15T13:41:49.207Z","link":"closed","status":"00000021","state":"No link")"),
              std::string::npos);
}

// Two messages may await acknowledgement at once, and the queue may hold one more than the
// retained state needs.
struct SmallBoard : Board {
    SmallBoard() : Board({.Queued = 1, .InFlight = 2}) {}
};

TEST_F(SmallBoard, HoldsBackWhatTheBrokerHasNotAcknowledgedAndStaysBounded)
{
    board.BrokerConnected();  // "online": one in flight
    // Ten words make twenty messages. Word 1 takes the second place in flight, leaving nineteen
    // for a queue bounded at nine: the ten oldest are dropped, and what stays is the JSON payload
    // of word 6 and both messages of words 7 to 10.
    for (std::uint32_t word = 1; word <= 10; ++word)
        SetStatus("m1", word, ReplyMs);
    EXPECT_EQ(broker.Take().size(), 2u) << "online and word 1; the rest waits for acknowledgements";
    EXPECT_EQ(board.QueuedCount(), 9u)
        << "one message beyond the retained state (8: online and seven topics): the newest words with their JSON";
    EXPECT_EQ(board.DroppedCount(), 10u);
    // Each acknowledgement lets one more message out: nine from the queue, then "online" and the
    // status word of the state that follows. Fewer than eleven would cut the expected list short.
    for (int ack = 0; ack < 11; ++ack)
        board.Delivered();
    EXPECT_EQ(Plain(), (Messages{{"shop/m1/status", "00000007"},
                                 {"shop/m1/status", "00000008"},
                                 {"shop/m1/status", "00000009"},
                                 {"shop/m1/status", "0000000A"},
                                 {"shop/service", "online"},
                                 {"shop/m1/status", "0000000A"}}))
        << "after dropping, the whole state follows the queue";
}

// However many controllers, the whole state fits: republishing it drops nothing, so it goes out
// once, not again and again.
TEST_F(SmallBoard, RepublishesAStateLargerThanTheLimitOnceAndWhole)
{
    // Each controller queues a status word and a JSON payload, eight messages in all, though
    // Queued is 1: the bound grows with the controllers.
    for (const std::string name : {"m1", "m2", "m3", "m4"})
        SetStatus(name, 1, ReplyMs);
    board.BrokerConnected();
    // The connection has seventeen messages to send, eight queued and nine of state. Nothing
    // empties the record inside the loop, so it runs all 100 rounds, and Delivered is also called
    // with nothing in flight, which must not disturb the counting.
    for (int ack = 0; ack < 100 && !broker.sent.empty(); ++ack) {
        board.Delivered();
        board.Delivered();
    }
    EXPECT_EQ(board.DroppedCount(), 0u);
    // A second "online" would mean that the state had been republished.
    EXPECT_EQ(std::ranges::count(broker.Take(), std::make_pair(std::string("shop/service"), std::string("online"))), 1);
    EXPECT_EQ(board.QueuedCount(), 0u);
}

} // namespace

namespace {

TEST_F(Board, ABoardsMarkGoesOnEachControllersServiceTopicAndItsWatchSeesEachJson)
{
    std::vector<std::pair<std::string, std::string>> watched;
    board.WatchJson([&](const std::string& name, const std::string& json) { watched.emplace_back(name, json); });
    // Set before any controller exists: m1 gets the mark at the connection, m2 as soon as its
    // first moment is published.
    board.MarkService(R"({"name":"link-a","board":"http://10.0.0.5:8080"})");
    SetLink("m1", LinkCondition::Waiting, "");
    board.BrokerConnected();
    EXPECT_EQ(broker.Newest("shop/m1/service"), R"({"name":"link-a","board":"http://10.0.0.5:8080"})");
    SetLink("m2", LinkCondition::Polling, "");
    EXPECT_EQ(broker.Newest("shop/m2/service"), R"({"name":"link-a","board":"http://10.0.0.5:8080"})") << "added while connected";
    ASSERT_FALSE(watched.empty());
    EXPECT_EQ(watched.back().first, "m2");
    EXPECT_EQ(watched.back().second, broker.Newest("shop/m2/json"));
    board.RemoveController("m2");
    EXPECT_EQ(broker.Newest("shop/m2/service"), "");
    // The watch hears of a removal as an empty JSON text under the controller's name.
    EXPECT_EQ(watched.back(), (std::pair<std::string, std::string>{"m2", ""}));
}

} // namespace
