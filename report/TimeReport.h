#pragma once
// The report cnc-timer-report prints: for each machine and each period (a shift, a calendar day
// or an ISO week), the time the machine spent in each state, as CSV:
//   machine,period_start,period_end,state,category,seconds
//   Lathe 3,2026-12-15T06:00:00+01:00,2026-12-15T14:00:00+01:00,Running,running,20160.5
// Times are ISO 8601 on the local clock (TZ) with its offset from UTC. Seconds have up to three
// decimals, and a period's seconds add up to its length: time the history holds nothing for
// (before the machine's first change, or still to come) counts as "No record", category off.
// A field holding a comma, a double quote or a line break is quoted, its quotes doubled.
// Or, as the request's What asks, the time per category, the stops, the reasons ranked or OEE,
// with the rows and CSV lines of ProductionReport.h.

#include "ReportOptions.h"

#include <cstdint>
#include <ostream>
#include <string_view>

inline constexpr std::string_view TimeReportHeader = "machine,period_start,period_end,state,category,seconds\n";

// Writes the header, then each machine period by period, each period's states in the order they
// first held in it. The machines are the request's, in its order, or else every machine in the
// history with a record somewhere in the report, in byte order of the names: one that is all
// "No record" there (its rows end in "No record" before the first date, or begin after the last)
// is left out. nowMs (UTC milliseconds) is where the record ends. Throws std::runtime_error when
// the history cannot be read, the profile cannot be read or is bad, or a machine asked for is not
// in the history.
void WriteTimeReport(const ReportRequest& request, std::int64_t nowMs, std::ostream& out);
