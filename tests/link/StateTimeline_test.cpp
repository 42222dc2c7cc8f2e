/*
 * Feeds hand-built state changes and shift tables to the timeline functions and compares the
 * results with values worked out by hand. A recorded state carries only its start, so it lasts
 * until the next change, and time before the first change shows as "No record". The same rules are
 * checked for one period, for stepping between periods and for a run of recent periods. The cases
 * sit in tables that one loop walks, so a new situation is usually a new row.
 */
#include "StateTimeline.h"

#include "MachineState.h"

#include "ScopedTimeZone.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using namespace std::chrono;

// Milliseconds in an hour, held in 64 bits like the timestamps it is added to.
constexpr std::int64_t Hour = 3600000;
// Times in the cases count in hours from here.
constexpr std::int64_t Base = 1'900'000'000'000;

// Hours may be negative or fractional: At(-1, ...) gives Base - 3,600,000, a state already in
// force when the period opens. Only the offset goes through double; it is cut to whole
// milliseconds before Base is added.
RecordedState At(double hours, const char* state, StateCategory category)
{
    return {Base + static_cast<std::int64_t>(hours * Hour), state, category};
}

// An expected stretch, in hours from Base. Within a case each one starts where the one before
// ends, so the list has neither gaps nor overlaps.
struct Segment {
    const char* state;
    double from;
    double to;
};

struct TimelineCase {
    const char* name;
    std::vector<RecordedState> history;
    // When set, it goes through WithCurrentState first. It cuts off whatever the history holds
    // from its start on: Running at 4 h leaves Idle only until 4 h and drops the "Feed hold" of 5
    // h.
    std::optional<RecordedState> current;  // the tracker's, when linked
    double nowHours;
    std::vector<Segment> segments;         // of the period [0 h, 8 h), as far as it has gone
    // Empty means that no figure is expected, which differs from 0: an empty history expects 0,
    // while a history of only Unknown and Off states expects none.
    std::optional<double> utilisation;     // of the time elapsed
};

TEST(StateTimeline, LaysThePeriodOutFromHistoryAndTheCurrentState)
{
    // Utilisation is running time over time elapsed, worked out by hand: two hours of eight give
    // 25, seven of eight 87.5, and with now at 4 h two hours of four give 50. "No link" and "No
    // record" time stays in the divisor, so the case with a gap has 1 + 1 running hours of 8,
    // again 25.
    const TimelineCase cases[] = {
        {"in force before the period, then a change inside",
         {At(-1, "Running", StateCategory::Running), At(2, "Idle", StateCategory::Idle)}, std::nullopt, 9,
         {{"Running", 0, 2}, {"Idle", 2, 8}}, 25},
        {"nothing recorded before the first change",
         {At(1, "Running", StateCategory::Running)}, std::nullopt, 9,
         {{"No record", 0, 1}, {"Running", 1, 8}}, 87.5},
        {"the current state not yet written, and the rest of the period still to come",
         {At(-1, "Running", StateCategory::Running), At(2, "Idle", StateCategory::Idle)}, At(3, "Alarm", StateCategory::Alarm), 4,
         {{"Running", 0, 2}, {"Idle", 2, 3}, {"Alarm", 3, 4}}, 50},
        {"the current state stands over what the history has after its start",
         {At(-1, "Idle", StateCategory::Idle), At(5, "Feed hold", StateCategory::Hold)}, At(4, "Running", StateCategory::Running), 6,
         {{"Idle", 0, 4}, {"Running", 4, 6}}, 100.0 / 3},
        {"a gap in the record: the link's own state holds it",
         {At(-2, "Running", StateCategory::Running), At(1, "No link", StateCategory::Off), At(7, "Running", StateCategory::Running)}, std::nullopt, 8,
         {{"Running", 0, 1}, {"No link", 1, 7}, {"Running", 7, 8}}, 25},
        {"no history at all", {}, std::nullopt, 9, {{"No record", 0, 8}}, 0},
        {"a machine without a profile of its own: no utilisation to tell",
         {At(-1, "Polling", StateCategory::Unknown), At(2, "No link", StateCategory::Off)}, std::nullopt, 9,
         {{"Polling", 0, 2}, {"No link", 2, 8}}, std::nullopt},
        {"unknown time is not running",
         {At(-1, "Polling", StateCategory::Unknown), At(6, "Running", StateCategory::Running)}, std::nullopt, 9,
         {{"Polling", 0, 6}, {"Running", 6, 8}}, 25},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto changes = test.current ? WithCurrentState(test.history, *test.current) : test.history;
        // The end of the period and the present are passed separately. With now at 9 h the
        // timeline must stop at 8 h, and with now at 4 h it must stop there.
        const auto timeline = TimelineOf(changes, Base, Base + 8 * Hour, Base + static_cast<std::int64_t>(test.nowHours * Hour));
        // Tuples let one EXPECT_EQ compare number, order, names and bounds together. The hours are
        // compared exactly, which works because the cases use whole hours; a boundary at an odd
        // fraction might need a tolerance.
        std::vector<std::tuple<std::string, double, double>> segments;
        for (const auto& segment : timeline.Segments)
            segments.emplace_back(segment.State, static_cast<double>(segment.StartMs - Base) / Hour, static_cast<double>(segment.EndMs - Base) / Hour);
        std::vector<std::tuple<std::string, double, double>> expected;
        for (const auto& segment : test.segments)
            expected.emplace_back(segment.state, segment.from, segment.to);
        EXPECT_EQ(segments, expected);
        // Elapsed time is capped at the period's 8 hours. It is also the divisor below, so a case
        // needs nowHours above 0.
        const auto elapsed = static_cast<std::int64_t>(std::min(test.nowHours, 8.0) * Hour);
        // The shares must add up to the elapsed time to the millisecond, "No record" included. The
        // std::int64_t seed sets the type the sum is kept in.
        const auto total = std::accumulate(timeline.Totals.begin(), timeline.Totals.end(), std::int64_t{0},
                                           [](std::int64_t sum, const StateShare& share) { return sum + share.Time.Milliseconds; });
        EXPECT_EQ(total, elapsed);
        for (const auto& share : timeline.Totals)
            EXPECT_NEAR(share.Percent, 100.0 * static_cast<double>(share.Time.Milliseconds) / static_cast<double>(elapsed), 1e-9) << share.Time.State;
        // Asserted, not expected, because the value is dereferenced next; a mismatch ends the test
        // and skips the remaining cases.
        ASSERT_EQ(timeline.UtilisationPercent.has_value(), test.utilisation.has_value());
        if (test.utilisation) {
            EXPECT_NEAR(*timeline.UtilisationPercent, *test.utilisation, 1e-9);
        }
    }
}

system_clock::time_point Utc(year_month_day day, int hour)
{
    return sys_days(day) + hours(hour);
}

// Number, then start and end in minutes of the day. Shift 3 runs from 1320 to 360: an end before
// the start means that it crosses midnight, and it belongs to the day it starts on.
const std::vector<ShiftTimes> ThreeShifts = {{1, 6 * 60, 14 * 60}, {2, 14 * 60, 22 * 60}, {3, 22 * 60, 6 * 60}};
// Leaves a gap from 14:00 to 06:00 the next morning.
const std::vector<ShiftTimes> DayShiftOnly = {{1, 6 * 60, 14 * 60}};
// With no shifts the periods are whole days, numbered as shift 0.
const std::vector<ShiftTimes> CalendarDays = {};

struct Shown {
    year_month_day day;
    int shift;
};

// Shift times are minutes of the day while the instants come from Utc(), so the two line up only
// while the zone is UTC. The member holds the zone for the length of each test.
class StateTimelineInUtc : public testing::Test {
    ScopedTimeZone zone_{"UTC"};
};

TEST_F(StateTimelineInUtc, FindsThePeriodOfAnInstant)
{
    const struct {
        const std::vector<ShiftTimes>& shifts;
        system_clock::time_point time;
        Shown expected;
    } cases[] = {
        {ThreeShifts, Utc(2026y / 12 / 15, 3), {2026y / 12 / 14, 3}},  // the night shift begun the day before
        {ThreeShifts, Utc(2026y / 12 / 15, 10), {2026y / 12 / 15, 1}},
        {ThreeShifts, Utc(2026y / 12 / 15, 22), {2026y / 12 / 15, 3}},
        {DayShiftOnly, Utc(2026y / 12 / 15, 20), {2026y / 12 / 15, 1}},  // after the shift: the one before the gap
        {DayShiftOnly, Utc(2026y / 12 / 15, 2), {2026y / 12 / 14, 1}},
        {CalendarDays, Utc(2026y / 12 / 15, 23), {2026y / 12 / 15, 0}},
    };
    for (const auto& test : cases) {
        const auto period = PeriodAt(test.shifts, test.time);
        EXPECT_EQ(period.Day, test.expected.day);
        EXPECT_EQ(period.Shift, test.expected.shift);
        // Only the start is checked against the instant. At 20:00 with the day shift alone, the
        // period found ended at 14:00, so the instant need not lie inside it.
        EXPECT_LE(period.Start, test.time);
    }
}

TEST_F(StateTimelineInUtc, StepsByShiftAndByDay)
{
    // Looks a period up by day and shift number, independently of the stepping functions. A row
    // that names a shift its table lacks throws instead of comparing against some other period.
    const auto at = [](const std::vector<ShiftTimes>& shifts, Shown shown) {
        for (const auto& period : ShiftPeriodsCovering(shifts, shown.day, shown.day))
            if (period.Shift == shown.shift)
                return period;
        throw std::logic_error("no such shift");
    };
    const struct {
        const std::vector<ShiftTimes>& shifts;
        Shown from;
        // By day the shift number is kept and the date moves; otherwise the step walks the shifts
        // in order across midnight, so two steps from shift 2 of the 15th pass shift 3 and land on
        // shift 1 of the 16th.
        bool byDay;
        int steps;
        Shown expected;
    } cases[] = {
        {ThreeShifts, {2026y / 12 / 15, 1}, false, -1, {2026y / 12 / 14, 3}},
        {ThreeShifts, {2026y / 12 / 14, 3}, false, 1, {2026y / 12 / 15, 1}},
        {ThreeShifts, {2026y / 12 / 15, 2}, false, 2, {2026y / 12 / 16, 1}},
        {ThreeShifts, {2026y / 12 / 15, 2}, true, -1, {2026y / 12 / 14, 2}},
        {ThreeShifts, {2026y / 12 / 31, 3}, true, 1, {2027y / 1 / 1, 3}},
        {CalendarDays, {2026y / 12 / 15, 0}, false, 1, {2026y / 12 / 16, 0}},
        {CalendarDays, {2026y / 12 / 15, 0}, true, -1, {2026y / 12 / 14, 0}},
    };
    for (const auto& test : cases) {
        const auto from = at(test.shifts, test.from);
        const auto stepped = test.byDay ? DayStep(test.shifts, from, test.steps) : ShiftStep(test.shifts, from, test.steps);
        EXPECT_EQ(stepped, at(test.shifts, test.expected));
    }
}

// A machine running all week but for one idle hour each morning: each shift counts the time it
// has had (the one under way only its time so far), and no shift still to come is listed.
TEST_F(StateTimelineInUtc, UtilisationPerShiftOfTheLastDaysCountsTheTimeElapsed)
{
    const auto now = Utc(2026y / 12 / 15, 18);
    // Starts well before the first period charted, so none of them has unrecorded time. The loop
    // then appends in time order.
    std::vector<RecordedState> changes = {{UtcMs(Utc(2026y / 12 / 1, 0)), "Running", StateCategory::Running}};
    for (auto day = sys_days(2026y / 12 / 1); day <= sys_days(2026y / 12 / 15); day += days(1)) {
        changes.push_back({UtcMs(day + hours(6)), "Idle", StateCategory::Idle});
        changes.push_back({UtcMs(day + hours(7)), "Running", StateCategory::Running});
    }
    const auto periods = RecentPeriods(ThreeShifts, 2026y / 12 / 15, now, 7);
    const auto recent = UtilisationOfPeriods(periods, changes, UtcMs(now));
    // Six full days, the 9th to the 14th, with three shifts each, plus shifts 1 and 2 of the 15th;
    // shift 3 begins at 22:00, after now.
    ASSERT_EQ(recent.size(), 6u * 3 + 2);
    EXPECT_EQ(recent.front().Period.Day, 2026y / 12 / 9);
    // Leaves out the last entry, the shift under way, which is checked below. The idle hour from
    // 06:00 falls in shift 1, giving 7 of 8 hours, or 87.5.
    for (std::size_t i = 0; i + 1 < recent.size(); ++i)
        EXPECT_DOUBLE_EQ(recent[i].Percent, recent[i].Period.Shift == 1 ? 87.5 : 100) << i;
    EXPECT_EQ(recent.back().Period.Shift, 2);
    EXPECT_DOUBLE_EQ(recent.back().Percent, 100) << "four hours of eight gone, all running";
    for (std::size_t i = 0; i < recent.size(); ++i)
        EXPECT_DOUBLE_EQ(recent[i].Percent, *TimelineOf(changes, UtcMs(periods[i].Start), UtcMs(periods[i].End), UtcMs(now)).UtilisationPercent)
            << "one pass agrees with each period on its own";
    // The span reaches to the end of the shift under way, 22:00, although now is 18:00.
    EXPECT_EQ(SpanOf(periods, UtcMs(now)), std::pair(UtcMs(Utc(2026y / 12 / 9, 6)), UtcMs(Utc(2026y / 12 / 15, 22))));
}

// A state's colour: the one it was recorded in wins over the profile's, so a state the profile
// no longer names keeps its colour instead of turning into "No record".
TEST(StateTimeline, AStateIsDrawnInItsRecordedColourElseTheProfiles)
{
    MachineProfile profile;
    profile.States = {{"Running", {}, StateCategory::Running, 0x388E3C}};
    // "No link" is not among the profile's states, yet it must not fall back to NoRecordColour by
    // way of the unknown names; its expected colour is asked of MachineStateDefinitionOf.
    const struct {
        const char* state;
        std::optional<std::uint32_t> recorded;
        std::uint32_t expected;
    } cases[] = {
        {"Running", std::nullopt, 0x388E3C},
        {"Running", 0x123456, 0x123456},
        {"Renamed long ago", 0xABCDEF, 0xABCDEF},
        {"Renamed long ago", std::nullopt, NoRecordColour},
        {NoRecordState, std::nullopt, NoRecordColour},
        {"No link", std::nullopt, MachineStateDefinitionOf(profile, NoLinkState).Colour},
    };
    for (const auto& test : cases)
        EXPECT_EQ(StateColour(profile, test.state, test.recorded), test.expected) << test.state;
}

}  // namespace
