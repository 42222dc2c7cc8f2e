#include "EventLoop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A loop that cannot hang a test: a guard stops it long after any test should be done, and says so.
struct Loop : ::testing::Test {
    void RunGuarded()
    {
        const auto guard = loop.At(EventLoop::Clock::now() + 10s, [this] {
            ADD_FAILURE() << "the loop was still running at the guard";
            loop.Stop();
        });
        loop.Run({});
        loop.Cancel(guard);
    }
    // A task that notes its name.
    EventLoop::Task Note(std::string name)
    {
        return [this, name] { ran.push_back(name); };
    }

    EventLoop loop;
    std::vector<std::string> ran;
};

TEST_F(Loop, RunsPostedTasksInPostingOrderIncludingThosePostedWhileRunning)
{
    loop.Post(Note("a"));
    loop.Post([this] {
        ran.push_back("b");
        loop.Post(Note("d"));
        loop.Post([this] { loop.Stop(); });
    });
    loop.Post(Note("c"));
    RunGuarded();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(Loop, RunsDueTimersByDeadlineAndThoseDueTogetherInTheOrderSet)
{
    const auto now = EventLoop::Clock::now();
    loop.At(now + 30ms, [this] {
        ran.push_back("last");
        loop.Stop();
    });
    loop.At(now + 20ms, Note("third"));
    loop.At(now - 1s, Note("first: long past"));
    loop.At(now + 10ms, Note("second, set first"));
    loop.At(now + 10ms, Note("second, set next"));
    RunGuarded();
    EXPECT_EQ(ran, (std::vector<std::string>{"first: long past", "second, set first", "second, set next", "third",
                                             "last"}));
}

TEST_F(Loop, ACancelledTimerNeverRunsEvenWhenCancelledByATimerDueWithIt)
{
    const auto now = EventLoop::Clock::now();
    const auto early = loop.At(now, Note("cancelled before the run"));
    EventLoop::TimerId dueTogether = 0;
    loop.At(now + 5ms, [&] {
        ran.push_back("canceller");
        loop.Cancel(dueTogether);
    });
    dueTogether = loop.At(now + 5ms, Note("cancelled by the one due with it"));
    loop.At(now + 10ms, [this] { loop.Stop(); });
    loop.Cancel(early);
    loop.Cancel(12345);  // unknown: ignored
    RunGuarded();
    EXPECT_EQ(ran, (std::vector<std::string>{"canceller"}));
}

TEST_F(Loop, APostFromAnotherThreadWakesTheWaitingLoop)
{
    // Nothing else is due: only the post's wake-up ends the wait before the guard.
    std::thread poster;
    loop.Post([&] {
        poster = std::thread([this] {
            loop.Post([this] {
                ran.push_back("from the other thread");
                loop.Stop();
            });
        });
    });
    RunGuarded();
    poster.join();
    EXPECT_EQ(ran, (std::vector<std::string>{"from the other thread"}));
}

TEST_F(Loop, ATimerSetByATaskRunsInTheSameRun)
{
    loop.Post([this] {
        loop.At(EventLoop::Clock::now(), [this] {
            ran.push_back("timer");
            loop.Stop();
        });
    });
    RunGuarded();
    EXPECT_EQ(ran, (std::vector<std::string>{"timer"}));
}

} // namespace

// SIGHUP runs what the loop was given for it and the loop goes on; SIGTERM still ends it.
TEST(LoopSignals, AHangUpRunsItsTaskAndATerminationEndsTheLoop)
{
    EventLoop loop;
    std::vector<std::string> ran;
    loop.OnHangUp([&] {
        ran.push_back("hang-up");
        std::raise(SIGTERM);
    });
    loop.Post([] { std::raise(SIGHUP); });
    const auto guard = loop.At(EventLoop::Clock::now() + 10s, [&] {
        ADD_FAILURE() << "the loop was still running at the guard";
        loop.Stop();
    });
    loop.Run([&] { ran.push_back("termination"); });
    loop.Cancel(guard);
    EXPECT_EQ(ran, (std::vector<std::string>{"hang-up", "termination"}));
}
