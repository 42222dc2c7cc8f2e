/*
 * Turns a list of state changes, oldest first, into a period's segments, shares and utilisation,
 * and finds shift periods by instant, by shift or by day. A change holds until the next one, so
 * the calculations need the change in force at a period's start as well as those inside it;
 * StateView lays the current state over the list with WithCurrentState before passing it on.
 * TimelineOf and UtilisationOfPeriods cut a period off at nowMs in the same way and share
 * RunningTimeWithin. The period functions get a few days from ShiftPeriodsCovering and search them
 * in start order. No state is kept between calls.
 */
#include "StateTimeline.h"

#include "MachineState.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>

namespace {

using std::chrono::system_clock;
using std::chrono::days;
using std::chrono::sys_days;

// Goes through sys_days so that a month or year end carries over: 31 January plus 1 gives 1
// February.
std::chrono::year_month_day AddDays(std::chrono::year_month_day day, int count)
{
    return std::chrono::year_month_day{sys_days{day} + days{count}};
}

// The periods around period's day, far enough for a step of one either way.
std::vector<ShiftPeriod> PeriodsAround(const std::vector<ShiftTimes>& shifts, std::chrono::year_month_day day)
{
    return ShiftPeriodsCovering(shifts, AddDays(day, -1), AddDays(day, 1));
}

// The running time and whether any time of a category other than unknown and off was in
// [startMs, endMs), from next on: the first change after startMs.
struct RunningTime {
    std::int64_t Milliseconds = 0;
    bool Profiled = false;   // some time in a category a profile of the machine's own gives
    bool Unknown = false;    // some time in category unknown
};

// Walks the span in slices that end at the next change or at endMs. With running in force at 0, a
// change to off at 60 and an end at 100, it counts 60 ms. The changes must be in time order, or
// the cursor would move backwards.
RunningTime RunningTimeWithin(std::vector<RecordedState>::const_iterator next, const std::vector<RecordedState>& changes,
                              std::int64_t startMs, std::int64_t endMs)
{
    RunningTime time;
    // The change before next is the one in force at startMs; without one, the span opens with no
    // record.
    StateCategory category = next == changes.begin() ? NoRecordCategory : std::prev(next)->Category;
    for (std::int64_t cursor = startMs; cursor < endMs;) {
        const std::int64_t until = next != changes.end() && next->FromMs < endMs ? next->FromMs : endMs;
        if (until > cursor) {
            time.Milliseconds += category == StateCategory::Running ? until - cursor : 0;
            time.Unknown = time.Unknown || category == StateCategory::Unknown;
            time.Profiled = time.Profiled || (category != StateCategory::Unknown && category != StateCategory::Off);
        }
        cursor = until;
        // Moving on here also gets past changes with equal times: they make empty slices, and the
        // last of them decides the category.
        if (next != changes.end() && next->FromMs == until)
            category = (next++)->Category;
    }
    return time;
}

std::vector<RecordedState>::const_iterator FirstAfter(std::vector<RecordedState>::const_iterator from, const std::vector<RecordedState>& changes,
                                                      std::int64_t timeMs)
{
    // A change exactly at timeMs is passed over, so it becomes the one before the result and
    // counts as in force at that instant.
    return std::upper_bound(from, changes.end(), timeMs, [](std::int64_t time, const RecordedState& change) { return time < change.FromMs; });
}

} // namespace

std::vector<RecordedState> WithCurrentState(std::vector<RecordedState> changes, const RecordedState& current)
{
    // A change at the very instant current starts goes too, so the list stays in time order
    // without two entries for that start.
    std::erase_if(changes, [&](const RecordedState& change) { return change.FromMs >= current.FromMs; });
    changes.push_back(current);
    return changes;
}

PeriodTimeline TimelineOf(const std::vector<RecordedState>& changes, std::int64_t startMs, std::int64_t endMs, std::int64_t nowMs)
{
    // For a period from 1000 to 5000, now at 3000 gives 3000, at 9000 gives 5000 and at 500 gives
    // 1000, with nothing elapsed. The inner max keeps the upper bound from falling below the
    // lower, which std::clamp requires.
    const std::int64_t elapsedEndMs = std::clamp(nowMs, startMs, std::max(startMs, endMs));
    PeriodTimeline timeline{startMs, endMs, elapsedEndMs, StateSegmentsWithin(changes, startMs, elapsedEndMs, nowMs), {}, 0.0};
    // At least 1, so a period with nothing elapsed does not divide by zero.
    const double elapsed = static_cast<double>(std::max<std::int64_t>(elapsedEndMs - startMs, 1));
    for (auto& time : StateTimesOf(timeline.Segments))
        timeline.Totals.push_back({time, 100.0 * static_cast<double>(time.Milliseconds) / elapsed});
    const auto running = RunningTimeWithin(FirstAfter(changes.begin(), changes, startMs), changes, startMs, elapsedEndMs);
    // Off time alone does not clear the figure: without any unknown time it comes out as 0
    // percent.
    if (running.Unknown && !running.Profiled)
        timeline.UtilisationPercent.reset();
    else if (elapsedEndMs > startMs)
        timeline.UtilisationPercent = 100.0 * static_cast<double>(running.Milliseconds) / elapsed;
    return timeline;
}

std::uint32_t StateColour(const MachineProfile& profile, const std::string& state, std::optional<std::uint32_t> recordedColour)
{
    if (recordedColour)
        return *recordedColour;
    // These two are compared before the profile's own list, so they win over an entry there with
    // the same name.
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
    // std::tm counts years from 1900 and months from 0.
    return std::chrono::year{local.tm_year + 1900} / std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)} /
           std::chrono::day{static_cast<unsigned>(local.tm_mday)};
}

ShiftPeriod PeriodAt(const std::vector<ShiftTimes>& shifts, system_clock::time_point time)
{
    // The day before is needed at night: at 02:00 the period under way may be a shift that began
    // at 22:00 yesterday.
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
    // Moves one period at a time towards zero, fetching the days around the new position each
    // time, so a step can cross any number of days.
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
    // When the target day has no such shift, its first period stands in.
    return same != periods.end() ? *same : periods.front();
}

std::vector<ShiftPeriod> RecentPeriods(const std::vector<ShiftTimes>& shifts, std::chrono::year_month_day lastDay, system_clock::time_point upTo,
                                       int days)
{
    // lastDay counts as one of the days: 7 days reach back 6.
    auto periods = ShiftPeriodsCovering(shifts, AddDays(lastDay, 1 - days), lastDay);
    // A period starting exactly at upTo stays, which lets StateView end the list with the shown
    // period.
    std::erase_if(periods, [upTo](const ShiftPeriod& period) { return period.Start > upTo; });
    return periods;
}

std::pair<std::int64_t, std::int64_t> SpanOf(std::span<const ShiftPeriod> periods, std::int64_t nowMs)
{
    if (periods.empty())
        return {nowMs, nowMs};
    return {UtcMs(periods.front().Start), UtcMs(periods.back().End)};
}

std::vector<ShiftUtilisation> UtilisationOfPeriods(std::span<const ShiftPeriod> periods, const std::vector<RecordedState>& changes,
                                                   std::int64_t nowMs)
{
    std::vector<ShiftUtilisation> result;
    result.reserve(periods.size());
    // Periods come in start order, so each one's first change lies at or after the one before's.
    auto next = changes.begin();
    for (const auto& period : periods) {
        const auto startMs = UtcMs(period.Start);
        const auto elapsedEndMs = std::clamp(nowMs, startMs, std::max(startMs, UtcMs(period.End)));
        // Searching on from the previous position is valid only while both periods and changes are
        // in time order.
        next = FirstAfter(next, changes, startMs);
        const auto running = RunningTimeWithin(next, changes, startMs, elapsedEndMs);
        const double elapsed = static_cast<double>(std::max<std::int64_t>(elapsedEndMs - startMs, 1));
        result.push_back({period, 100.0 * static_cast<double>(running.Milliseconds) / elapsed});
    }
    return result;
}
