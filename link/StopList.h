#pragma once
// The machine's stops: each stretch of time it was not running, from the history's segments,
// with the reason an operator gave for it. A stop is named by the state it began in; "No record"
// time is no stop (nobody knows what the machine did). Stops shorter than a threshold can be
// hidden, and stops less than a gap apart merged into the first.

#include "MachineProfile.h"
#include "StateHistory.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Stop {
    std::int64_t StartMs = 0;
    std::int64_t EndMs = 0;  // the end of the period for a stop that still lasts
    std::string State;
    StateCategory Category = StateCategory::Off;
    std::optional<std::string> Reason;  // none until given
    bool Planned = false;               // the given reason's
    bool Open = false;                  // still lasting at the period's end
    std::int64_t Milliseconds() const { return EndMs - StartMs; }
    bool operator==(const Stop&) const = default;
};

struct StopListOptions {
    std::int64_t MinMs = 0;       // shorter stops are left out (after merging)
    std::int64_t MergeGapMs = 0;  // stops less than this apart are one
};

// The stops within the segments (oldest first, covering a period without gaps); a stop that
// reaches the last segment's end is Open when openAtEnd holds.
std::vector<Stop> StopsWithin(const std::vector<StateSegment>& segments, const StopListOptions& options = {},
                              bool openAtEnd = false);

// Lays the reasons given (the newest per stop start, GivenReasonsBetween) on the stops: a reason
// belongs to the stop that starts at its StopStartMs.
void AttachReasons(std::vector<Stop>& stops, const std::vector<GivenReason>& reasons);

// The time and count of stops per reason, longest first; stops without a reason under none.
struct ReasonTotal {
    std::optional<std::string> Reason;
    bool Planned = false;
    int Stops = 0;
    std::int64_t Milliseconds = 0;
    bool operator==(const ReasonTotal&) const = default;
};
std::vector<ReasonTotal> RankReasons(const std::vector<Stop>& stops);
