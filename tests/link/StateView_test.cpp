#include "StateView.h"

#include "ScopedTimeZone.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

system_clock::time_point Utc(year_month_day day, int hour, int minute = 0)
{
    return sys_days(day) + hours(hour) + minutes(minute);
}

const std::vector<ShiftTimes> ThreeShifts = {{1, 6 * 60, 14 * 60}, {2, 14 * 60, 22 * 60}, {3, 22 * 60, 6 * 60}};

// A history in memory that counts what it is asked for.
class StateViewTest : public testing::Test {
protected:
    struct Read {
        std::int64_t fromMs;
        std::int64_t toMs;
    };
    std::vector<RecordedState> history = {{UtcMs(Utc(2026y / 12 / 1, 0)), "Running", StateCategory::Running}};
    HistoryStamp stamp;
    std::vector<Read> reads;
    StateView view{[this](std::int64_t fromMs, std::int64_t toMs) {
                       reads.push_back({fromMs, toMs});
                       return history;
                   },
                   [this] { return stamp; }, 7};

private:
    ScopedTimeZone zone_{"UTC"};
};

TEST_F(StateViewTest, FollowsThePeriodUnderWayUntilSteppedAway)
{
    view.Update(ThreeShifts, Utc(2026y / 12 / 15, 13, 59), std::nullopt);
    EXPECT_EQ(view.Shown().Shift, 1);
    EXPECT_TRUE(view.FollowingNow());
    EXPECT_FALSE(view.StepShift(1)) << "a shift still to begin is not shown";
    EXPECT_FALSE(view.StepDay(1));

    view.Update(ThreeShifts, Utc(2026y / 12 / 15, 14, 1), std::nullopt);
    EXPECT_EQ(view.Shown().Shift, 2) << "followed as the shift ended";
    EXPECT_EQ(view.Recent().back().Period, view.Shown()) << "and charted";

    ASSERT_TRUE(view.StepDay(-1));
    view.Update(ThreeShifts, Utc(2026y / 12 / 15, 14, 2), std::nullopt);
    EXPECT_EQ(view.Shown().Day, 2026y / 12 / 14);
    EXPECT_FALSE(view.FollowingNow());
    EXPECT_TRUE(view.NextDayBegun());
    ASSERT_TRUE(view.StepShift(-1));
    view.Update(ThreeShifts, Utc(2026y / 12 / 15, 22, 1), std::nullopt);
    EXPECT_EQ(view.Shown().Shift, 1) << "a period stepped to stays as time goes on";
    EXPECT_EQ(view.Shown().Day, 2026y / 12 / 14);

    // The profile's shifts change: the shown period is no longer one of them.
    view.Update({{1, 7 * 60, 15 * 60}}, Utc(2026y / 12 / 15, 22, 2), std::nullopt);
    EXPECT_EQ(view.Shown().Day, 2026y / 12 / 15);
    EXPECT_TRUE(view.FollowingNow());

    view.Update(ThreeShifts, Utc(2026y / 12 / 15, 22, 3), std::nullopt);
    ASSERT_TRUE(view.StepShift(-2));
    view.ShowNow();
    view.Update(ThreeShifts, Utc(2026y / 12 / 15, 22, 4), std::nullopt);
    EXPECT_EQ(view.Shown().Shift, 3);
    EXPECT_TRUE(view.FollowingNow());
}

// The history is read for the last days' span, again only when that span or the history's stamp
// changes; a period outside the span is read on its own, and let go once left.
TEST_F(StateViewTest, ReadsTheHistoryOnlyWhenItCanDiffer)
{
    const auto now = Utc(2026y / 12 / 15, 10);
    view.Update(ThreeShifts, now, std::nullopt);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].fromMs, UtcMs(Utc(2026y / 12 / 9, 6)));
    EXPECT_EQ(reads[0].toMs, UtcMs(Utc(2026y / 12 / 15, 14)));
    view.Update(ThreeShifts, now + seconds(1), std::nullopt);
    EXPECT_EQ(reads.size(), 1u);

    stamp.Facts[3] = 1;  // a commit to the log
    history.push_back({UtcMs(now - hours(2)), "Idle", StateCategory::Idle});
    view.Update(ThreeShifts, now + seconds(2), std::nullopt);
    EXPECT_EQ(reads.size(), 2u);
    EXPECT_NEAR(*view.Timeline().UtilisationPercent, 50, 0.01) << "two of the four hours gone idle";

    // The current state, not yet written, counts without a read.
    view.Update(ThreeShifts, now + seconds(3), RecordedState{UtcMs(now - hours(1)), "Running", StateCategory::Running});
    EXPECT_EQ(reads.size(), 2u);
    EXPECT_NEAR(*view.Timeline().UtilisationPercent, 75, 0.01);

    ASSERT_TRUE(view.StepDay(-10));
    view.Update(ThreeShifts, now + seconds(4), std::nullopt);
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[2].fromMs, UtcMs(Utc(2026y / 12 / 5, 6)));
    EXPECT_EQ(reads[2].toMs, UtcMs(Utc(2026y / 12 / 5, 14)));
    view.ShowNow();
    view.Update(ThreeShifts, now + seconds(5), std::nullopt);
    EXPECT_EQ(reads.size(), 3u) << "the last days' read is kept";
}

// A stop under way when the shift began keeps its own start, the one its reason was given
// under, both in the shift under way and in a past one read on its own.
TEST_F(StateViewTest, AStopFromTheShiftBeforeKeepsItsStartAndReason)
{
    const std::int64_t stopStart = UtcMs(Utc(2026y / 12 / 15, 13, 40));
    history.push_back({stopStart, "Idle", StateCategory::Idle});
    history.push_back({UtcMs(Utc(2026y / 12 / 15, 14, 30)), "Running", StateCategory::Running});
    const std::vector<GivenReason> reasons = {{"Lathe 3", stopStart, "Tool change", false, "operator", stopStart + 60000}};
    for (const int daysLater : {0, 12}) {
        const auto now = Utc(2026y / 12 / 15, 15) + days(daysLater);
        view.Update(ThreeShifts, now, std::nullopt);
        if (daysLater > 0) {
            ASSERT_TRUE(view.StepDay(-daysLater));
        }
        view.Update(ThreeShifts, now + minutes(1), std::nullopt);
        const auto stops = view.ShownStops({}, reasons);
        ASSERT_EQ(stops.size(), 1u) << daysLater;
        EXPECT_EQ(stops[0].StartMs, stopStart) << daysLater;
        EXPECT_EQ(stops[0].Reason, "Tool change") << daysLater;
        EXPECT_EQ(view.StopsFromMs(), stopStart) << daysLater;
    }
}

// A report of a past shift ends its chart with that shift, not with today.
TEST_F(StateViewTest, TheDaysUpToTheShownPeriodForItsReport)
{
    view.Update(ThreeShifts, Utc(2026y / 12 / 15, 10), std::nullopt);
    ASSERT_TRUE(view.StepDay(-3));
    view.Update(ThreeShifts, Utc(2026y / 12 / 15, 10), std::nullopt);
    const auto upTo = view.RecentUpToShown();
    ASSERT_EQ(upTo.size(), 6u * 3 + 1);
    EXPECT_EQ(upTo.front().Period.Day, 2026y / 12 / 6);
    EXPECT_EQ(upTo.back().Period, view.Shown());
    EXPECT_EQ(view.Recent().back().Period.Day, 2026y / 12 / 15) << "the window's chart still ends now";
}

}  // namespace
