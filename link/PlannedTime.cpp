/*
 * Works out planned time by subtraction: it gathers stretches of days off, breaks and planned
 * stops, merges them and takes their length from the period's. UnplannedWithin gives the
 * calendar's share, and PlannedMilliseconds adds the planned stops before merging again, so that a
 * stop during a break is not subtracted twice.
 */
#include "PlannedTime.h"

#include "ShiftPeriods.h"
#include "StateTimeline.h"
#include "ValueText.h"

#include <algorithm>

namespace {

using std::chrono::sys_days;
using std::chrono::year_month_day;

bool DayOff(const WorkCalendar& calendar, year_month_day day)
{
    const unsigned weekday = std::chrono::weekday{sys_days{day}}.iso_encoding() - 1;  // 0 Monday
    const CivilDate date{static_cast<int>(day.year()), static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day())};
    // The binary search needs Holidays in ascending order.
    return calendar.DaysOff[weekday] || std::ranges::binary_search(calendar.Holidays, date);
}

// The stretches sorted and joined where they overlap or touch, each clipped to [startMs, endMs).
std::vector<TimeStretch> UnionWithin(std::vector<TimeStretch> stretches, std::int64_t startMs, std::int64_t endMs)
{
    std::ranges::sort(stretches);
    std::vector<TimeStretch> joined;
    for (auto [from, to] : stretches) {
        from = std::max(from, startMs);
        to = std::min(to, endMs);
        if (from >= to)
            continue;
        // Sorting by start lets each stretch be compared with the last joined one alone. The <=
        // also joins neighbours: [0, 10) and [10, 20) become [0, 20).
        if (!joined.empty() && from <= joined.back().second)
            joined.back().second = std::max(joined.back().second, to);
        else
            joined.emplace_back(from, to);
    }
    return joined;
}

std::int64_t LengthOf(const std::vector<TimeStretch>& stretches)
{
    std::int64_t total = 0;
    for (const auto& [from, to] : stretches)
        total += to - from;
    return total;
}

} // namespace

std::vector<TimeStretch> UnplannedWithin(const MachineProfile& profile, std::int64_t startMs, std::int64_t endMs)
{
    if (startMs >= endMs)
        return {};
    // From the day before: its break may reach past midnight into the period.
    const year_month_day first{sys_days{LocalDay(FromUtcMs(startMs))} - std::chrono::days{1}};
    // The end is exclusive, so a period ending at midnight does not bring in the next day.
    const year_month_day last = LocalDay(FromUtcMs(endMs - 1));
    std::vector<TimeStretch> unplanned;
    for (const ShiftPeriod& day : ShiftPeriodsCovering({}, first, last))
        if (DayOff(profile.Calendar, day.Day))
            unplanned.emplace_back(UtcMs(day.Start), UtcMs(day.End));
    // No breaks are no cuts; ShiftPeriodsCovering would make them whole days.
    const auto breaks = profile.Breaks.empty() ? std::vector<ShiftPeriod>{} : ShiftPeriodsCovering(profile.Breaks, first, last);
    // A break goes by the day it starts on, so one belonging to a day off takes nothing from the
    // working day after it.
    for (const ShiftPeriod& pause : breaks)
        if (!DayOff(profile.Calendar, pause.Day))
            unplanned.emplace_back(UtcMs(pause.Start), UtcMs(pause.End));
    return UnionWithin(std::move(unplanned), startMs, endMs);
}

std::int64_t PlannedMilliseconds(const MachineProfile& profile, std::int64_t startMs, std::int64_t endMs,
                                 const std::vector<Stop>& stops)
{
    if (startMs >= endMs)
        return 0;
    std::vector<TimeStretch> lost = UnplannedWithin(profile, startMs, endMs);
    for (const Stop& stop : stops)
        if (stop.Planned)
            lost.emplace_back(stop.StartMs, stop.EndMs);
    // In an hour with a break from minute 10 to 20 and a planned stop from 15 to 30, the union is
    // 20 minutes and 40 stay planned.
    return endMs - startMs - LengthOf(UnionWithin(std::move(lost), startMs, endMs));
}
