#pragma once
// The time a machine spent in each category during the current shift (or calendar day, for a
// profile without shifts: ShiftPeriods.h), told the machine's changes of state as they come.
// Only what it was told counts: time before its first change and time between shifts count for
// no category, so a period's totals add up to the part of it that was recorded.

#include "MachineProfile.h"
#include "StateCategory.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// The period a moment lies in, and the milliseconds of each category in it up to that moment.
struct ShiftTime {
    std::int64_t StartUtcMs = 0;
    std::int64_t EndUtcMs = 0;
    std::array<std::int64_t, StateCategoryCount> Ms{};  // by StateCategory
    bool operator==(const ShiftTime&) const = default;
};

// The period holding utcMs, its times still zero: one of its local date's or, for a shift
// crossing midnight, of the day before; none between shifts.
std::optional<ShiftTime> ShiftPeriodAt(const std::vector<ShiftTimes>& shifts, std::int64_t utcMs);

class ShiftTotals {
public:
    explicit ShiftTotals(std::vector<ShiftTimes> shifts);

    // The machine entered a state of category at utcMs (each change at or after the one before).
    void Entered(StateCategory category, std::int64_t utcMs);
    // The current period's totals at nowUtcMs, the current state counted up to then; none while
    // nowUtcMs lies between shifts.
    std::optional<ShiftTime> At(std::int64_t nowUtcMs);

private:
    // Counts the current state up to utcMs, starting afresh when utcMs lies past the period.
    void CountTo(std::int64_t utcMs);

    std::vector<ShiftTimes> shifts_;
    std::optional<ShiftTime> period_;
    std::optional<StateCategory> current_;
    std::int64_t countedTo_ = 0;  // the current state's time is counted up to here
};
