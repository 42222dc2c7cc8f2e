#include "ShiftPeriods.h"

#include <algorithm>
#include <ctime>
#include <optional>

namespace {

using std::chrono::sys_days;
using std::chrono::system_clock;

constexpr int MinutesPerDay = 24 * 60;

// A local date and time as seconds counted as if the local clock were UTC, so that two of them
// compare and subtract like plain numbers.
std::time_t WallSeconds(std::chrono::year_month_day day, int minuteOfDay)
{
    return system_clock::to_time_t(sys_days(day) + std::chrono::minutes(minuteOfDay));
}

std::time_t WallSecondsAt(std::time_t instant)
{
    std::tm local{};
    localtime_r(&instant, &local);
    return timegm(&local);
}

// The instant the C library makes of the wall time when told whether daylight saving is on,
// when that instant shows the wall time on the local clock.
std::optional<std::time_t> InstantShowing(std::time_t wall, int isDaylightSaving)
{
    std::tm local{};
    gmtime_r(&wall, &local);
    local.tm_isdst = isDaylightSaving;
    const std::time_t instant = std::mktime(&local);
    if (instant == static_cast<std::time_t>(-1) || WallSecondsAt(instant) != wall)
        return std::nullopt;
    return instant;
}

// The first instant whose wall time is at or after the wanted one, between two instants on
// either side of a spring change (where the wall time only moves forward).
std::time_t FirstInstantAtOrAfter(std::time_t wall, std::time_t low, std::time_t high)
{
    while (low < high) {
        const std::time_t middle = low + (high - low) / 2;
        if (WallSecondsAt(middle) >= wall)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

// The local instants of one day's wall times up to two days on. A day with the same offset from
// UTC a day before it and a day after those two (every day but those near a daylight-saving
// change) maps each wall time by that offset, without asking the C library for each: a day of a
// thousand shifts would otherwise cost thousands of time-zone conversions. No offset is more than
// a day, so those two instants lie before and after every wall time of the span.
class DayClock {
public:
    explicit DayClock(std::chrono::year_month_day day)
        : day_(day), offset_(OffsetAt(WallSeconds(day, -MinutesPerDay))), steady_(offset_ == OffsetAt(WallSeconds(day, 3 * MinutesPerDay)))
    {
    }
    system_clock::time_point At(int minuteOfDay) const
    {
        if (!steady_)
            return LocalInstant(day_, minuteOfDay);
        return system_clock::from_time_t(WallSeconds(day_, minuteOfDay) - offset_);
    }

private:
    static std::time_t OffsetAt(std::time_t instant) { return WallSecondsAt(instant) - instant; }

    std::chrono::year_month_day day_;
    std::time_t offset_;
    bool steady_;
};

} // namespace

system_clock::time_point LocalInstant(std::chrono::year_month_day day, int minuteOfDay)
{
    const std::time_t wall = WallSeconds(day, minuteOfDay);
    const auto standard = InstantShowing(wall, 0);
    const auto daylight = InstantShowing(wall, 1);
    if (standard && daylight)
        return system_clock::from_time_t(std::min(*standard, *daylight));
    if (standard || daylight)
        return system_clock::from_time_t(standard ? *standard : *daylight);
    // No instant shows it: the clock jumps over it. No change moves the clock by more than a
    // day, so the jump lies within a day either side of the wall time taken as UTC.
    constexpr std::time_t secondsPerDay = 24 * 60 * 60;
    return system_clock::from_time_t(FirstInstantAtOrAfter(wall, wall - secondsPerDay, wall + secondsPerDay));
}

std::vector<ShiftPeriod> ShiftPeriodsCovering(const std::vector<ShiftTimes>& shifts, std::chrono::year_month_day first, std::chrono::year_month_day last)
{
    const std::vector<ShiftTimes> wholeDay{{0, 0, MinutesPerDay}};
    const std::vector<ShiftTimes>& cuts = shifts.empty() ? wholeDay : shifts;
    std::vector<ShiftPeriod> periods;
    for (sys_days day = sys_days(first); day <= sys_days(last); day += std::chrono::days(1)) {
        const DayClock clock{day};
        for (const ShiftTimes& shift : cuts) {
            const int endMinute = shift.EndMinute + (shift.CrossesMidnight() ? MinutesPerDay : 0);
            periods.push_back({day, shift.Number, clock.At(shift.StartMinute), clock.At(endMinute)});
        }
    }
    std::ranges::stable_sort(periods, {}, &ShiftPeriod::Start);
    return periods;
}
