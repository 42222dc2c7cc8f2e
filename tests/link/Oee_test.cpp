/*
 * Checks the OEE ratios that OeeOf derives from times, part counts and an ideal cycle. The first
 * test feeds it inputs built by hand, with an empty optional wherever a ratio has nothing to
 * divide by. The second builds the inputs from a state timeline and expects the same utilisation
 * as the timeline's own percentage, so that two displays of one history agree.
 */
#include "Oee.h"

#include "StateTimeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::int64_t Minute = 60'000;
constexpr std::int64_t Hour = 60 * Minute;

using Ratio = std::optional<double>;

struct OeeCase {
    const char* What;
    OeeInputs Inputs;
    Ratio Availability, Performance, Quality, Oee, Utilisation;
};

// Splits the length into running time and one other category, which takes all the rest. That
// category decides whether a machine that did not run has a utilisation: Unknown gives none, Off
// gives 0.
OeeInputs Inputs(std::int64_t lengthMs, std::int64_t plannedMs, std::int64_t runningMs, std::int64_t parts, std::int64_t scrap,
                 std::optional<std::int64_t> idealCycleMs, bool byCalendar,
                 StateCategory rest = StateCategory::Idle)
{
    OeeInputs inputs;
    inputs.LengthMs = lengthMs;
    inputs.PlannedMs = plannedMs;
    inputs.CategoryMs[static_cast<std::size_t>(StateCategory::Running)] = runningMs;
    // Adds to the entry, so CategoryMs has to start at zero.
    inputs.CategoryMs[static_cast<std::size_t>(rest)] += lengthMs - runningMs;
    inputs.Parts = parts;
    inputs.Scrap = scrap;
    inputs.IdealCycleMs = idealCycleMs;
    inputs.PlannedByCalendar = byCalendar;
    return inputs;
}

void ExpectRatio(Ratio actual, Ratio expected, const std::string& what)
{
    // A failed ASSERT leaves this helper but not the calling test, so the remaining ratios of the
    // case are still checked. It also guards the dereference below.
    ASSERT_EQ(actual.has_value(), expected.has_value()) << what;
    if (expected) {
        EXPECT_NEAR(*actual, *expected, 1e-9) << what;
    }
}

// Worked by hand: a shift of 8 h with 45 min of breaks is 7 h 15 min = 26,100 s planned;
// 5 h 48 min = 20,880 s running is 0.8 of it; 200 parts at an ideal 91.35 s are 18,270 s of
// ideal work, 0.875 of the running time; 10 scrap leave 0.95 good; 0.8 x 0.875 x 0.95 = 0.665.
TEST(Oee, TheRatiosAgainstCasesWorkedByHand)
{
    // In the planned-stop case 4 h running is 4/6 of the 6 h planned but 0.5 of the 8 h length,
    // because without a calendar utilisation divides by the length. Its 120 parts at 60 s are 2 h
    // of ideal work, half the running time. With 5 scrap against 3 parts, quality stops at 0
    // instead of going negative.
    const std::vector<OeeCase> cases = {
        {"a shift with breaks", Inputs(8 * Hour, 26'100'000, 20'880'000, 200, 10, 91'350, true), 0.8, 0.875, 0.95, 0.665, 0.8},
        {"no calendar, no ideal cycle, no parts: utilisation over the length",
         Inputs(8 * Hour, 8 * Hour, 4 * Hour, 0, 0, std::nullopt, false), 0.5, std::nullopt, std::nullopt, std::nullopt, 0.5},
        {"no calendar but a planned stop: availability of planned time, utilisation of the length",
         Inputs(8 * Hour, 6 * Hour, 4 * Hour, 120, 0, 60'000, false), 4.0 / 6, 0.5, 1.0, 4.0 / 6 * 0.5, 0.5},
        {"a day off by the calendar: nothing planned, nothing to divide",
         Inputs(24 * Hour, 0, 0, 0, 0, 95'000, true, StateCategory::Off), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
        {"more scrap told than parts counted: none good", Inputs(Hour, Hour, Hour, 3, 5, 1'200'000, false), 1.0, 1.0, 0.0, 0.0, 1.0},
        {"a machine without a profile of its own has no utilisation",
         Inputs(Hour, Hour, 0, 0, 0, std::nullopt, false, StateCategory::Unknown), 0.0, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
        {"a machine switched off all along is at 0", Inputs(Hour, Hour, 0, 0, 0, std::nullopt, false, StateCategory::Off), 0.0,
         std::nullopt, std::nullopt, std::nullopt, 0.0},
    };
    for (const OeeCase& c : cases) {
        const OeeFigures figures = OeeOf(c.Inputs);
        ExpectRatio(figures.Availability, c.Availability, std::string(c.What) + ": availability");
        ExpectRatio(figures.Performance, c.Performance, std::string(c.What) + ": performance");
        ExpectRatio(figures.Quality, c.Quality, std::string(c.What) + ": quality");
        ExpectRatio(figures.Oee, c.Oee, std::string(c.What) + ": oee");
        ExpectRatio(figures.Utilisation, c.Utilisation, std::string(c.What) + ": utilisation");
        // Entry 0 is the one the helper filled through StateCategory::Running.
        EXPECT_EQ(figures.RunningMs(), c.Inputs.CategoryMs[0]) << c.What;
    }
}

// Without a calendar the figure is the state window's, from the same changes.
TEST(Oee, UtilisationWithoutACalendarIsTheStateWindows)
{
    const std::int64_t start = 1'797'292'800'000;
    // The first history was already running when the window began and runs 3 h, then from 5 h on:
    // 5 h of the 7 h elapsed. The second knows nothing but an Unknown state, and the third mixes
    // Unknown with Idle.
    const std::vector<std::vector<RecordedState>> histories = {
        {{start - Hour, "Running", StateCategory::Running}, {start + 3 * Hour, "Idle", StateCategory::Idle},
         {start + 5 * Hour, "Running", StateCategory::Running}},
        {{start + Hour, "Polling", StateCategory::Unknown}},
        {{start + Hour, "Polling", StateCategory::Unknown}, {start + 2 * Hour, "Idle", StateCategory::Idle}},
    };
    for (const auto& changes : histories) {
        const PeriodTimeline timeline = TimelineOf(changes, start, start + 8 * Hour, start + 7 * Hour);
        OeeInputs inputs;
        // Measured to the elapsed end, not the window's end: the hour still to come must not lower
        // the figure.
        inputs.LengthMs = timeline.ElapsedEndMs - timeline.StartMs;
        inputs.PlannedMs = inputs.LengthMs;
        // Totals are per state, and several states may share a category, hence the sum.
        for (const StateShare& share : timeline.Totals)
            inputs.CategoryMs[static_cast<std::size_t>(share.Time.Category)] += share.Time.Milliseconds;
        const auto utilisation = OeeOf(inputs).Utilisation;
        ASSERT_EQ(utilisation.has_value(), timeline.UtilisationPercent.has_value()) << changes.back().State;
        if (utilisation) {
            // The timeline gives a percentage, OeeOf a fraction.
            EXPECT_NEAR(100 * *utilisation, *timeline.UtilisationPercent, 1e-9);
        }
    }
}

} // namespace
