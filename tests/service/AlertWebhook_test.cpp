// The alerts' webhook against receivers of the test's own on the test's event loop: alerts arrive
// in order as JSON POSTs, one the receiver did not take is tried again at growing pauses, a
// bounded number of times, a failing stretch is logged once with its end, and a receiver that
// never answers holds up nothing else on the loop.

#include "AlertWebhook.h"

#include "EventLoop.h"
#include "HttpReceiver.h"
#include "LoopbackSockets.h"
#include "RunLoopUntil.h"
#include "SilentServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct Webhook : ::testing::Test {
    std::vector<std::string> Bodies(const HttpReceiver& receiver) const
    {
        std::vector<std::string> bodies;
        for (const HttpReceiver::Request& request : receiver.Requests())
            bodies.push_back(request.Body);
        return bodies;
    }

    EventLoop loop;
    std::vector<std::string> logged;
    AlertWebhook::Log log = [this](const std::string& line) { logged.push_back(line); };
    AlertWebhook::Limits quick{.Queued = 10, .Attempts = 3, .FirstPause = 5ms, .LongestPause = 20ms, .TimeLimit = 2s};
};

TEST_F(Webhook, PostsEachAlertAsJsonInOrder)
{
    HttpReceiver receiver(loop, [](int) { return 200; });
    AlertWebhook hook(loop, receiver.Url(), log, quick);
    const std::vector<std::string> alerts{R"({"rule":1})", R"({"rule":2,"state":"车床 alarm"})", R"({"rule":3})"};
    for (const std::string& alert : alerts)
        hook.Post(alert);
    ASSERT_TRUE(RunLoopUntil(loop, [&] { return receiver.Requests().size() == alerts.size() && hook.WaitingCount() == 0; }));
    EXPECT_EQ(Bodies(receiver), alerts);
    const std::string& head = receiver.Requests().front().Head;
    EXPECT_EQ(head.rfind("POST /alerts HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("Content-Type: application/json"), std::string::npos) << head;
    EXPECT_EQ(logged, std::vector<std::string>{});
}

// Two refusals, then the receiver takes it: the alert is sent a third time, the one behind it
// waits its turn, and the stretch is logged once, with its end.
TEST_F(Webhook, RetriesAnAlertNotTakenAndLogsTheFailingStretchOnce)
{
    HttpReceiver receiver(loop, [](int request) { return request <= 2 ? 503 : 204; });
    AlertWebhook hook(loop, receiver.Url(), log, quick);
    hook.Post("A");
    hook.Post("B");
    ASSERT_TRUE(RunLoopUntil(loop, [&] { return hook.WaitingCount() == 0; }));
    EXPECT_EQ(Bodies(receiver), (std::vector<std::string>{"A", "A", "A", "B"}));
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "webhook " + receiver.Url() +
                              ": cannot deliver an alert (the receiver answered HTTP 503); retrying up to 3 times per alert",
                          "webhook " + receiver.Url() + ": delivering again"}));
    EXPECT_EQ(hook.DroppedCount(), 0u);
}

// A receiver that takes the connection and never answers: each attempt ends at the time limit
// while the loop goes on with its other work; after its attempts an alert is dropped, and beyond
// the queue's bound the oldest waiting one is.
TEST_F(Webhook, GivesUpAfterItsAttemptsWithoutHoldingTheLoop)
{
    const SilentServer silent;
    quick.Attempts = 2;
    quick.Queued = 2;
    quick.TimeLimit = 100ms;
    AlertWebhook hook(loop, "http://127.0.0.1:" + std::to_string(silent.Port()) + "/", log, quick);
    hook.Post("A");
    hook.Post("B");
    hook.Post("C");  // B makes room: A is on its way
    EXPECT_EQ(hook.WaitingCount(), 2u);
    int ticks = 0;
    std::function<void()> tick = [&] {
        ++ticks;
        loop.At(EventLoop::Clock::now() + 10ms, tick);
    };
    tick();
    ASSERT_TRUE(RunLoopUntil(loop, [&] { return hook.WaitingCount() == 0; }));
    EXPECT_EQ(hook.DroppedCount(), 3u);
    EXPECT_GT(ticks, 20) << "the loop ran its other timers meanwhile";
    ASSERT_EQ(logged.size(), 1u) << "one line for the whole stretch";
    EXPECT_NE(logged[0].find(": cannot deliver an alert (Operation timed out after "), std::string::npos) << logged[0];
}

} // namespace
