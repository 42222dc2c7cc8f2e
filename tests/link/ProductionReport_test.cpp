/*
 * Checks the rows of the production reports and their CSV text against a day worked out by hand.
 * The fixture writes states, parts, reasons and scrap into a history file; ReportPeriods cuts a
 * range into shifts, and the row functions read the file by its path for those periods. Each takes
 * the present time as its last argument, which decides how much of a period has elapsed. The last
 * test needs no history and checks the cutting into periods alone.
 */
#include "ProductionReport.h"

#include "ShiftPeriods.h"
#include "StateHistory.h"
#include "ValueText.h"

#include "ScopedTimeZone.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

// Far enough that the history's pruning leaves the tests' dates alone whenever they run.
constexpr int KeepForever = 100 * 366;
constexpr std::int64_t Minute = 60'000;

// A local time of Berlin's winter (+01:00) on 2026-12-15.
std::int64_t At(int hour, int minute = 0)
{
    // Hour 24 is valid and gives the next local midnight, which the tests use as the end of the
    // day.
    return UtcMs(LocalInstant(2026y / 12 / 15, hour * 60 + minute));
}

// Stands for the present, years after the recorded day, so no period is still going. It is
// computed before a test sets the zone, but a shift of some hours makes no difference here.
const std::int64_t Later = UtcMs(LocalInstant(2030y / 1 / 1, 0));

std::string Lines(const auto& rows)
{
    std::string lines;
    for (const auto& row : rows)
        lines += CsvLine(row);
    return lines;
}

// One day of Lathe 3 by two shifts, 06:00-14:00 and 14:00-22:00, with a break 10:00-10:30:
//   05:00 Running, 08:00 Idle (Tool change), 08:20 Running, 10:00 Idle (in the break, no
//   reason), 10:30 Running, 12:00 Alarm (5 minutes), 12:05 Running, 13:00 Setup (planned,
//   across the shifts' boundary), 14:30 Running, 16:00 No record (a crash: no stop), 16:30
//   Running, 21:00 Idle to the end. Sixty parts every 6 minutes from 06:06 (the last after
//   7 minutes' cycle), scrap 2 at 11:00 and 1 at 12:30.
// Shift 1: running 21900 s, idle 3000, setup 3600, alarm 300; planned 28800 - 1800 break - 3600
// setup = 23400. Shift 2: setup 1800, running 21600, no record 1800, idle 3600; planned 27000.
class ProductionReportDay : public testing::Test {
protected:
    ProductionReportDay()
    {
        // Number, begin and end in minutes after local midnight.
        profile_.Shifts = {{1, 6 * 60, 14 * 60}, {2, 14 * 60, 22 * 60}};
        profile_.Breaks = {{1, 10 * 60, 10 * 60 + 30}};
        profile_.IdealCycle = milliseconds(300'000);
        StateHistory history(path_, {KeepForever, 1000, {}});
        struct Change {
            int Hour, Minute;
            const char* State;
            StateCategory Category;
        };
        const Change changes[] = {
            {5, 0, "Running", StateCategory::Running}, {8, 0, "Idle", StateCategory::Idle},
            {8, 20, "Running", StateCategory::Running}, {10, 0, "Idle", StateCategory::Idle},
            {10, 30, "Running", StateCategory::Running}, {12, 0, "Alarm", StateCategory::Alarm},
            {12, 5, "Running", StateCategory::Running}, {13, 0, "Setup", StateCategory::Setup},
            {14, 30, "Running", StateCategory::Running}, {16, 0, NoRecordState, NoRecordCategory},
            {16, 30, "Running", StateCategory::Running}, {21, 0, "Idle", StateCategory::Idle},
        };
        for (const Change& change : changes)
            history.Record({"Lathe 3", At(change.Hour, change.Minute), change.State, change.Category, 0});
        // Part 59 falls at 11:54 and part 60 at 12:01, so all sixty belong to the first shift. The
        // first part has no cycle, which leaves 59 cycles to average.
        for (int part = 1; part <= 60; ++part)
            history.RecordPart({"Lathe 3", At(6) + part * 6 * Minute + (part == 60 ? Minute : 0),
                                part == 1 ? std::nullopt : std::optional<std::int64_t>((part == 60 ? 7 : 6) * Minute)});
        // A reason finds its stop by the stop's start, so 08:00 and 13:00 must equal the times of
        // the changes above.
        history.GiveReason({"Lathe 3", At(8), "Tool change", false, "operator", At(8, 30)});
        history.GiveReason({"Lathe 3", At(13), "Setup", true, "operator", At(15)});
        history.AddScrap({0, "Lathe 3", At(11), 2, std::nullopt, "operator", At(11)});
        history.AddScrap({0, "Lathe 3", At(12, 30), 1, std::nullopt, "operator", At(12, 30)});
        // The reports open the file by its path and not through this object, so recording has to
        // end first.
        history.Stop();
    }

    std::vector<ReportPeriod> Shifts() const { return ReportPeriods(profile_, At(0), At(24), ReportGrouping::Shift); }

    // Members are initialised in this order: the folder must exist before path_ is formed from it,
    // and the zone must be set before the constructor's body calls At.
    ScopedTimeZone zone_{"Europe/Berlin"};
    TempFolder folder_;
    const std::string path_ = folder_.file("history.db");
    MachineProfile profile_ = GenericMachineProfile();
};

const std::string Shift1 = "Lathe 3,2026-12-15T06:00:00+01:00,2026-12-15T14:00:00+01:00,";
const std::string Shift2 = "Lathe 3,2026-12-15T14:00:00+01:00,2026-12-15T22:00:00+01:00,";

TEST_F(ProductionReportDay, EachReportGivesTheHandWorkedFigures)
{
    // Without a break this profile has no plan, and utilisation divides by the whole shift: 21900
    // / 28800 is 0.76, where planned time gives 21900 / 23400, or 0.936.
    MachineProfile withoutPlan = profile_;
    withoutPlan.Breaks.clear();
    struct Case {
        const char* Name;
        std::string Got;
        std::string Expected;
    };
    // Shift 1's OEE: 60 parts at 300 s are 18000 s of 21900 running, 0.822; 57 of 60 good is 0.95;
    // with availability 0.936 this makes 0.731. A stop begun before the range keeps its true start
    // and full length, while one that outlasts it is cut at the range's end, so 21:00 to 21:30 is
    // 1800 s. Without a reason, shift 1 has the 1800 s break and the 300 s alarm, together 2 stops
    // and 2100 s.
    const Case cases[] = {
        {"categories: utilisation of planned time, as the profile has a break",
         Lines(CategoryRows(path_, "Lathe 3", profile_, Shifts(), Later)),
         Shift1 + "21900,0,3000,3600,300,0,0,0,0,0.936\n" + Shift2 + "21600,0,3600,1800,0,0,0,0,1800,0.8\n"},
        {"categories: utilisation of the whole period without a plan, as the state window shows it",
         Lines(CategoryRows(path_, "Lathe 3", withoutPlan, Shifts(), Later)),
         Shift1 + "21900,0,3000,3600,300,0,0,0,0,0.76\n" + Shift2 + "21600,0,3600,1800,0,0,0,0,1800,0.75\n"},
        {"oee: no parts in shift 2, so no quality and no OEE", Lines(OeeRows(path_, "Lathe 3", profile_, Shifts(), Later)),
         Shift1 + "23400,21900,60,3,300,0.936,0.822,0.95,0.731\n" + Shift2 + "27000,21600,0,0,300,0.8,0,,\n"},
        {"stops of the day, the last cut at its end; no record is no stop",
         Lines(StopRows(path_, "Lathe 3", At(0), At(24), {}, Later)),
         "Lathe 3,2026-12-15T08:00:00+01:00,2026-12-15T08:20:00+01:00,1200,Idle,idle,Tool change,false\n"
         "Lathe 3,2026-12-15T10:00:00+01:00,2026-12-15T10:30:00+01:00,1800,Idle,idle,,false\n"
         "Lathe 3,2026-12-15T12:00:00+01:00,2026-12-15T12:05:00+01:00,300,Alarm,alarm,,false\n"
         "Lathe 3,2026-12-15T13:00:00+01:00,2026-12-15T14:30:00+01:00,5400,Setup,setup,Setup,true\n"
         "Lathe 3,2026-12-15T21:00:00+01:00,2026-12-16T00:00:00+01:00,10800,Idle,idle,,false\n"},
        {"stops of ten minutes and more, from one begun before the range",
         Lines(StopRows(path_, "Lathe 3", At(8, 10), At(21, 30), {.MinMs = 10 * Minute}, Later)),
         "Lathe 3,2026-12-15T08:00:00+01:00,2026-12-15T08:20:00+01:00,1200,Idle,idle,Tool change,false\n"
         "Lathe 3,2026-12-15T10:00:00+01:00,2026-12-15T10:30:00+01:00,1800,Idle,idle,,false\n"
         "Lathe 3,2026-12-15T13:00:00+01:00,2026-12-15T14:30:00+01:00,5400,Setup,setup,Setup,true\n"
         "Lathe 3,2026-12-15T21:00:00+01:00,2026-12-15T21:30:00+01:00,1800,Idle,idle,,false\n"},
        {"reasons: the setup across the boundary counts in each shift with its part",
         Lines(ReasonRows(path_, "Lathe 3", Shifts(), Later)),
         Shift1 + "Setup,true,1,3600\n" + Shift1 + ",false,2,2100\n" + Shift1 + "Tool change,false,1,1200\n" +
             Shift2 + ",false,1,3600\n" + Shift2 + "Setup,true,1,1800\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Got, c.Expected);
    }
}

TEST_F(ProductionReportDay, CyclesAndAPeriodStillGoingCountUpToNow)
{
    // The present is 17:00, inside shift 2.
    const std::vector<OeeRow> rows = OeeRows(path_, "Lathe 3", profile_, Shifts(), At(17));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Figures.Inputs.LastCycleMs, 7 * Minute);
    // 58 cycles of 6 minutes and one of 7 are 21,300,000 ms. Adding 29, half of 59, rounds the
    // integer division to the nearest: 361,017 ms.
    EXPECT_EQ(rows[0].Figures.Inputs.AverageCycleMs, (58 * 6 * Minute + 7 * Minute + 29) / 59);
    // Shift 2 up to 17:00: 3 hours, of which 30 minutes planned setup and 30 no record.
    EXPECT_EQ(rows[1].Figures.Inputs.LengthMs, 180 * Minute);
    // The planned setup until 14:30 comes off, but the half hour without a record stays planned.
    EXPECT_EQ(rows[1].Figures.Inputs.PlannedMs, 150 * Minute);
    EXPECT_EQ(rows[1].Figures.RunningMs(), 120 * Minute);
    // The hours from 17:00 to 22:00 count as no record: 18000 s and the recorded gap of 1800 s
    // make 19800. Utilisation leaves them out, 7200 s of 9000 planned.
    EXPECT_EQ(CsvLine(CategoryRows(path_, "Lathe 3", profile_, Shifts(), At(17))[1]),
              Shift2 + "7200,0,0,1800,0,0,0,0,19800,0.8\n");
}

TEST(ProductionReportPeriods, ShiftsDaysAndWeeksOnTheLocalClock)
{
    ScopedTimeZone zone("Europe/Berlin");
    MachineProfile profile = GenericMachineProfile();
    // The second shift ends before it begins on the clock, so it runs into the next day.
    profile.Shifts = {{1, 6 * 60, 14 * 60}, {3, 22 * 60, 6 * 60}};
    const auto local = [](year_month_day day, int hour) { return UtcMs(LocalInstant(day, hour * 60)); };
    // Adds a space after every period, the last one too, which is why the expected texts end in
    // one.
    const auto text = [](const std::vector<ReportPeriod>& periods) {
        std::string joined;
        for (const ReportPeriod& period : periods)
            joined += LocalTimeWithOffset(period.StartMs) + "/" + LocalTimeWithOffset(period.EndMs) + " ";
        return joined;
    };
    struct Case {
        const char* Name;
        std::int64_t FromMs;
        std::int64_t ToMs;
        ReportGrouping Grouping;
        std::string Periods;
    };
    // A shift belongs to the range in which it begins. So the one starting at 22:00 on 24 October
    // is given whole although the range ends at midnight, and the one begun on 28 March is left
    // out although it reaches into the 29th. Weeks are cut instead: 16 December is a Wednesday, so
    // the first piece ends on Monday the 21st, and the last is Monday the 28th alone.
    const Case cases[] = {
        {"shifts: the night shift of the last day whole, across the autumn change (9 hours)",
         local(2026y / 10 / 24, 0), local(2026y / 10 / 25, 0), ReportGrouping::Shift,
         "2026-10-24T06:00:00+02:00/2026-10-24T14:00:00+02:00 2026-10-24T22:00:00+02:00/2026-10-25T06:00:00+01:00 "},
        {"shifts: the night shift begun the day before is not the range's",
         local(2026y / 3 / 29, 0), local(2026y / 3 / 30, 0), ReportGrouping::Shift,
         "2026-03-29T06:00:00+02:00/2026-03-29T14:00:00+02:00 2026-03-29T22:00:00+02:00/2026-03-30T06:00:00+02:00 "},
        {"days: the spring change's has 23 hours", local(2026y / 3 / 28, 0), local(2026y / 3 / 30, 0), ReportGrouping::Day,
         "2026-03-28T00:00:00+01:00/2026-03-29T00:00:00+01:00 2026-03-29T00:00:00+01:00/2026-03-30T00:00:00+02:00 "},
        {"weeks: Monday first, cut to the range", local(2026y / 12 / 16, 0), local(2026y / 12 / 29, 0), ReportGrouping::Week,
         "2026-12-16T00:00:00+01:00/2026-12-21T00:00:00+01:00 2026-12-21T00:00:00+01:00/2026-12-28T00:00:00+01:00 "
         "2026-12-28T00:00:00+01:00/2026-12-29T00:00:00+01:00 "},
        {"weeks: the one of the spring change", local(2026y / 3 / 23, 0), local(2026y / 3 / 30, 0), ReportGrouping::Week,
         "2026-03-23T00:00:00+01:00/2026-03-30T00:00:00+02:00 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(text(ReportPeriods(profile, c.FromMs, c.ToMs, c.Grouping)), c.Periods);
    }
}

} // namespace
