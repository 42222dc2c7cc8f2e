/*
 * Checks which parts of a period are unplanned and how much planned time remains. UnplannedWithin
 * lays the profile's breaks, days off and holidays over the period and gives sorted stretches
 * without overlap, cut to the period. PlannedMilliseconds takes these and the planned stops off
 * the length, counting shared time once. Cases are written in Berlin local time, so the days of 23
 * and 25 hours are covered too.
 */
#include "PlannedTime.h"

#include "ScopedTimeZone.h"
#include "ShiftPeriods.h"
#include "ValueText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono;

constexpr std::int64_t Minute = 60'000;
constexpr std::int64_t Hour = 60 * Minute;

// gtest builds a new fixture for each test, so the zone is in place before the test body turns
// local times into UTC.
class PlannedTimeInBerlin : public testing::Test {
    ScopedTimeZone zone_{"Europe/Berlin"};
};

// The local time on the day, in UTC milliseconds.
std::int64_t At(year_month_day day, int hour, int minute = 0)
{
    return UtcMs(LocalInstant(day, hour * 60 + minute));
}

// Breaks at 10:00-10:15 and 12:00-12:30, weekends off, Christmas Eve a holiday.
MachineProfile DayShiftProfile()
{
    MachineProfile profile;
    // A break is its number, then begin and end in minutes after local midnight.
    profile.Breaks = {{1, 10 * 60, 10 * 60 + 15}, {2, 12 * 60, 12 * 60 + 30}};
    // DaysOff counts from Monday as 0, so 5 and 6 are Saturday and Sunday.
    profile.Calendar.DaysOff[5] = profile.Calendar.DaysOff[6] = true;
    profile.Calendar.Holidays = {{2026, 12, 24}};
    return profile;
}

// A night shift's breaks, one across midnight.
MachineProfile NightBreaks()
{
    MachineProfile profile;
    // An end before the begin means the next day: 23:45 to 00:15.
    profile.Breaks = {{1, 23 * 60 + 45, 15}, {2, 4 * 60, 4 * 60 + 30}};
    return profile;
}

// Kept apart from NightBreaks because the summer time case starts on 28 March, itself a Saturday,
// which this profile would take off whole.
MachineProfile NightShiftProfile()  // and Saturday off
{
    MachineProfile profile = NightBreaks();
    profile.Calendar.DaysOff[5] = true;
    return profile;
}

MachineProfile BreakOnly()
{
    MachineProfile profile;
    profile.Breaks = {{1, 10 * 60, 10 * 60 + 15}};
    return profile;
}

MachineProfile SundaysOff()
{
    MachineProfile profile;
    profile.Calendar.DaysOff[6] = true;
    return profile;
}

constexpr year_month_day Tuesday = 2026y / December / 15;
constexpr year_month_day Wednesday = 2026y / December / 16;
constexpr year_month_day Friday = 2026y / December / 18;
constexpr year_month_day Saturday = 2026y / December / 19;
constexpr year_month_day Monday = 2026y / December / 21;
constexpr year_month_day ChristmasEve = 2026y / December / 24;
constexpr year_month_day Christmas = 2026y / December / 25;
constexpr year_month_day SpringForward = 2026y / March / 29;  // a Sunday of 23 hours
constexpr year_month_day FallBack = 2026y / October / 25;     // a Sunday of 25 hours

// A period of a profile and what comes of it.
template <class Outcome>
struct PeriodCase {
    const char* What;
    MachineProfile Profile;
    std::int64_t Start;
    std::int64_t End;
    Outcome Expected;
};

TEST_F(PlannedTimeInBerlin, BreaksDaysOffAndHolidaysAreUnplannedEachStretchOnce)
{
    // Midnight UTC, not local midnight: it is 01:00 in Berlin on the spring day and 02:00 on the
    // autumn day. Expected values counted from here do not lean on the local conversion under
    // test. 10:00 summer time is 08:00 UTC, hence 8 hours, and 10:00 winter time is 09:00 UTC,
    // hence 9.
    const std::int64_t utcSpring = UtcMs(sys_days{SpringForward});
    const std::int64_t utcAutumn = UtcMs(sys_days{FallBack});
    // A stretch is cut at both ends of the period, and one that would begin at the period's end is
    // left out: Christmas until 12:00 has no second break. Breaks that touch or fall within a day
    // off melt into it, so Friday's 23:45 break and the whole of Saturday until 06:00 make one
    // stretch. The Sunday off runs from local midnight to local midnight, 23 or 25 hours long.
    const std::vector<PeriodCase<std::vector<TimeStretch>>> cases = {
        {"a day shift's two breaks", DayShiftProfile(), At(Tuesday, 6), At(Tuesday, 14),
         {{At(Tuesday, 10), At(Tuesday, 10, 15)}, {At(Tuesday, 12), At(Tuesday, 12, 30)}}},
        {"a period beginning in a break", DayShiftProfile(), At(Tuesday, 10, 5), At(Tuesday, 12, 10),
         {{At(Tuesday, 10, 5), At(Tuesday, 10, 15)}, {At(Tuesday, 12), At(Tuesday, 12, 10)}}},
        {"Friday's breaks, then the weekend whole", DayShiftProfile(), At(Friday, 0), At(Monday, 0),
         {{At(Friday, 10), At(Friday, 10, 15)}, {At(Friday, 12), At(Friday, 12, 30)}, {At(Saturday, 0), At(Monday, 0)}}},
        {"a holiday is the whole local day, the day after is not", DayShiftProfile(), At(ChristmasEve, 6), At(Christmas, 12),
         {{At(ChristmasEve, 6), At(Christmas, 0)}, {At(Christmas, 10), At(Christmas, 10, 15)}}},
        {"a night shift's break across midnight", NightShiftProfile(), At(Tuesday, 22), At(Wednesday, 6),
         {{At(Tuesday, 23, 45), At(Wednesday, 0, 15)}, {At(Wednesday, 4), At(Wednesday, 4, 30)}}},
        {"a break of the evening before reaches in", NightShiftProfile(), At(Wednesday, 0), At(Wednesday, 1),
         {{At(Wednesday, 0), At(Wednesday, 0, 15)}}},
        {"Friday night's break runs into Saturday off: once", NightShiftProfile(), At(Friday, 22), At(Saturday, 6),
         {{At(Friday, 23, 45), At(Saturday, 6)}}},
        {"the 23-hour day: the break at 10:00 summer time", BreakOnly(), At(SpringForward, 0), At(2026y / March / 30, 0),
         {{utcSpring + 8 * Hour, utcSpring + 8 * Hour + 15 * Minute}}},
        {"the 25-hour day: the break at 10:00 winter time", BreakOnly(), At(FallBack, 0), At(2026y / October / 26, 0),
         {{utcAutumn + 9 * Hour, utcAutumn + 9 * Hour + 15 * Minute}}},
        {"a Sunday off of 23 hours", SundaysOff(), utcSpring - 2 * Hour, utcSpring + 24 * Hour,
         {{utcSpring - Hour, utcSpring + 22 * Hour}}},
        {"a Sunday off of 25 hours", SundaysOff(), utcAutumn - 2 * Hour, utcAutumn + 24 * Hour,
         {{utcAutumn - 2 * Hour, utcAutumn + 23 * Hour}}},
        {"no breaks, no calendar", MachineProfile{}, At(Tuesday, 0), At(Saturday, 0), {}},
        {"an empty period", DayShiftProfile(), At(Saturday, 6), At(Saturday, 6), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnplannedWithin(c.Profile, c.Start, c.End), c.Expected) << c.What;
}

Stop StopOf(std::int64_t start, std::int64_t end, bool planned)
{
    // Both kinds carry a reason, so having one does not make a stop planned; the flag does.
    return {start, end, "Idle", StateCategory::Idle, std::optional<std::string>(planned ? "Setup" : "Tool change"), planned, false};
}

// The stops of the period, and its planned time.
struct Planned {
    // Input to the call, although it travels in the case's Expected.
    std::vector<Stop> Stops;
    std::int64_t Ms;
};

TEST_F(PlannedTimeInBerlin, PlannedTimeIsTheLengthLessUnplannedTimeAndPlannedStopsCountedOnce)
{
    // In the second case the stop from 05:00 to 06:30 counts 30 minutes within the shift, and the
    // one from 09:50 to 10:20 counts 10 minutes before the break and 5 after it. With 45 minutes
    // of breaks, 480 - 45 - 30 - 15 leaves 390 minutes. On the holiday the result stays at 0: the
    // planned stop is not taken off a second time. Friday's shift keeps 22:00 to 23:45, 105
    // minutes.
    const std::vector<PeriodCase<Planned>> cases = {
        {"8 h less 45 min of breaks", DayShiftProfile(), At(Tuesday, 6), At(Tuesday, 14), {{}, 8 * Hour - 45 * Minute}},
        {"a planned stop over a break counts its own part; an unplanned one nothing; one before the shift its part within",
         DayShiftProfile(), At(Tuesday, 6), At(Tuesday, 14),
         {{StopOf(At(Tuesday, 5), At(Tuesday, 6, 30), true), StopOf(At(Tuesday, 9, 50), At(Tuesday, 10, 20), true),
           StopOf(At(Tuesday, 11), At(Tuesday, 11, 30), false)},
          8 * Hour - 45 * Minute - 30 * Minute - 15 * Minute}},
        {"a planned stop on a holiday changes nothing", DayShiftProfile(), At(ChristmasEve, 6), At(ChristmasEve, 14),
         {{StopOf(At(ChristmasEve, 7), At(ChristmasEve, 8), true)}, 0}},
        {"the night shift", NightShiftProfile(), At(Tuesday, 22), At(Wednesday, 6), {{}, 8 * Hour - 60 * Minute}},
        {"Friday's night shift until Saturday begins", NightShiftProfile(), At(Friday, 22), At(Saturday, 6), {{}, 105 * Minute}},
        {"the 23-hour day", BreakOnly(), At(SpringForward, 0), At(2026y / March / 30, 0), {{}, 23 * Hour - 15 * Minute}},
        {"the 25-hour day", BreakOnly(), At(FallBack, 0), At(2026y / October / 26, 0), {{}, 25 * Hour - 15 * Minute}},
        {"a night shift over the change to summer time is 7 hours", NightBreaks(), At(2026y / March / 28, 22),
         At(SpringForward, 6), {{}, 7 * Hour - 60 * Minute}},
        {"without breaks or calendar: the length", MachineProfile{}, At(Tuesday, 6), At(Tuesday, 14), {{}, 8 * Hour}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlannedMilliseconds(c.Profile, c.Start, c.End, c.Expected.Stops), c.Expected.Ms) << c.What;
}

} // namespace
