/*
 * Checks that shifts given in local minutes become the right UTC periods, above all on the days
 * when Berlin changes its clocks. Most tests compare ShiftPeriodsCovering or LocalInstant with
 * instants written out by hand through Utc. The test over a whole year instead holds the two
 * functions against each other, so it relies on the hand-written cases for LocalInstant itself.
 */
#include "ShiftPeriods.h"

#include "ScopedTimeZone.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

// Berlin: summer time begins 2026-03-29 at 02:00 (01:00 UTC) and ends 2026-10-25 at 03:00
// (01:00 UTC).
class ShiftPeriodsInBerlin : public testing::Test {
    // Held by the fixture, so the zone is in place before a test body starts and stays until it
    // has ended.
    ScopedTimeZone zone_{"Europe/Berlin"};
};

system_clock::time_point Utc(year_month_day day, int hour, int minute = 0)
{
    return sys_days(day) + hours(hour) + minutes(minute);
}

// Start and end are minutes after local midnight. The third shift ends at 360, before its start at
// 1320, which makes it run into the next day.
const std::vector<ShiftTimes> ThreeShifts = {{1, 6 * 60, 14 * 60}, {2, 14 * 60, 22 * 60}, {3, 22 * 60, 6 * 60}};

TEST_F(ShiftPeriodsInBerlin, WholeDaysLast23Or25HoursOnTheChanges)
{
    // Without shifts a day is one period with shift number 0. 29 March begins at 23:00 UTC, an
    // hour ahead of UTC, and ends at 22:00 UTC, two hours ahead, so it lasts 23 hours.
    const ShiftPeriod expected[] = {
        {2026y / 3 / 28, 0, Utc(2026y / 3 / 27, 23), Utc(2026y / 3 / 28, 23)},
        {2026y / 3 / 29, 0, Utc(2026y / 3 / 28, 23), Utc(2026y / 3 / 29, 22)},
        {2026y / 3 / 30, 0, Utc(2026y / 3 / 29, 22), Utc(2026y / 3 / 30, 22)},
    };
    EXPECT_EQ(ShiftPeriodsCovering({}, 2026y / 3 / 28, 2026y / 3 / 30), std::vector<ShiftPeriod>(std::begin(expected), std::end(expected)));

    const auto autumn = ShiftPeriodsCovering({}, 2026y / 10 / 25, 2026y / 10 / 25);
    ASSERT_EQ(autumn.size(), 1u);
    EXPECT_EQ(autumn[0].Start, Utc(2026y / 10 / 24, 22));
    EXPECT_EQ(autumn[0].End - autumn[0].Start, hours(25));
}

TEST_F(ShiftPeriodsInBerlin, NightShiftOverTheChangesBelongsToTheDayItStarts)
{
    const ShiftPeriod expected[] = {
        {2026y / 3 / 28, 1, Utc(2026y / 3 / 28, 5), Utc(2026y / 3 / 28, 13)},
        {2026y / 3 / 28, 2, Utc(2026y / 3 / 28, 13), Utc(2026y / 3 / 28, 21)},
        {2026y / 3 / 28, 3, Utc(2026y / 3 / 28, 21), Utc(2026y / 3 / 29, 4)}, // 7 hours
        {2026y / 3 / 29, 1, Utc(2026y / 3 / 29, 4), Utc(2026y / 3 / 29, 12)},
        {2026y / 3 / 29, 2, Utc(2026y / 3 / 29, 12), Utc(2026y / 3 / 29, 20)},
        {2026y / 3 / 29, 3, Utc(2026y / 3 / 29, 20), Utc(2026y / 3 / 30, 4)},
    };
    EXPECT_EQ(ShiftPeriodsCovering(ThreeShifts, 2026y / 3 / 28, 2026y / 3 / 29), std::vector<ShiftPeriod>(std::begin(expected), std::end(expected)));

    // The night begins at 22:00 summer time, 20:00 UTC, and ends at 06:00 winter time, 05:00 UTC.
    const auto autumn = ShiftPeriodsCovering(ThreeShifts, 2026y / 10 / 24, 2026y / 10 / 24);
    ASSERT_EQ(autumn.size(), 3u);
    EXPECT_EQ(autumn[2].Start, Utc(2026y / 10 / 24, 20));
    EXPECT_EQ(autumn[2].End, Utc(2026y / 10 / 25, 5)); // 9 hours
}

TEST_F(ShiftPeriodsInBerlin, PeriodsAreOrderedByStartWhateverTheKeyOrder)
{
    // Shift 1 begins at 22:00 and shift 2 at 06:00, so key order would put the night first.
    // Together they fill the day, so sorted periods must join without a gap, also from one day to
    // the next.
    const std::vector<ShiftTimes> nightFirst = {{1, 22 * 60, 6 * 60}, {2, 6 * 60, 22 * 60}};
    const auto periods = ShiftPeriodsCovering(nightFirst, 2026y / 6 / 1, 2026y / 6 / 2);
    ASSERT_EQ(periods.size(), 4u);
    for (std::size_t i = 1; i < periods.size(); ++i)
        EXPECT_EQ(periods[i].Start, periods[i - 1].End) << i;
    EXPECT_EQ(periods[0].Shift, 2);
    EXPECT_EQ(periods[0].Start, Utc(2026y / 6 / 1, 4));
}

TEST_F(ShiftPeriodsInBerlin, SkippedTimeIsTheJumpAndRepeatedTimeItsFirstOccurrence)
{
    struct Case {
        year_month_day Day;
        int Hour;
        int Minute;
        system_clock::time_point Expected;
    };
    // On 29 March 02:00, 02:30 and 03:00 all give 01:00 UTC. On 25 October 02:30 occurs at 00:30
    // and 01:30 UTC and the earlier is expected, so 03:00 lies a full hour and a half after it.
    const Case cases[] = {
        {2026y / 3 / 29, 1, 59, Utc(2026y / 3 / 29, 0, 59)},
        {2026y / 3 / 29, 2, 0, Utc(2026y / 3 / 29, 1)},   // skipped: the jump
        {2026y / 3 / 29, 2, 30, Utc(2026y / 3 / 29, 1)},  // skipped: the jump
        {2026y / 3 / 29, 3, 0, Utc(2026y / 3 / 29, 1)},
        {2026y / 3 / 29, 3, 1, Utc(2026y / 3 / 29, 1, 1)},
        {2026y / 10 / 25, 1, 59, Utc(2026y / 10 / 24, 23, 59)},
        {2026y / 10 / 25, 2, 0, Utc(2026y / 10 / 25, 0)},  // repeated: summer time's
        {2026y / 10 / 25, 2, 30, Utc(2026y / 10 / 25, 0, 30)},
        {2026y / 10 / 25, 3, 0, Utc(2026y / 10 / 25, 2)},
        {2026y / 1 / 15, 12, 0, Utc(2026y / 1 / 15, 11)},
        {2026y / 7 / 15, 12, 0, Utc(2026y / 7 / 15, 10)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocalInstant(c.Day, c.Hour * 60 + c.Minute), c.Expected) << c.Hour << ":" << c.Minute << " " << unsigned(c.Day.month());
}

// The periods of a whole year, each day's cut in quarter hours and a night shift, are the
// instants LocalInstant gives one by one: a day far from a change takes a shorter way to them.
TEST_F(ShiftPeriodsInBerlin, EveryDayOfAYearAgreesWithTheInstantsOneByOne)
{
    std::vector<ShiftTimes> shifts;
    // The last quarter starts at minute 1425, and its end of 1440 wraps to 0, so it counts as
    // crossing midnight.
    for (int quarter = 0; quarter < 96; ++quarter)
        shifts.push_back({quarter + 1, quarter * 15, (quarter * 15 + 15) % (24 * 60)});
    shifts.push_back({97, 22 * 60 + 30, 6 * 60 + 30});
    const auto periods = ShiftPeriodsCovering(shifts, 2026y / 1 / 1, 2026y / 12 / 31);
    // 365 days of 97 shifts. Quarters inside the hour skipped in March are included, though they
    // start and end at the same instant.
    ASSERT_EQ(periods.size(), 365u * shifts.size());
    for (const auto& period : periods) {
        const auto& shift = shifts[static_cast<std::size_t>(period.Shift - 1)];
        // An end on the next day is given as minutes beyond 1440: 06:30 after the night shift is
        // 390 + 1440 = 1830, still counted from the day the shift starts.
        const int endMinute = shift.EndMinute + (shift.CrossesMidnight() ? 24 * 60 : 0);
        ASSERT_EQ(period.Start, LocalInstant(period.Day, shift.StartMinute)) << static_cast<unsigned>(period.Day.month()) << "/" << static_cast<unsigned>(period.Day.day());
        ASSERT_EQ(period.End, LocalInstant(period.Day, endMinute));
    }
}

// Outside the Berlin fixture, and on the date that has 23 hours there, to show that the length
// follows the zone in force.
TEST(ShiftPeriods, UtcDaysAreTwentyFourHours)
{
    ScopedTimeZone zone("UTC");
    const auto periods = ShiftPeriodsCovering({}, 2026y / 3 / 29, 2026y / 3 / 29);
    ASSERT_EQ(periods.size(), 1u);
    EXPECT_EQ(periods[0].Start, Utc(2026y / 3 / 29, 0));
    EXPECT_EQ(periods[0].End, Utc(2026y / 3 / 30, 0));
}

} // namespace
