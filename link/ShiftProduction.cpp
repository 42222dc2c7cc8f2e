/*
 * Keeps the running counts of one shift and joins them with the category times handed in to make
 * the inputs of the OEE figures. Parts and scrap both pass through ShiftAt, which decides by their
 * time stamp whether the counts go on or start from zero. InputsAt changes nothing, so it compares
 * shift starts before using the counts.
 */
#include "ShiftProduction.h"

#include <numeric>

ShiftProduction::ShiftProduction(const MachineProfile& profile)
{
    SetProfile(profile);
}

void ShiftProduction::SetProfile(const MachineProfile& profile)
{
    // The bounds in shift_ stay, so new shift times take effect at the first time stamp outside
    // them.
    shifts_ = profile.Shifts;
    idealCycle_ = profile.IdealCycle;
    plannedByCalendar_ = !profile.Breaks.empty() || !profile.Calendar.Empty();
}

bool ShiftProduction::ShiftAt(std::int64_t utcMs)
{
    if (utcMs >= shift_.StartUtcMs && utcMs < shift_.EndUtcMs)
        return true;
    const auto period = ShiftPeriodAt(shifts_, utcMs);
    // Between shifts the bounds stay 0 and 0, which hold no moment, so the next call looks the
    // shift up again.
    shift_ = {};
    if (period) {
        shift_.StartUtcMs = period->StartUtcMs;
        shift_.EndUtcMs = period->EndUtcMs;
    }
    return period.has_value();
}

void ShiftProduction::Add(std::int64_t utcMs, std::optional<std::int64_t> cycleMs)
{
    if (!ShiftAt(utcMs))
        return;
    ++shift_.Parts;
    // A part without a cycle time counts as a part but stays out of the average.
    if (!cycleMs)
        return;
    shift_.CycleSumMs += *cycleMs;
    ++shift_.Cycles;
    shift_.LastCycleMs = cycleMs;
}

void ShiftProduction::Recall(const std::vector<RecordedPart>& parts, std::int64_t scrap, std::int64_t nowUtcMs)
{
    shift_ = {};
    if (!ShiftAt(nowUtcMs))
        return;
    // Others are skipped here because Add would drop the counts and begin their shift instead.
    for (const RecordedPart& part : parts)
        if (part.TimeUtcMs >= shift_.StartUtcMs && part.TimeUtcMs < shift_.EndUtcMs)
            Add(part.TimeUtcMs, part.CycleMs);
    shift_.Scrap = scrap;
}

void ShiftProduction::PartCounted(const CountedPart& part)
{
    Add(part.TimeUtcMs, part.CycleMs);
}

void ShiftProduction::ScrapAdded(std::int64_t count, std::int64_t utcMs)
{
    if (ShiftAt(utcMs))
        shift_.Scrap += count;
}

OeeInputs ShiftProduction::InputsAt(const ShiftTime& totals, std::int64_t nowUtcMs, std::int64_t plannedMs) const
{
    OeeInputs inputs;
    inputs.LengthMs = std::max<std::int64_t>(nowUtcMs - totals.StartUtcMs, 0);
    inputs.PlannedMs = plannedMs;
    inputs.CategoryMs = totals.Ms;
    const std::int64_t recorded = std::accumulate(totals.Ms.begin(), totals.Ms.end(), std::int64_t{0});
    // With 3,600,000 ms elapsed and 3,000,000 recorded, 600,000 goes to no record.
    inputs.NoRecordMs = std::max<std::int64_t>(inputs.LengthMs - recorded, 0);
    inputs.CategoryMs[static_cast<std::size_t>(NoRecordCategory)] += inputs.NoRecordMs;
    if (idealCycle_)
        inputs.IdealCycleMs = idealCycle_->count();
    inputs.PlannedByCalendar = plannedByCalendar_;
    // Nothing counted yet in a shift that began after the last part.
    if (shift_.StartUtcMs != totals.StartUtcMs)
        return inputs;
    inputs.Parts = shift_.Parts;
    inputs.Scrap = shift_.Scrap;
    inputs.LastCycleMs = shift_.LastCycleMs;
    if (shift_.Cycles > 0)
        inputs.AverageCycleMs = shift_.CycleSumMs / shift_.Cycles;
    return inputs;
}
