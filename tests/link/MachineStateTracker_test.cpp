#include "MachineStateTracker.h"

#include "LatheProfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// A tracker on hand-set clocks, keeping every change it hands on.
class TrackerTest : public ::testing::Test {
protected:
    system_clock::time_point wall = system_clock::time_point{} + 1'800'000'000s;
    steady_clock::time_point steady = steady_clock::time_point{} + 1000s;
    std::vector<StateChange> changes;
    MachineStateTracker tracker{"Lathe 3", LatheProfile(),
                                {[this] { return wall; }, [this] { return steady; }}};

    TrackerTest()
    {
        tracker.OnChange = [this](const StateChange& change) { changes.push_back(change); };
    }
    void Pass(milliseconds time)
    {
        wall += time;
        steady += time;
    }
    void Linked(bool on) { tracker.LineChanged({on, on}); }
    std::vector<std::string> StateNames() const
    {
        std::vector<std::string> names;
        for (const StateChange& change : changes)
            names.push_back(change.State);
        return names;
    }
    std::int64_t WallMs() const { return duration_cast<milliseconds>(wall.time_since_epoch()).count(); }
};

TEST_F(TrackerTest, NothingIsHandedOnBeforeTheFirstLink)
{
    Linked(true);
    tracker.StatusDecoded(0x01);
    tracker.Ticked();
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(tracker.Recording());
}

TEST_F(TrackerTest, ALinkGoesFromNoLinkThroughNoReplyToTheWordsStatesAndBackWhenRepliesStop)
{
    tracker.LinkBegun();
    Pass(100ms);
    Linked(true);
    Pass(165ms);
    tracker.StatusDecoded(0x01);
    tracker.StatusDecoded(0x01);  // no change, nothing handed on
    Pass(165ms);
    tracker.StatusDecoded(0x03);
    Pass(165ms);
    tracker.StatusDecoded(0xA3);
    Pass(2000ms);
    tracker.Ticked();  // exactly StaleAfter: still the word's state
    Pass(1ms);
    tracker.Ticked();
    Pass(100ms);
    Linked(false);

    EXPECT_EQ(StateNames(), (std::vector<std::string>{"No link", "Running", "Feed hold", "Emergency stop",
                                                      "No reply", "No link"}))
        << "no No reply while the first reply is awaited";
    EXPECT_EQ(changes[3].Category, StateCategory::Emergency);
    EXPECT_EQ(changes[3].StatusWord, 0xA3u);
    EXPECT_EQ(changes.back().TimeUtcMs, WallMs());
    EXPECT_EQ(tracker.CurrentDefinition().Name, "No link");
}

TEST_F(TrackerTest, AClockStepNeitherShortensNorDoublesAState)
{
    tracker.LinkBegun();
    Linked(true);
    tracker.StatusDecoded(0x01);
    const std::int64_t runningFrom = changes.back().TimeUtcMs;
    for (const seconds step : {-3600s, 3600s}) {
        wall += step;  // the wall clock jumps; the monotonic clock does not
        Pass(1000ms);
        tracker.StatusDecoded(0x00);
        tracker.StatusDecoded(0x01);
    }
    ASSERT_EQ(StateNames().back(), "Running");
    const std::int64_t idleFrom = changes[changes.size() - 2].TimeUtcMs;
    EXPECT_EQ(idleFrom - runningFrom, 2000);  // two seconds of it, whatever the wall clock did
    // A new Link takes the wall clock again, but never back behind the newest stamp.
    wall -= 7200s;
    tracker.LinkBegun();
    Pass(10ms);
    Linked(false);
    EXPECT_GE(changes.back().TimeUtcMs, idleFrom);
}

TEST_F(TrackerTest, ANewProfileIsAChangeOnlyWhenTheStateItGivesIsAnother)
{
    tracker.LinkBegun();
    Linked(true);
    tracker.StatusDecoded(0x01);
    const std::size_t before = changes.size();
    tracker.SetProfile(LatheProfile());
    EXPECT_EQ(changes.size(), before);
    MachineProfile renamed = LatheProfile();
    renamed.States[3].Name = "Cutting";
    tracker.SetProfile(renamed);
    EXPECT_EQ(StateNames().back(), "Cutting");
}

TEST_F(TrackerTest, TheNewestFailureIsKeptWithTheDevicesWordsUntilTheNextLink)
{
    tracker.LinkBegun();
    tracker.LinkFailed("Unable to open com port", "No such file or directory");
    EXPECT_EQ(tracker.LastError(), "Unable to open com port: No such file or directory");
    tracker.LinkBegun();
    EXPECT_EQ(tracker.LastError(), "");
}

// Each coarse reading is the same clock as the fine one, only less fine: never ahead of it, and
// behind it by no more than its grain (a wrong base would be hours or years off).
template <class Clock>
void ExpectSameClock(typename Clock::time_point (*coarseNow)())
{
    const auto coarse = coarseNow();
    const auto fine = Clock::now();
    EXPECT_LE(coarse, fine);
    EXPECT_LT(fine - coarse, 1s);
}

TEST(CoarseClocks, AreTheMonotonicAndTheWallClockToAFewMilliseconds)
{
    ExpectSameClock<steady_clock>(CoarseSteadyNow);
    ExpectSameClock<system_clock>(CoarseWallNow);
}

} // namespace
