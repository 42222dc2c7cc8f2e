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
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The history's changes with the current state from its start on: the history's writer may not
// have written the newest change yet, and what it has after that instant is replaced.
std::vector<RecordedState> WithCurrentState(std::vector<RecordedState> changes, const RecordedState& current);

// The time a state held within a period and its share of the time elapsed.
struct StateShare {
    StateTime Time;
    double Percent = 0;
};

// A period as far as it has gone: a period under way counts only the time up to now, the rest
// is still to come and counts for nothing.
struct PeriodTimeline {
    std::int64_t StartMs = 0;
    std::int64_t EndMs = 0;
    std::int64_t ElapsedEndMs = 0;        // the end, or now for the period under way
    std::vector<StateSegment> Segments;   // cover [StartMs, ElapsedEndMs), "No record" where nothing is known
    std::vector<StateShare> Totals;       // add up to the time elapsed
    // Time in category running over the time elapsed; none while that time holds nothing but
    // unknown and off time, which is a machine without a profile of its own.
    std::optional<double> UtilisationPercent;
};

PeriodTimeline TimelineOf(const std::vector<RecordedState>& changes, std::int64_t startMs, std::int64_t endMs, std::int64_t nowMs);

// The colour a state is drawn in: the one it was recorded in when the history kept it, else the
// profile's, the built-in states', or NoRecordColour for "No record" and for a name the profile no
// longer has.
inline constexpr std::uint32_t NoRecordColour = 0xECEFF1;
std::uint32_t StateColour(const MachineProfile& profile, const std::string& state, std::optional<std::uint32_t> recordedColour = std::nullopt);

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
    double Percent = 0;  // running over the time elapsed
};

// The periods of the days local dates up to lastDay, begun at or before upTo, in start order.
std::vector<ShiftPeriod> RecentPeriods(const std::vector<ShiftTimes>& shifts, std::chrono::year_month_day lastDay,
                                       std::chrono::system_clock::time_point upTo, int days);
// Each period's utilisation from changes (oldest first), in one pass over both.
std::vector<ShiftUtilisation> UtilisationOfPeriods(std::span<const ShiftPeriod> periods, const std::vector<RecordedState>& changes,
                                                   std::int64_t nowMs);
// The span [start, end) the periods cover, for reading the changes they need; empty at nowMs
// without periods.
std::pair<std::int64_t, std::int64_t> SpanOf(std::span<const ShiftPeriod> periods, std::int64_t nowMs);
