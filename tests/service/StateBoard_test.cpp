#include "FakeBrokerClient.h"
#include "LinkTracker.h"
#include "StateBoard.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

struct Board : ::testing::Test {
    explicit Board(StateBoard::Limits limits = {})
        : board("shop", broker, limits, [this](const std::string& line) { logged.push_back(line); })
    {
    }
    FakeBroker broker;
    std::vector<std::string> logged;
    StateBoard board;
};

TEST_F(Board, PublishesTheRetainedStateOnConnectionAndThenOnlyChanges)
{
    board.SetLink("m1", LinkCondition::Waiting, "");
    board.SetStatus("m1", 0xC0DE0001);
    EXPECT_TRUE(broker.sent.empty()) << "nothing goes out before the broker is there";
    board.BrokerConnected();
    EXPECT_EQ(broker.Take(), (Messages{{"shop/m1/link", "waiting"}, {"shop/m1/error", ""}, {"shop/m1/status", "C0DE0001"},
                                       {"shop/service", "online"}, {"shop/m1/link", "waiting"}, {"shop/m1/error", ""},
                                       {"shop/m1/status", "C0DE0001"}}))
        << "the changes made meanwhile, then the whole state";

    board.SetStatus("m1", 0xC0DE0001);
    board.SetLink("m1", LinkCondition::Waiting, "");
    EXPECT_TRUE(broker.Take().empty()) << "no change, no message";
    board.SetStatus("m1", 0xab);
    board.SetLink("m2", LinkCondition::Refused, "Unable to open com port (win error code: 2)");
    EXPECT_EQ(broker.Take(), (Messages{{"shop/m1/status", "000000AB"},
                                       {"shop/m2/link", "refused"},
                                       {"shop/m2/error", "Unable to open com port (win error code: 2)"}}));
}

TEST_F(Board, PublishesEachNewMachineStateWithItsCategoryAndKeepsItInTheRetainedState)
{
    board.BrokerConnected();
    broker.Take();
    board.SetMachineState("m1", "Running", "running");
    board.SetMachineState("m1", "Running", "running");
    board.SetMachineState("m1", "No reply", "off");
    EXPECT_EQ(broker.Take(), (Messages{{"shop/m1/state", "Running"}, {"shop/m1/category", "running"},
                                       {"shop/m1/state", "No reply"}, {"shop/m1/category", "off"}}));

    board.BrokerDisconnected();
    board.BrokerConnected();
    EXPECT_EQ(broker.Take(), (Messages{{"shop/service", "online"}, {"shop/m1/state", "No reply"}, {"shop/m1/category", "off"}}));
}

TEST_F(Board, QueuesChangesWhileTheBrokerIsAwayAndRepublishesOnReconnection)
{
    board.BrokerConnected();
    board.SetStatus("m1", 1);
    broker.Take();
    board.BrokerDisconnected();
    board.SetStatus("m1", 2);
    board.SetStatus("m1", 3);
    EXPECT_EQ(board.QueuedCount(), 2u);
    board.BrokerConnected();
    EXPECT_EQ(broker.Take(), (Messages{{"shop/m1/status", "00000002"}, {"shop/m1/status", "00000003"},
                                       {"shop/service", "online"}, {"shop/m1/status", "00000003"}}));
}

// A message the client refuses as such would be refused on every try: it goes, once logged, and
// everything queued behind it still reaches the broker.
TEST_F(Board, DropsAMessageTheClientRefusesAsSuchAndSendsTheRest)
{
    broker.refusedTopic = "shop/m1/status";
    board.SetStatus("m1", 7);
    board.SetLink("m2", LinkCondition::Waiting, "");
    board.BrokerConnected();
    EXPECT_EQ(broker.Take(), (Messages{{"shop/m2/link", "waiting"}, {"shop/m2/error", ""}, {"shop/service", "online"},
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
    broker.takes = false;  // the connection dropped before the board heard of it
    board.SetStatus("m1", 7);
    EXPECT_EQ(board.QueuedCount(), 1u);
    broker.takes = true;
    board.BrokerDisconnected();
    board.BrokerConnected();
    EXPECT_EQ(broker.Take().front(), (std::pair<std::string, std::string>{"shop/m1/status", "00000007"}));
}

struct SmallBoard : Board {
    SmallBoard() : Board({.Queued = 4, .InFlight = 2}) {}
};

TEST_F(SmallBoard, HoldsBackWhatTheBrokerHasNotAcknowledgedAndStaysBounded)
{
    board.BrokerConnected();  // "online": one in flight
    for (std::uint32_t word = 1; word <= 10; ++word)
        board.SetStatus("m1", word);
    EXPECT_EQ(broker.Take().size(), 2u) << "online and word 1; the rest waits for acknowledgements";
    EXPECT_EQ(board.QueuedCount(), 4u);
    EXPECT_EQ(board.DroppedCount(), 5u);
    for (int ack = 0; ack < 10; ++ack)
        board.Delivered();
    EXPECT_EQ(broker.Take(), (Messages{{"shop/m1/status", "00000007"},
                                       {"shop/m1/status", "00000008"},
                                       {"shop/m1/status", "00000009"},
                                       {"shop/m1/status", "0000000A"},
                                       {"shop/service", "online"},
                                       {"shop/m1/status", "0000000A"}}))
        << "after dropping, the whole state follows the queue";
}

// A fleet whose whole state alone outgrows the queue: it goes out once, and then nothing more.
TEST_F(SmallBoard, RepublishesAStateLargerThanTheQueueOnce)
{
    for (const std::string name : {"m1", "m2", "m3"}) {
        board.SetLink(name, LinkCondition::Polling, "");
        board.SetStatus(name, 7);
    }
    board.BrokerConnected();
    std::size_t published = 0;
    for (int ack = 0; ack < 100; ++ack) {
        published += broker.Take().size();
        board.Delivered();
    }
    EXPECT_EQ(published, 4u + 1 + 3 * 3) << "the 4 changes still queued, then online and link, error and status of each";
    EXPECT_EQ(board.QueuedCount(), 0u);
}

struct Tracker : Board {
    Tracker()
    {
        board.BrokerConnected();
        broker.Take();
        tracker.OnChange = [this](LinkCondition condition) { changes.push_back(condition); };
    }
    std::vector<std::string> Links()
    {
        std::vector<std::string> links;
        for (const auto& [topic, payload] : broker.Take())
            if (topic == "shop/m1/link")
                links.push_back(payload);
            else if (topic == "shop/m1/status")
                links.push_back("status " + payload);
        return links;
    }
    LinkTracker tracker{"m1", board};
    std::vector<LinkCondition> changes;
};

TEST_F(Tracker, WaitsUntilTheFirstReplyAndWhileDsrIsOff)
{
    tracker.Opened();
    tracker.LineChanged({.CTS = true, .DSR = true});
    EXPECT_EQ(Links(), (std::vector<std::string>{"waiting"}));
    tracker.StatusDecoded(0x10);
    tracker.StatusDecoded(0x10);
    EXPECT_EQ(Links(), (std::vector<std::string>{"status 00000010", "polling"}));
    tracker.LineChanged({.CTS = true, .DSR = false});
    EXPECT_EQ(Links(), (std::vector<std::string>{})) << "DSR off counts at the next tick";
    tracker.StatusDecoded(0x11);  // bytes already in the ring
    tracker.Ticked();
    EXPECT_EQ(Links(), (std::vector<std::string>{"status 00000011", "waiting"}));
    tracker.LineChanged({.CTS = true, .DSR = true});
    tracker.StatusDecoded(0x11);
    EXPECT_EQ(Links(), (std::vector<std::string>{"polling"}));
    EXPECT_EQ(changes, (std::vector<LinkCondition>{LinkCondition::Waiting, LinkCondition::Polling,
                                                   LinkCondition::Waiting, LinkCondition::Polling}));
}

TEST_F(Tracker, ALossIsReportedOnceAndNotAsWaiting)
{
    tracker.Opened();
    tracker.LineChanged({.CTS = true, .DSR = true});
    tracker.StatusDecoded(1);
    broker.Take();
    tracker.LineChanged({});  // the component reports both lines off as it finds the device gone
    tracker.LinkFailed("Read failed (win error code: 104)", "connection reset");
    EXPECT_EQ(tracker.LastFailure(), "Read failed (win error code: 104): connection reset");
    tracker.Failed(LinkCondition::Lost, tracker.LastFailure());
    EXPECT_EQ(broker.Take(), (Messages{{"shop/m1/link", "lost"},
                                       {"shop/m1/error", "Read failed (win error code: 104): connection reset"}}));
    tracker.Opened();
    EXPECT_EQ(tracker.LastFailure(), "");
    EXPECT_EQ(broker.Take(), (Messages{{"shop/m1/link", "waiting"}, {"shop/m1/error", ""}})) << "the error is cleared";
}

} // namespace
