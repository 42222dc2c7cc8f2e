#pragma once
// The current shift's production as it goes, for the state window and the service's oee topic:
// the parts counted in it, their last and average cycle time and the scrap told. It starts from
// what the history holds of the shift (Recall; the caller reads it) and begins anew with the
// next shift (or calendar day, for a profile without shifts: ShiftTotals.h).

#include "MachineProfile.h"
#include "Oee.h"
#include "PartCounter.h"
#include "ShiftTotals.h"
#include "StateHistory.h"

#include <cstdint>
#include <optional>
#include <vector>

class ShiftProduction {
public:
    explicit ShiftProduction(const MachineProfile& profile);
    // The shifts, the ideal cycle and whether planned time goes by a calendar; the shift under
    // way keeps what it counted.
    void SetProfile(const MachineProfile& profile);

    // The shift holding nowUtcMs as the history has it: its parts (oldest first; others are
    // left out) and the scrap told for it.
    void Recall(const std::vector<RecordedPart>& parts, std::int64_t scrap, std::int64_t nowUtcMs);
    void PartCounted(const CountedPart& part);
    void ScrapAdded(std::int64_t count, std::int64_t utcMs);

    // The shift's figures up to nowUtcMs from its category totals (ShiftTotals::At, for the same
    // moment; time they do not cover counts as "No record") and its planned time so far
    // (PlannedMilliseconds).
    OeeInputs InputsAt(const ShiftTime& totals, std::int64_t nowUtcMs, std::int64_t plannedMs) const;

private:
    struct Counted {
        std::int64_t StartUtcMs = 0;
        std::int64_t EndUtcMs = 0;
        std::int64_t Parts = 0;
        std::int64_t Scrap = 0;
        std::int64_t CycleSumMs = 0;
        std::int64_t Cycles = 0;
        std::optional<std::int64_t> LastCycleMs;
    };
    // The shift holding utcMs, begun anew when it is not the one counted; false between shifts.
    bool ShiftAt(std::int64_t utcMs);
    void Add(std::int64_t utcMs, std::optional<std::int64_t> cycleMs);

    std::vector<ShiftTimes> shifts_;
    std::optional<std::chrono::milliseconds> idealCycle_;
    bool plannedByCalendar_ = false;
    Counted shift_;
};
