#pragma once
// Planned time: a period's length less its breaks, its days off and holidays (the profile's
// [Breaks] and [Calendar], in local time, so a break is at 10:00 on both sides of a daylight
// saving change) and the stops whose reason is planned. Each stretch counts once, however many
// of these cover it.

#include "MachineProfile.h"
#include "StopList.h"

#include <cstdint>
#include <utility>
#include <vector>

using TimeStretch = std::pair<std::int64_t, std::int64_t>;  // [start, end) UTC milliseconds

// The parts of [startMs, endMs) nobody is planned to work, by breaks, days off and holidays;
// ascending, not overlapping. A day off or holiday is the whole local calendar day.
std::vector<TimeStretch> UnplannedWithin(const MachineProfile& profile, std::int64_t startMs, std::int64_t endMs);

// The planned milliseconds of [startMs, endMs): its length less UnplannedWithin and the planned
// stops' time within it.
std::int64_t PlannedMilliseconds(const MachineProfile& profile, std::int64_t startMs, std::int64_t endMs,
                                 const std::vector<Stop>& stops);
