/*
 * Finds the shift holding a moment and adds up the time spent per category in it. Entered and At
 * both go through CountTo, which charges the time since the last count to the current state, so a
 * state still going on is included.
 */
#include "ShiftTotals.h"

#include "ShiftPeriods.h"

#include <algorithm>
#include <chrono>
#include <ctime>

using namespace std::chrono;

namespace {

std::int64_t MsOf(system_clock::time_point time)
{
    return duration_cast<milliseconds>(time.time_since_epoch()).count();
}

year_month_day LocalDateAt(std::int64_t utcMs)
{
    const std::time_t seconds = utcMs / 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    return year(local.tm_year + 1900) / month(static_cast<unsigned>(local.tm_mon + 1)) /
           day(static_cast<unsigned>(local.tm_mday));
}

} // namespace

std::optional<ShiftTime> ShiftPeriodAt(const std::vector<ShiftTimes>& shifts, std::int64_t utcMs)
{
    const year_month_day today = LocalDateAt(utcMs);
    // At 03:00 a shift running from 22:00 to 06:00 is found only among yesterday's periods.
    const year_month_day yesterday = sys_days(today) - days(1);
    for (const ShiftPeriod& period : ShiftPeriodsCovering(shifts, yesterday, today))
        if (MsOf(period.Start) <= utcMs && utcMs < MsOf(period.End))
            return ShiftTime{MsOf(period.Start), MsOf(period.End), {}};
    return std::nullopt;
}

ShiftTotals::ShiftTotals(std::vector<ShiftTimes> shifts) : shifts_(std::move(shifts)) {}

void ShiftTotals::Entered(StateCategory category, std::int64_t utcMs)
{
    // Must come before the switch, so that the time up to utcMs goes to the state being left.
    CountTo(utcMs);
    current_ = category;
}

std::optional<ShiftTime> ShiftTotals::At(std::int64_t nowUtcMs)
{
    CountTo(nowUtcMs);
    return period_;
}

void ShiftTotals::CountTo(std::int64_t utcMs)
{
    utcMs = std::max(utcMs, countedTo_);
    if (!period_ || utcMs >= period_->EndUtcMs) {
        period_ = ShiftPeriodAt(shifts_, utcMs);
        // A state entered at 21:50 and next counted at 22:05, in a shift begun at 22:00, adds 5
        // minutes to the new period.
        countedTo_ = period_ ? std::max(countedTo_, period_->StartUtcMs) : utcMs;
    }
    if (period_ && current_)
        period_->Ms[static_cast<std::size_t>(*current_)] += utcMs - countedTo_;
    countedTo_ = utcMs;
}
