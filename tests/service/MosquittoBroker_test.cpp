// The broker client against a real broker: its events happen on the client's network thread and
// must reach the receiver only through the post it was given, never by a call on that thread.

#include "HeldHandOvers.h"
#include "MosquittoBroker.h"
#include "MosquittoProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

struct BrokerEvents : ::testing::Test {
    BrokerEvents()
    {
        broker.Start();
    }
    // Waits for the client's next posts and runs them here; the events they carried, in order.
    std::vector<std::string> RunPosted()
    {
        if (!held.waitForOne())
            return {"(nothing posted)"};
        held.runAll();
        return std::exchange(events, {});
    }

    MosquittoProcess broker;
    HeldHandOvers held;
    std::vector<std::string> events;  // only ever touched on the test's thread
    MosquittoBroker client{"127.0.0.1", broker.port, {"shop/service", "offline"}, held.post(),
                           {.Connected = [this] { events.push_back("connected"); },
                            .Disconnected = [this](const std::string& reason) { events.push_back("gone: " + reason); },
                            .Delivered = [this] { events.push_back("delivered"); }}};
};

TEST_F(BrokerEvents, ComeOnlyThroughThePostInTheirOrder)
{
    ASSERT_EQ(client.Connect(), "");
    EXPECT_EQ(RunPosted(), (std::vector<std::string>{"connected"}));

    ASSERT_EQ(client.Publish("shop/m1/link", "polling").Outcome, PublishResult::Taken);
    EXPECT_EQ(RunPosted(), (std::vector<std::string>{"delivered"}));

    client.Stop();  // publishes the last will itself (acknowledged or not by then), then disconnects
    std::vector<std::string> last = RunPosted();
    while (!last.empty() && last.back() == "delivered")
        std::ranges::move(RunPosted(), std::back_inserter(last));
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back(), "gone: disconnected");
}

// A message no broker may take is refused as such, so that the board drops it; one that only
// waits for a connection is put off.
TEST_F(BrokerEvents, TellsAMessageRefusedAsSuchFromOneThatMustWait)
{
    const struct {
        std::string topic;
        PublishResult::Kind outcome;
    } cases[] = {
        {"shop/m1/link", PublishResult::Later},
        {"shop/m\xff/link", PublishResult::Refused},
        {"shop/+/link", PublishResult::Refused},
        {"", PublishResult::Refused},
    };
    for (const auto& c : cases) {
        const PublishResult result = client.Publish(c.topic, "polling");
        EXPECT_EQ(result.Outcome, c.outcome) << c.topic << ": " << result.Refusal;
        EXPECT_EQ(result.Refusal.empty(), c.outcome != PublishResult::Refused) << c.topic;
    }
}

} // namespace
