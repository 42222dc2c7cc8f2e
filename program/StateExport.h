#pragma once
// The state window's words for times and its CSV export, without windows.

#include "ShiftPeriods.h"
#include "StateHistory.h"

#include <cstdint>
#include <string>
#include <vector>

// "2:05:09" for 2 h 5 min 9 s: hours go on past 24, seconds are whole (rounded down).
std::string DurationText(std::int64_t milliseconds);

// The segments as CSV, one row each: "state,category,start,end,seconds" with the times in UTC
// ISO 8601 and the seconds to the millisecond; a field with a comma, a quote or a line break is
// quoted.
std::string SegmentsCsv(const std::vector<StateSegment>& segments);

// The file an export's OEE goes to beside its CSV at csvPath: "shift-2.csv" gives "shift-2-oee.csv".
std::string OeeCsvPathBeside(const std::string& csvPath);

// The name, without extension, an export of the period is offered under: the machine and the
// period, "Lathe-3-2026-12-18-shift-2" ("Lathe-3-2026-12-18" for a whole day); each character a
// file name cannot hold on any system the files go to (a space, a control character, and
// / \ : * ? " < > |) becomes '-'.
std::string ExportFileStem(const std::string& machine, const ShiftPeriod& period);
