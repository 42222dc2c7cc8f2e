#include "StateExport.h"

#include <gtest/gtest.h>

namespace {

TEST(StateExport, DurationsReadAsHoursMinutesSeconds)
{
    const struct {
        std::int64_t milliseconds;
        const char* text;
    } cases[] = {
        {0, "0:00:00"}, {999, "0:00:00"}, {61'000, "0:01:01"}, {8 * 3600'000, "8:00:00"}, {25 * 3600'000 + 5'000, "25:00:05"}, {-5'000, "0:00:00"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(DurationText(test.milliseconds), test.text) << test.milliseconds;
}

// A state's name is the user's own text: a comma or a quote in it must not shift the columns.
TEST(StateExport, SegmentsAsCsvInUtcWithNamesQuotedWhereNeeded)
{
    const std::vector<StateSegment> segments = {
        {1'765'800'000'000, 1'765'800'090'500, "Running", StateCategory::Running},
        {1'765'800'090'500, 1'765'800'100'000, "Hold, \"door\"", StateCategory::Hold},
    };
    EXPECT_EQ(SegmentsCsv(segments), "state,category,start,end,seconds\n"
                                     "Running,running,2025-12-15T12:00:00.000Z,2025-12-15T12:01:30.500Z,90.500\n"
                                     "\"Hold, \"\"door\"\"\",hold,2025-12-15T12:01:30.500Z,2025-12-15T12:01:40.000Z,9.500\n");
}

// What the save dialog offers: the machine and the period, safe on any file system.
TEST(StateExport, FileNamesCarryTheMachineAndThePeriod)
{
    using namespace std::chrono;
    const struct {
        const char* machine;
        int shift;
        const char* stem;
    } cases[] = {
        {"Lathe 3", 2, "Lathe-3-2026-12-18-shift-2"},
        {"Lathe 3", 0, "Lathe-3-2026-12-18"},                                 // a day without shifts
        {"Mill/2: \"big\" <a|b>?*\\", 1, "Mill-2---big---a-b-----2026-12-18-shift-1"},
        {"Tab\tand\nline", 0, "Tab-and-line-2026-12-18"},
        {"\xe8\xbd\xa6\xe5\xba\x8a", 3, "\xe8\xbd\xa6\xe5\xba\x8a-2026-12-18-shift-3"},  // a name in other letters stays
        {"", 1, "2026-12-18-shift-1"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(ExportFileStem(test.machine, {2026y / 12 / 18, test.shift, {}, {}}), test.stem) << test.machine;
}

// The OEE goes beside the chosen file, in its folder, with its extension (".csv" without one).
TEST(StateExport, TheOeeFileStandsBesideTheCsv)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/tmp/Lathe-3-2026-12-18-shift-2.csv", "/tmp/Lathe-3-2026-12-18-shift-2-oee.csv"},
        {"shift.CSV", "shift-oee.CSV"},
        {"/home/op/report", "/home/op/report-oee.csv"},
        {"/home/op.d/day.2.csv", "/home/op.d/day.2-oee.csv"},
    };
    for (const auto& [csv, oee] : cases)
        EXPECT_EQ(OeeCsvPathBeside(csv), oee) << csv;
}

}  // namespace
