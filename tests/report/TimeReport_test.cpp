/*
 * Checks the CSV that WriteTimeReport makes from a state history, by way of a real database file.
 * Record and RecordRuns each open the history, fill it and stop it again; Report then runs a
 * request on that file with a given present time and returns the text, which is compared whole.
 * The fixture fixes the time zone, because changes are recorded in UTC while periods are local
 * days and shifts. The last test looks for the words of the exception instead.
 */
#include "TimeReport.h"

#include "StateHistory.h"

#include "ScopedTimeZone.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace {

using namespace std::chrono;

// Far enough that the history's pruning leaves the tests' dates alone whenever they run.
constexpr int KeepForever = 100 * 366;

// Gives milliseconds since 1970 in UTC, the form the history takes. The expected rows show Berlin
// time, so Utc(2026y / 12 / 15, 11) is 12:00 there.
std::int64_t Utc(year_month_day day, int hour, int minute = 0)
{
    return duration_cast<milliseconds>((sys_days(day) + hours(hour) + minutes(minute)).time_since_epoch()).count();
}

// The default present time, after all the dates used here, so that no part of a period is still to
// come unless a case says so.
const std::int64_t Later = Utc(2030y / 1 / 1, 0);

// Machine stands last because it has a default, which lets the tests of a single machine leave it
// out.
struct Recorded {
    std::int64_t TimeMs;
    const char* State;
    StateCategory Category;
    const char* Machine = "Lathe 3";
};

// Stop() comes before Written() is read, so the count is final. A failed ASSERT leaves only this
// function, and the calling test goes on.
void Record(const std::string& path, const std::vector<Recorded>& changes)
{
    StateHistory history(path, {KeepForever, 1000, {}});
    for (const Recorded& change : changes)
        history.Record({change.Machine, change.TimeMs, change.State, change.Category, 0});
    history.Stop();
    ASSERT_EQ(history.Written(), changes.size());
}

// A run of a program recording the machine, from startMs until endMs (none: still running at aliveMs).
struct RecordedRun {
    std::string Machine;
    std::int64_t StartMs;
    std::optional<std::int64_t> EndMs;
    // Used only when EndMs is empty.
    std::int64_t AliveMs = 0;
};

// May be called on a file that Record has already filled: it opens the history anew and adds the
// runs to it.
void RecordRuns(const std::string& path, const std::vector<RecordedRun>& runs)
{
    StateHistory history(path, {KeepForever, 1000, {}});
    for (const RecordedRun& run : runs) {
        history.BeginRun(run.Machine, run.StartMs);
        if (run.EndMs)
            history.EndRun(run.Machine, *run.EndMs);
        else
            history.MarkAlive(run.Machine, run.AliveMs);
    }
    history.Stop();
}

std::string Report(const ReportRequest& request, std::int64_t nowMs = Later)
{
    std::ostringstream out;
    WriteTimeReport(request, nowMs, out);
    return out.str();
}

// The header brings its own line end, so only the rows get one here.
std::string Csv(const std::vector<std::string>& lines)
{
    std::string csv(TimeReportHeader);
    for (const std::string& line : lines)
        csv += line + "\n";
    return csv;
}

const char* const ThreeShifts = "[Shifts]\n1=06:00-14:00\n2=14:00-22:00\n3=22:00-06:00\n";
const char* const NoShifts = "[Machine]\nName=Lathe 3\n";

// Berlin: +01:00 in winter, +02:00 in summer; summer time begins 2026-03-29 and ends 2026-10-25.
class TimeReportInBerlin : public testing::Test {
protected:
    // Declared first, so the zone is set before the other members are made and put back after they
    // are gone. history_ has to follow folder_, whose path it uses.
    ScopedTimeZone zone_{"Europe/Berlin"};
    TempFolder folder_;
    const std::string history_ = folder_.file("history.db");
};

TEST_F(TimeReportInBerlin, EachPeriodsSecondsAddUpToItsLength)
{
    struct Case {
        const char* Name;
        // Each state holds until the next change, so a change on the day before also covers the
        // start of the period.
        std::vector<Recorded> Changes;
        year_month_day From;
        year_month_day To;
        ReportGrouping By;
        // The profile's text rather than its path; the loop writes it to a file.
        const char* Profile;  // nullptr: none
        // The last case puts the present at 17:00 UTC, 18:00 in Berlin: 18 hours or 64800 seconds
        // are Running, and the remaining 21600 have no record.
        std::int64_t NowMs;
        // The rows without the header, by period and, within one, in the order the states
        // occurred.
        std::vector<std::string> Lines;
    };
    // In the gap case the change at 05:30 UTC plus 250 ms is 06:30:00.250 in Berlin, so 23400.25
    // seconds have no record and 86400 - 23400.25 = 62999.75 are Running. In the night shift case
    // Running starts at 21:00 local time, which leaves 7 hours (25200) without a record and 1 hour
    // (3600) in the afternoon shift. The night shift then has 22:00 to 00:30 (9000) Running and
    // 00:30 to 06:00 (19800) Idle. The clock changes give 23 * 3600 = 82800 and 25 * 3600 = 90000.
    const Case cases[] = {
        {"a period fully covered; --by day passes over the profile's shifts",
         {{Utc(2026y / 12 / 14, 20), "Running", StateCategory::Running}, {Utc(2026y / 12 / 15, 11), "Idle", StateCategory::Idle}},
         2026y / 12 / 15, 2026y / 12 / 15, ReportGrouping::Day, ThreeShifts, Later,
         {"Lathe 3,2026-12-15T00:00:00+01:00,2026-12-16T00:00:00+01:00,Running,running,43200",
          "Lathe 3,2026-12-15T00:00:00+01:00,2026-12-16T00:00:00+01:00,Idle,idle,43200"}},
        {"a gap before the first change, with milliseconds; a profile without shifts gives days",
         {{Utc(2026y / 12 / 15, 5, 30) + 250, "Running", StateCategory::Running}},
         2026y / 12 / 15, 2026y / 12 / 15, ReportGrouping::Shift, NoShifts, Later,
         {"Lathe 3,2026-12-15T00:00:00+01:00,2026-12-16T00:00:00+01:00,No record,off,23400.25",
          "Lathe 3,2026-12-15T00:00:00+01:00,2026-12-16T00:00:00+01:00,Running,running,62999.75"}},
        {"a change exactly on a shift's boundary",
         {{Utc(2026y / 12 / 14, 20), "Running", StateCategory::Running}, {Utc(2026y / 12 / 15, 13), "Alarm", StateCategory::Alarm}},
         2026y / 12 / 15, 2026y / 12 / 15, ReportGrouping::Shift, ThreeShifts, Later,
         {"Lathe 3,2026-12-15T06:00:00+01:00,2026-12-15T14:00:00+01:00,Running,running,28800",
          "Lathe 3,2026-12-15T14:00:00+01:00,2026-12-15T22:00:00+01:00,Alarm,alarm,28800",
          "Lathe 3,2026-12-15T22:00:00+01:00,2026-12-16T06:00:00+01:00,Alarm,alarm,28800"}},
        {"a night shift across midnight",
         {{Utc(2026y / 12 / 15, 20), "Running", StateCategory::Running}, {Utc(2026y / 12 / 15, 23, 30), "Idle", StateCategory::Idle}},
         2026y / 12 / 15, 2026y / 12 / 15, ReportGrouping::Shift, ThreeShifts, Later,
         {"Lathe 3,2026-12-15T06:00:00+01:00,2026-12-15T14:00:00+01:00,No record,off,28800",
          "Lathe 3,2026-12-15T14:00:00+01:00,2026-12-15T22:00:00+01:00,No record,off,25200",
          "Lathe 3,2026-12-15T14:00:00+01:00,2026-12-15T22:00:00+01:00,Running,running,3600",
          "Lathe 3,2026-12-15T22:00:00+01:00,2026-12-16T06:00:00+01:00,Running,running,9000",
          "Lathe 3,2026-12-15T22:00:00+01:00,2026-12-16T06:00:00+01:00,Idle,idle,19800"}},
        {"the spring change: a day of 23 hours",
         {{Utc(2026y / 3 / 28, 12), "Running", StateCategory::Running}},
         2026y / 3 / 29, 2026y / 3 / 29, ReportGrouping::Day, nullptr, Later,
         {"Lathe 3,2026-03-29T00:00:00+01:00,2026-03-30T00:00:00+02:00,Running,running,82800"}},
        {"the autumn change: a day of 25 hours",
         {{Utc(2026y / 10 / 24, 12), "Running", StateCategory::Running}},
         2026y / 10 / 25, 2026y / 10 / 25, ReportGrouping::Shift, nullptr, Later,
         {"Lathe 3,2026-10-25T00:00:00+02:00,2026-10-26T00:00:00+01:00,Running,running,90000"}},
        {"time still to come has no record yet",
         {{Utc(2026y / 12 / 14, 20), "Running", StateCategory::Running}},
         2026y / 12 / 15, 2026y / 12 / 15, ReportGrouping::Day, nullptr, Utc(2026y / 12 / 15, 17),
         {"Lathe 3,2026-12-15T00:00:00+01:00,2026-12-16T00:00:00+01:00,Running,running,64800",
          "Lathe 3,2026-12-15T00:00:00+01:00,2026-12-16T00:00:00+01:00,No record,off,21600"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A folder for each case, since changes left in a shared history would add to the next
        // case's times.
        TempFolder folder;
        Record(folder.file("history.db"), c.Changes);
        ReportRequest request{folder.file("history.db"), {"Lathe 3"}, c.From, c.To, c.By, std::nullopt};
        if (c.Profile) {
            folder.writeFile("Machine.ini", c.Profile);
            request.Profile = folder.file("Machine.ini");
        }
        EXPECT_EQ(Report(request, c.NowMs), Csv(c.Lines));
    }
}

TEST_F(TimeReportInBerlin, EveryMachineWithARecordInTurnElseTheOnesAskedForInTheirOrder)
{
    // The period is 15 December in Berlin, which ends at 23:00 UTC. Newcomer's first change at
    // 00:00 UTC on the 16th is thus an hour too late for it.
    Record(history_, {{Utc(2026y / 12 / 1, 0), "Running", StateCategory::Running, "Mill 1"},
                      {Utc(2026y / 12 / 1, 0), "Hold, door \"open\"", StateCategory::Hold, "Lathe \"A\", bay 2"},
                      // A controller tried for ten seconds, and one that came after the period.
                      {Utc(2026y / 12 / 1, 0), "Running", StateCategory::Running, "Trial"},
                      {Utc(2026y / 12 / 1, 0) + 10'000, NoRecordState, NoRecordCategory, "Trial"},
                      {Utc(2026y / 12 / 16, 0), "Idle", StateCategory::Idle, "Newcomer"},
                      // One removed from the service before the period, its last state kept.
                      {Utc(2026y / 12 / 1, 0), "Running", StateCategory::Running, "Removed"},
                      {Utc(2026y / 12 / 2, 0), "No link", StateCategory::Off, "Removed"}});
    // The runs of Mill 1 and the Lathe are alive past the period, so their states of 1 December
    // fill the whole day. Removed's run ended on the 2nd, which keeps its lasting "No link" state
    // out of the report of every machine.
    RecordRuns(history_, {{"Mill 1", Utc(2026y / 12 / 1, 0), std::nullopt, Utc(2026y / 12 / 17, 0)},
                          {"Lathe \"A\", bay 2", Utc(2026y / 12 / 1, 0), std::nullopt, Utc(2026y / 12 / 17, 0)},
                          {"Trial", Utc(2026y / 12 / 1, 0), Utc(2026y / 12 / 1, 0) + 10'000},
                          {"Newcomer", Utc(2026y / 12 / 16, 0), std::nullopt, Utc(2026y / 12 / 17, 0)},
                          {"Removed", Utc(2026y / 12 / 1, 0), Utc(2026y / 12 / 2, 0)}});
    const std::string day = "2026-12-15T00:00:00+01:00,2026-12-16T00:00:00+01:00,";
    const auto report = [&](std::vector<std::string> machines) {
        return Report({history_, std::move(machines), 2026y / 12 / 15, 2026y / 12 / 15, ReportGrouping::Shift, std::nullopt});
    };
    // A field with a comma or a quote is put in quotes and its inner quotes are doubled, while
    // Mill 1 stays bare. The Lathe comes first although Mill 1 was recorded first.
    EXPECT_EQ(report({}), Csv({"\"Lathe \"\"A\"\", bay 2\"," + day + "\"Hold, door \"\"open\"\"\",hold,86400",
                                "Mill 1," + day + "Running,running,86400"}));
    ReportRequest categories{history_, {}, 2026y / 12 / 15, 2026y / 12 / 15, ReportGrouping::Day, std::nullopt};
    categories.What = ReportWhat::Categories;
    // The Lathe's 86400 seconds stand in the second column, hold, with a utilisation of 0. Mill 1
    // has them in the first, running, with a utilisation of 1.
    EXPECT_EQ(Report(categories), std::string(CategoriesCsvHeader) + "\"Lathe \"\"A\"\", bay 2\"," + day + "0,86400,0,0,0,0,0,0,0,0\n" +
                                      "Mill 1," + day + "86400,0,0,0,0,0,0,0,0,1\n");
    // The profile's break and ideal cycle reach the OEE: planned 23 hours, no parts counted.
    folder_.writeFile("Machine.ini", "[Machine]\nIdealCycle=95\n[Breaks]\n1=12:00-13:00\n");
    ReportRequest oee{history_, {"Mill 1"}, 2026y / 12 / 15, 2026y / 12 / 15, ReportGrouping::Day, folder_.file("Machine.ini")};
    oee.What = ReportWhat::Oee;
    // Planned is 24 hours less the break, 82800 seconds, but running counts the break too, so
    // availability is 86400 / 82800 = 1.043 and may exceed 1. With no parts, performance is 0, and
    // quality and OEE stay empty.
    EXPECT_EQ(Report(oee), std::string(OeeCsvHeader) + "Mill 1," + day + "82800,86400,0,0,95,1.043,0,,\n");
    // Machines asked for by name are reported even when the day holds nothing of them, and in the
    // order given instead of sorted.
    EXPECT_EQ(report({"Trial", "Mill 1", "Newcomer"}),
              Csv({"Trial," + day + "No record,off,86400", "Mill 1," + day + "Running,running,86400",
                   "Newcomer," + day + "No record,off,86400"}));
}

TEST_F(TimeReportInBerlin, StopsWithAMessageSayingWhatIsWrong)
{
    Record(history_, {{Utc(2026y / 12 / 1, 0), "Running", StateCategory::Running}});
    folder_.writeFile("garbage.db", "this is no database, just text long enough to be read as a header........");
    folder_.writeFile("bad.ini", ThreeShifts + std::string("4=25:00-06:00\n"));
    struct Case {
        const char* Name;
        std::string History;
        std::vector<std::string> Machines;
        std::optional<std::string> Profile;
        // Each of these must occur in the message, in any order.
        std::vector<std::string> Words;
    };
    // One unknown machine is enough to refuse the request, even beside a known one, and the
    // message then lists those the history does hold.
    const Case cases[] = {
        {"no database", folder_.file("missing.db"), {"Lathe 3"}, std::nullopt, {"Cannot read the state history", folder_.file("missing.db")}},
        {"not a database", folder_.file("garbage.db"), {"Lathe 3"}, std::nullopt, {"Cannot read the state history", folder_.file("garbage.db")}},
        {"a machine not in it", history_, {"Lathe 3", "Lathe 4"}, std::nullopt, {"no machine 'Lathe 4' in the state history", "it holds Lathe 3"}},
        {"no profile", history_, {"Lathe 3"}, folder_.file("missing.ini"), {"cannot read the profile " + folder_.file("missing.ini")}},
        {"a bad profile", history_, {"Lathe 3"}, folder_.file("bad.ini"), {"the profile is not valid", folder_.file("bad.ini") + ":5: [Shifts] 4: bad time '25:00'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            // The returned text is of no interest here; the call has to throw before the next line
            // is reached.
            Report({c.History, c.Machines, 2026y / 12 / 15, 2026y / 12 / 15, ReportGrouping::Shift, c.Profile});
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            for (const std::string& words : c.Words)
                EXPECT_NE(std::string(error.what()).find(words), std::string::npos) << error.what();
        }
    }
}

} // namespace
