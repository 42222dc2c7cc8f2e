#pragma once
// What the machine state window shows of a period: the states one after another, the time in
// each and the utilisation, from the history with the current state laid over it; and the way
// from one shift or day to the next.

#include "MachineProfile.h"
#include "ShiftPeriods.h"
#include "StateHistory.h"
#include "ValueText.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The history's changes with the current state from its start on: the history's writer may not
// have written the newest change yet, and what it has after that instant is replaced.
std::vector<RecordedState> WithCurrentState(std::vector<RecordedState> changes, const RecordedState& current);

struct PeriodTimeline {
    std::int64_t StartMs = 0;
    std::int64_t EndMs = 0;
    std::vector<StateSegment> Segments;  // cover the period, "No record" where nothing is known
    std::vector<StateTime> Totals;       // add up to the period's length
    double UtilisationPercent = 0;       // time in category running over the period's length
};

PeriodTimeline TimelineOf(const std::vector<RecordedState>& changes, std::int64_t startMs, std::int64_t endMs, std::int64_t nowMs);

// The colour of a state by its name: the profile's, the built-in states', or NoRecordColour for
// "No record" and for a name the profile no longer has.
inline constexpr std::uint32_t NoRecordColour = 0xECEFF1;
std::uint32_t StateColour(const MachineProfile& profile, const std::string& state);

// The local date time falls on.
std::chrono::year_month_day LocalDay(std::chrono::system_clock::time_point time);

// The period time falls in: the latest to start at or before it (in a gap between shifts, the
// one before the gap).
ShiftPeriod PeriodAt(const std::vector<ShiftTimes>& shifts, std::chrono::system_clock::time_point time);
// The period steps shifts after period (before it when negative); for calendar days, a day.
ShiftPeriod ShiftStep(const std::vector<ShiftTimes>& shifts, const ShiftPeriod& period, int steps);
// The same shift days later (earlier when negative).
ShiftPeriod DayStep(const std::vector<ShiftTimes>& shifts, const ShiftPeriod& period, int days);

struct ShiftUtilisation {
    ShiftPeriod Period;
    double Percent = 0;
};

// Each period of the days local dates up to now's, begun by now, with its utilisation.
std::vector<ShiftUtilisation> RecentUtilisation(const std::vector<ShiftTimes>& shifts, const std::vector<RecordedState>& changes,
                                                std::chrono::system_clock::time_point now, int days);
// The span [start, end) RecentUtilisation looks at, for reading the changes it needs.
std::pair<std::int64_t, std::int64_t> RecentSpan(const std::vector<ShiftTimes>& shifts, std::chrono::system_clock::time_point now, int days);
