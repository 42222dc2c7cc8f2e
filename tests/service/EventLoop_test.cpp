/*
 * Runs a real event loop on the test's thread and checks the order of posted tasks and timers,
 * cancelling, waking from another thread, who is blamed for a failure, and signals. Tests queue
 * their work first, and one of the queued tasks or timers has to stop the loop, since the run
 * returns only then. Tasks leave their names in one list and failures arrive in another through
 * the loop's reporter; both are compared after the run.
 */
#include "EventLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>
#include <string>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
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
        // The name is captured by value because the task runs long after this call has returned.
        return [this, name] { ran.push_back(name); };
    }
    // What the loop reported, "owner: what" ("service: what" for its own), in sorted order.
    std::vector<std::string> Reported()
    {
        std::ranges::sort(reports);
        return reports;
    }

    std::vector<std::string> ran;
    std::vector<std::string> reports;
    // Declared after the two lists so that it is destroyed before them: its reporter writes into
    // reports.
    EventLoop loop{[this](const std::string& owner, const std::string& what) {
        reports.push_back((owner.empty() ? "service" : owner) + ": " + what);
    }};
};

TEST_F(Loop, RunsPostedTasksInPostingOrderIncludingThosePostedWhileRunning)
{
    loop.Post(Note("a"));
    // While b runs, c is already queued, so d lands behind c, and the stop, posted after d, lets d
    // run first.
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
    // One reading of the clock serves every deadline, so the two at 10 ms are exactly equal and
    // only the order of setting can separate them. The timer set first has the latest deadline,
    // which shows that setting order alone does not decide.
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
    // Set before its victim, so it runs first of the two due at 5 ms. It takes dueTogether by
    // reference because the victim's id is assigned only afterwards.
    loop.At(now + 5ms, [&] {
        ran.push_back("canceller");
        loop.Cancel(dueTogether);
    });
    dueTogether = loop.At(now + 5ms, Note("cancelled by the one due with it"));
    // Due 5 ms after the pair, so a timer that had survived its cancelling would have had its turn
    // and shown up in ran.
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
    // The thread is started from inside a task, so its post cannot come before the loop is
    // running.
    loop.Post([&] {
        poster = std::thread([this] {
            loop.Post([this] {
                ran.push_back("from the other thread");
                loop.Stop();
            });
        });
    });
    RunGuarded();
    // Joined only after the run, as poster is assigned by a task of that run; a thread still
    // joinable when destroyed would end the process.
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

TEST_F(Loop, ATaskThatThrowsIsReportedOnceWithItsOwnerAndTheLoopGoesOn)
{
    // The count starts at 1 and is never read down, so a handler still being watched would be
    // called again and again in the 20 ms before the stop, and handlerRuns would pass 1.
    const int alwaysReady = ::eventfd(1, EFD_CLOEXEC);  // never read: readable at every wait
    ASSERT_GE(alwaysReady, 0);
    int handlerRuns = 0;
    const auto now = EventLoop::Clock::now();
    {
        // The scope closes before the loop runs, so the owner has to be noted when the work is
        // handed over, not when it throws.
        const EventLoop::OnBehalfOf owner(loop, "Lathe 3");
        loop.Post([] { throw std::runtime_error("posted"); });
        loop.At(now, [] { throw std::runtime_error("timer"); });
        loop.Watch(alwaysReady, EPOLLIN, [&](std::uint32_t) {
            ++handlerRuns;
            throw std::runtime_error("handler");
        });
    }
    // Outside the scope and not a std::exception: it has neither an owner nor a what() to report.
    loop.Post([] { throw 42; });
    loop.At(now + 20ms, [this] {
        ran.push_back("after them");
        loop.Stop();
    });
    RunGuarded();
    ::close(alwaysReady);
    EXPECT_EQ(ran, (std::vector<std::string>{"after them"}));
    // Compared sorted, so the test does not depend on whether posts, timers or handlers go first.
    EXPECT_EQ(Reported(), (std::vector<std::string>{"Lathe 3: handler", "Lathe 3: posted", "Lathe 3: timer",
                                                    "service: an exception that is no std::exception"}));
    EXPECT_EQ(handlerRuns, 1) << "a handler that threw is no longer called";
}

TEST_F(Loop, WhatATaskSetsGoingIsItsOwnersAndSoIsWhatComesThroughItsPoster)
{
    std::thread other;
    {
        const EventLoop::OnBehalfOf owner(loop, "Mill 1");
        // The timer is set during the run, after the scope has ended, so its owner can only come
        // from the task that sets it.
        loop.Post([this] { loop.At(EventLoop::Clock::now(), [] { throw std::runtime_error("timer of its task"); }); });
        // PostToLoop() is called here, on the test's thread and within the scope, so the poster
        // carries Mill 1 to the other thread. A plain Post from that thread falls to the service.
        other = std::thread([this, post = loop.PostToLoop()] {
            post([] { throw std::runtime_error("through its poster"); });
            loop.Post([] { throw std::runtime_error("posted on another thread"); });
            // Stops by way of a timer: the task posted after the scope may be queued behind this
            // one, depending on the threads, and a direct stop could leave it unrun.
            loop.Post([this] { loop.At(EventLoop::Clock::now(), [this] { loop.Stop(); }); });
        });
    }
    loop.Post([] { throw std::runtime_error("after its scope"); });
    RunGuarded();
    other.join();
    EXPECT_EQ(Reported(), (std::vector<std::string>{"Mill 1: through its poster", "Mill 1: timer of its task",
                                                    "service: after its scope", "service: posted on another thread"}));
}

} // namespace

// SIGHUP runs what the loop was given for it and the loop goes on; SIGTERM still ends it.
TEST(LoopSignals, AHangUpRunsItsTaskAndATerminationEndsTheLoop)
{
    EventLoop loop;
    std::vector<std::string> ran;
    // SIGTERM is raised only from within this task, so "termination" in ran shows that the loop
    // outlived the SIGHUP and still took the later signal.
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
