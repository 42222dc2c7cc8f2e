#include "StateTimeline.h"

#include "MachineState.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>

namespace {

using std::chrono::system_clock;
using std::chrono::days;
using std::chrono::sys_days;

std::chrono::year_month_day AddDays(std::chrono::year_month_day day, int count)
{
    return std::chrono::year_month_day{sys_days{day} + days{count}};
}

// The periods around period's day, far enough for a step of one either way.
std::vector<ShiftPeriod> PeriodsAround(const std::vector<ShiftTimes>& shifts, std::chrono::year_month_day day)
{
    return ShiftPeriodsCovering(shifts, AddDays(day, -1), AddDays(day, 1));
}

std::vector<ShiftPeriod> RecentPeriods(const std::vector<ShiftTimes>& shifts, system_clock::time_point now, int days)
{
    const auto today = LocalDay(now);
    auto periods = ShiftPeriodsCovering(shifts, AddDays(today, 1 - days), today);
    std::erase_if(periods, [now](const ShiftPeriod& period) { return period.Start > now; });
    return periods;
}

} // namespace

std::vector<RecordedState> WithCurrentState(std::vector<RecordedState> changes, const RecordedState& current)
{
    std::erase_if(changes, [&](const RecordedState& change) { return change.FromMs >= current.FromMs; });
    changes.push_back(current);
    return changes;
}

PeriodTimeline TimelineOf(const std::vector<RecordedState>& changes, std::int64_t startMs, std::int64_t endMs, std::int64_t nowMs)
{
    PeriodTimeline timeline{startMs, endMs, StateSegmentsWithin(changes, startMs, endMs, nowMs), {}, 0};
    timeline.Totals = StateTimesOf(timeline.Segments);
    std::int64_t runningMs = 0;
    for (const auto& total : timeline.Totals)
        if (total.Category == StateCategory::Running)
            runningMs += total.Milliseconds;
    if (endMs > startMs)
        timeline.UtilisationPercent = 100.0 * static_cast<double>(runningMs) / static_cast<double>(endMs - startMs);
    return timeline;
}

std::uint32_t StateColour(const MachineProfile& profile, const std::string& state)
{
    for (const MachineStateId id : {NoLinkState, NoReplyState})
        if (MachineStateDefinitionOf(profile, id).Name == state)
            return MachineStateDefinitionOf(profile, id).Colour;
    const auto found = std::find_if(profile.States.begin(), profile.States.end(), [&](const MachineStateDefinition& definition) { return definition.Name == state; });
    return found != profile.States.end() ? found->Colour : NoRecordColour;
}

std::chrono::year_month_day LocalDay(system_clock::time_point time)
{
    const std::time_t seconds = system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    return std::chrono::year{local.tm_year + 1900} / std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)} /
           std::chrono::day{static_cast<unsigned>(local.tm_mday)};
}

ShiftPeriod PeriodAt(const std::vector<ShiftTimes>& shifts, system_clock::time_point time)
{
    const auto periods = PeriodsAround(shifts, LocalDay(time));
    const auto after = std::upper_bound(periods.begin(), periods.end(), time,
                                        [](system_clock::time_point instant, const ShiftPeriod& period) { return instant < period.Start; });
    if (after == periods.begin())
        throw std::logic_error("no period starts before the instant");
    return *std::prev(after);
}

ShiftPeriod ShiftStep(const std::vector<ShiftTimes>& shifts, const ShiftPeriod& period, int steps)
{
    ShiftPeriod stepped = period;
    for (; steps != 0; steps += steps > 0 ? -1 : 1) {
        const auto periods = PeriodsAround(shifts, stepped.Day);
        const auto found = std::find(periods.begin(), periods.end(), stepped);
        if (found == periods.end())
            throw std::logic_error("the period is not one of the shifts");
        stepped = steps > 0 ? *std::next(found) : *std::prev(found);
    }
    return stepped;
}

ShiftPeriod DayStep(const std::vector<ShiftTimes>& shifts, const ShiftPeriod& period, int days)
{
    const auto day = AddDays(period.Day, days);
    const auto periods = ShiftPeriodsCovering(shifts, day, day);
    const auto same = std::find_if(periods.begin(), periods.end(), [&](const ShiftPeriod& candidate) { return candidate.Shift == period.Shift; });
    return same != periods.end() ? *same : periods.front();
}

std::pair<std::int64_t, std::int64_t> RecentSpan(const std::vector<ShiftTimes>& shifts, system_clock::time_point now, int days)
{
    const auto periods = RecentPeriods(shifts, now, days);
    if (periods.empty())
        return {UtcMs(now), UtcMs(now)};
    return {UtcMs(periods.front().Start), UtcMs(periods.back().End)};
}

std::vector<ShiftUtilisation> RecentUtilisation(const std::vector<ShiftTimes>& shifts, const std::vector<RecordedState>& changes,
                                                system_clock::time_point now, int days)
{
    std::vector<ShiftUtilisation> result;
    for (const auto& period : RecentPeriods(shifts, now, days))
        result.push_back({period, TimelineOf(changes, UtcMs(period.Start), UtcMs(period.End), UtcMs(now)).UtilisationPercent});
    return result;
}
