/*
 * Feeds state changes in time order to a ShiftTotals and checks how long each category lasted
 * within the shift that a given moment falls in. Entered() names the state that holds from a
 * moment on, and At() gives the totals up to the moment asked, or nothing between shifts. With an
 * empty list of shifts the calendar day takes the place of a shift. The fixture sets the time zone
 * to UTC, so that shift minutes and expected instants line up.
 */
#include "ShiftTotals.h"

#include "ScopedTimeZone.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

constexpr std::int64_t Minute = 60'000;
constexpr std::int64_t Hour = 60 * Minute;

// 2026-12-15 00:00 UTC, which is local midnight in UTC.
constexpr std::int64_t Day = 1797292800000;

class ShiftTotalsInUtc : public testing::Test {
    ScopedTimeZone zone_{"UTC"};
};

std::int64_t Of(const ShiftTime& time, StateCategory category)
{
    return time.Ms[static_cast<std::size_t>(category)];
}

// Two shifts, 06:00-14:00 and 14:00-22:00, and nothing at night.
const std::vector<ShiftTimes> TwoShifts = {{1, 6 * 60, 14 * 60}, {2, 14 * 60, 22 * 60}};

TEST_F(ShiftTotalsInUtc, CountsEachCategoryWithinTheShiftUpToTheMomentAsked)
{
    ShiftTotals totals(TwoShifts);
    totals.Entered(StateCategory::Running, Day + 5 * Hour);  // before the shift: counts from its start
    totals.Entered(StateCategory::Hold, Day + 7 * Hour);
    totals.Entered(StateCategory::Running, Day + 7 * Hour + 30 * Minute);
    const auto morning = totals.At(Day + 8 * Hour);
    ASSERT_TRUE(morning);
    EXPECT_EQ(morning->StartUtcMs, Day + 6 * Hour);
    EXPECT_EQ(morning->EndUtcMs, Day + 14 * Hour);
    // Running from 06:00 to 07:00 and from 07:30 to 08:00; the hour from 05:00 to 06:00 lies
    // before the shift.
    EXPECT_EQ(Of(*morning, StateCategory::Running), Hour + 30 * Minute);
    EXPECT_EQ(Of(*morning, StateCategory::Hold), 30 * Minute);
    EXPECT_EQ(Of(*morning, StateCategory::Idle), 0);

    const auto afternoon = totals.At(Day + 15 * Hour);
    ASSERT_TRUE(afternoon) << "the state that runs on starts the next shift";
    EXPECT_EQ(afternoon->StartUtcMs, Day + 14 * Hour);
    EXPECT_EQ(Of(*afternoon, StateCategory::Running), Hour);
    EXPECT_EQ(Of(*afternoon, StateCategory::Hold), 0);

    EXPECT_FALSE(totals.At(Day + 23 * Hour)) << "between shifts";
    // Entered outside any shift, Idle still runs on and counts from 06:00 the next day.
    totals.Entered(StateCategory::Idle, Day + 23 * Hour);
    const auto nextMorning = totals.At(Day + 24 * Hour + 7 * Hour);
    ASSERT_TRUE(nextMorning);
    EXPECT_EQ(nextMorning->StartUtcMs, Day + 24 * Hour + 6 * Hour);
    EXPECT_EQ(Of(*nextMorning, StateCategory::Idle), Hour);
    EXPECT_EQ(Of(*nextMorning, StateCategory::Running), 0);
}

TEST_F(ShiftTotalsInUtc, WithoutShiftsCountsTheCalendarDayAndNothingBeforeTheFirstChange)
{
    ShiftTotals totals({});
    // A total exists even before any state is known; value() would throw if it did not.
    EXPECT_EQ(Of(totals.At(Day + Hour).value(), StateCategory::Off), 0) << "no state told yet";
    totals.Entered(StateCategory::Off, Day + 2 * Hour);
    totals.Entered(StateCategory::Setup, Day + 3 * Hour);
    const auto today = totals.At(Day + 4 * Hour);
    ASSERT_TRUE(today);
    EXPECT_EQ(today->StartUtcMs, Day);
    EXPECT_EQ(today->EndUtcMs, Day + 24 * Hour);
    EXPECT_EQ(Of(*today, StateCategory::Off), Hour);
    EXPECT_EQ(Of(*today, StateCategory::Setup), Hour);
}

} // namespace
