/*
 * Turns a history's segments into stops in three passes: neighbouring stopped segments join into
 * stretches, stretches close together merge, and short ones are dropped. Reasons are then laid on
 * the result by exact start time, and totals are summed per reason. The stops must stay in order
 * of start from the first pass on, because merging looks only at the previous stop and attaching
 * reasons uses a binary search.
 */
#include "StopList.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace {

bool StopsHere(const StateSegment& segment)
{
    return segment.Category != StateCategory::Running && segment.State != NoRecordState;
}

// Each maximal stretch of stopped segments, named by its first.
std::vector<Stop> StretchesWithin(const std::vector<StateSegment>& segments)
{
    std::vector<Stop> stops;
    bool inStop = false;
    for (const StateSegment& segment : segments) {
        if (!StopsHere(segment)) {
            inStop = false;
            continue;
        }
        // A change of state within a stop only extends it, so the state and category of its first
        // segment stay.
        if (inStop)
            stops.back().EndMs = segment.EndMs;
        else
            stops.push_back({segment.StartMs, segment.EndMs, segment.State, segment.Category, std::nullopt, false, false});
        inStop = true;
    }
    return stops;
}

std::vector<Stop> Merged(std::vector<Stop> stops, std::int64_t gapMs)
{
    std::vector<Stop> merged;
    for (Stop& stop : stops) {
        // The running time between merged stops counts as stopped. With a gap of 1000, a stop
        // ending at 5000 absorbs one starting at 5900, but not one starting at 6000.
        if (!merged.empty() && stop.StartMs - merged.back().EndMs < gapMs)
            merged.back().EndMs = stop.EndMs;
        else
            merged.push_back(std::move(stop));
    }
    return merged;
}

} // namespace

std::vector<Stop> StopsWithin(const std::vector<StateSegment>& segments, const StopListOptions& options, bool openAtEnd)
{
    std::vector<Stop> stops = Merged(StretchesWithin(segments), options.MergeGapMs);
    // Must come before the erase below, which could remove the last stop and leave an earlier one
    // at the back.
    if (openAtEnd && !stops.empty() && stops.back().EndMs == segments.back().EndMs)
        stops.back().Open = true;
    std::erase_if(stops, [&](const Stop& stop) { return stop.Milliseconds() < options.MinMs; });
    return stops;
}

void AttachReasons(std::vector<Stop>& stops, const std::vector<GivenReason>& reasons)
{
    // Oldest given first, so that the newest for a stop is the one that stays.
    std::vector<const GivenReason*> byTime;
    for (const GivenReason& given : reasons)
        byTime.push_back(&given);
    std::ranges::stable_sort(byTime, {}, &GivenReason::GivenUtcMs);
    for (const GivenReason* reason : byTime) {
        const GivenReason& given = *reason;
        const auto stop = std::ranges::lower_bound(stops, given.StopStartMs, {}, &Stop::StartMs);
        // The search gives the first stop starting at or after the reason's time, so a reason for
        // a start that was merged away or hidden is skipped here.
        if (stop == stops.end() || stop->StartMs != given.StopStartMs)
            continue;
        stop->Reason = given.Reason;
        // A newest entry without a reason clears an older one, and the planned mark with it.
        stop->Planned = given.Reason && given.Planned;
    }
}

std::vector<ReasonTotal> RankReasons(const std::vector<Stop>& stops)
{
    std::map<std::pair<std::optional<std::string>, bool>, ReasonTotal> byReason;
    for (const Stop& stop : stops) {
        ReasonTotal& total = byReason[{stop.Reason, stop.Planned}];
        total.Reason = stop.Reason;
        total.Planned = stop.Planned;
        ++total.Stops;
        total.Milliseconds += stop.Milliseconds();
    }
    std::vector<ReasonTotal> ranked;
    for (auto& [key, total] : byReason)
        ranked.push_back(std::move(total));
    // Longest first; equal times by more stops, then by name, so the order never depends on luck.
    std::ranges::stable_sort(ranked, [](const ReasonTotal& a, const ReasonTotal& b) {
        // The operands are swapped to sort downwards; full ties keep the map's order, where no
        // reason comes first.
        return std::tie(b.Milliseconds, b.Stops) < std::tie(a.Milliseconds, a.Stops);
    });
    return ranked;
}
