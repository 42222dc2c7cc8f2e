#pragma once
// The periods the day is cut into for counting: the profile's shifts, or whole calendar days
// when it has none, as instants on the local clock of the C library (TZ).
//
// A period runs from its start to its end on the clock as it was, so a day of a
// daylight-saving change lasts 23 or 25 hours and a night shift over the change 7 or 9. A shift
// that crosses midnight belongs to the day it starts. A local time that does not exist (the
// hour skipped in spring) stands for the instant the clock jumps, the first that does exist
// after it; a local time that exists twice (the hour repeated in autumn) stands for its first
// occurrence.

#include "MachineProfile.h"

#include <chrono>
#include <vector>

struct ShiftPeriod {
    std::chrono::year_month_day Day; // the local date the period starts on
    int Shift = 0;                   // the shift's key; 0 for a whole calendar day
    std::chrono::system_clock::time_point Start;
    std::chrono::system_clock::time_point End;
    bool operator==(const ShiftPeriod&) const = default;
};

// The periods of every local date from first to last, both included, ordered by start.
std::vector<ShiftPeriod> ShiftPeriodsCovering(const std::vector<ShiftTimes>& shifts, std::chrono::year_month_day first, std::chrono::year_month_day last);

// The instant of a local date and time by the rules above.
std::chrono::system_clock::time_point LocalInstant(std::chrono::year_month_day day, int minuteOfDay);
