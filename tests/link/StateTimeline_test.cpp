#include "StateTimeline.h"

#include "ScopedTimeZone.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using namespace std::chrono;

constexpr std::int64_t Hour = 3600000;
// Times in the cases count in hours from here.
constexpr std::int64_t Base = 1'900'000'000'000;

RecordedState At(double hours, const char* state, StateCategory category)
{
    return {Base + static_cast<std::int64_t>(hours * Hour), state, category};
}

struct Segment {
    const char* state;
    double from;
    double to;
};

struct TimelineCase {
    const char* name;
    std::vector<RecordedState> history;
    std::optional<RecordedState> current;  // the tracker's, when linked
    double nowHours;
    std::vector<Segment> segments;         // of the period [0 h, 8 h)
    double utilisation;
};

TEST(StateTimeline, LaysThePeriodOutFromHistoryAndTheCurrentState)
{
    const TimelineCase cases[] = {
        {"in force before the period, then a change inside",
         {At(-1, "Running", StateCategory::Running), At(2, "Idle", StateCategory::Idle)}, std::nullopt, 9,
         {{"Running", 0, 2}, {"Idle", 2, 8}}, 25},
        {"nothing recorded before the first change",
         {At(1, "Running", StateCategory::Running)}, std::nullopt, 9,
         {{"No record", 0, 1}, {"Running", 1, 8}}, 87.5},
        {"the current state not yet written, and the rest of the period still to come",
         {At(-1, "Running", StateCategory::Running), At(2, "Idle", StateCategory::Idle)}, At(3, "Alarm", StateCategory::Alarm), 4,
         {{"Running", 0, 2}, {"Idle", 2, 3}, {"Alarm", 3, 4}, {"No record", 4, 8}}, 25},
        {"the current state stands over what the history has after its start",
         {At(-1, "Idle", StateCategory::Idle), At(5, "Feed hold", StateCategory::Hold)}, At(4, "Running", StateCategory::Running), 6,
         {{"Idle", 0, 4}, {"Running", 4, 6}, {"No record", 6, 8}}, 25},
        {"a gap in the record: the link's own state holds it",
         {At(-2, "Running", StateCategory::Running), At(1, "No link", StateCategory::Off), At(7, "Running", StateCategory::Running)}, std::nullopt, 8,
         {{"Running", 0, 1}, {"No link", 1, 7}, {"Running", 7, 8}}, 25},
        {"no history at all", {}, std::nullopt, 9, {{"No record", 0, 8}}, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto changes = test.current ? WithCurrentState(test.history, *test.current) : test.history;
        const auto timeline = TimelineOf(changes, Base, Base + 8 * Hour, Base + static_cast<std::int64_t>(test.nowHours * Hour));
        std::vector<std::tuple<std::string, double, double>> segments;
        for (const auto& segment : timeline.Segments)
            segments.emplace_back(segment.State, static_cast<double>(segment.StartMs - Base) / Hour, static_cast<double>(segment.EndMs - Base) / Hour);
        std::vector<std::tuple<std::string, double, double>> expected;
        for (const auto& segment : test.segments)
            expected.emplace_back(segment.state, segment.from, segment.to);
        EXPECT_EQ(segments, expected);
        const auto total = std::accumulate(timeline.Totals.begin(), timeline.Totals.end(), std::int64_t{0},
                                           [](std::int64_t sum, const StateTime& time) { return sum + time.Milliseconds; });
        EXPECT_EQ(total, 8 * Hour);
        EXPECT_DOUBLE_EQ(timeline.UtilisationPercent, test.utilisation);
    }
}

system_clock::time_point Utc(year_month_day day, int hour)
{
    return sys_days(day) + hours(hour);
}

const std::vector<ShiftTimes> ThreeShifts = {{1, 6 * 60, 14 * 60}, {2, 14 * 60, 22 * 60}, {3, 22 * 60, 6 * 60}};
const std::vector<ShiftTimes> DayShiftOnly = {{1, 6 * 60, 14 * 60}};
const std::vector<ShiftTimes> CalendarDays = {};

struct Shown {
    year_month_day day;
    int shift;
};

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
        EXPECT_LE(period.Start, test.time);
    }
}

TEST_F(StateTimelineInUtc, StepsByShiftAndByDay)
{
    const auto at = [](const std::vector<ShiftTimes>& shifts, Shown shown) {
        for (const auto& period : ShiftPeriodsCovering(shifts, shown.day, shown.day))
            if (period.Shift == shown.shift)
                return period;
        throw std::logic_error("no such shift");
    };
    const struct {
        const std::vector<ShiftTimes>& shifts;
        Shown from;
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

// A machine running all week: each shift over is full, the shift under way counts its time to
// come against it, and no shift still to come is listed.
TEST_F(StateTimelineInUtc, UtilisationPerShiftOfTheLastDaysCountsWholeShifts)
{
    const auto now = Utc(2026y / 12 / 15, 18);
    const std::vector<RecordedState> changes = {{UtcMs(Utc(2026y / 12 / 1, 0)), "Running", StateCategory::Running}};
    const auto recent = RecentUtilisation(ThreeShifts, changes, now, 7);
    ASSERT_EQ(recent.size(), 6u * 3 + 2);
    EXPECT_EQ(recent.front().Period.Day, 2026y / 12 / 9);
    for (std::size_t i = 0; i + 1 < recent.size(); ++i)
        EXPECT_DOUBLE_EQ(recent[i].Percent, 100);
    EXPECT_EQ(recent.back().Period.Shift, 2);
    EXPECT_DOUBLE_EQ(recent.back().Percent, 50);
    EXPECT_EQ(RecentSpan(ThreeShifts, now, 7), std::pair(UtcMs(Utc(2026y / 12 / 9, 6)), UtcMs(Utc(2026y / 12 / 15, 22))));
}

}  // namespace
