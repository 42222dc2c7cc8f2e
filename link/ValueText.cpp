/*
 * Converts between clock time points, milliseconds since 1970 and text. The fixed date formats
 * split a moment once into calendar fields and a millisecond remainder, then print both through
 * one shared routine, so UTC and local text differ only in zone and pattern. Durations and status
 * words are formatted on their own.
 */
#include "ValueText.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

using namespace std::chrono;

namespace {

// The calendar of the moment in the zone, and its milliseconds.
struct CalendarTime {
    std::tm Calendar{};
    int Milliseconds = 0;
};

CalendarTime CalendarOf(std::int64_t utcMs, bool local)
{
    // Rounds down for times before 1970 too, so the remainder stays within 0 to 999: -1 gives
    // second -1 and 999 ms, where plain division would give second 0 and -1 ms.
    const std::int64_t seconds = utcMs >= 0 ? utcMs / 1000 : (utcMs - 999) / 1000;
    CalendarTime time;
    time.Milliseconds = static_cast<int>(utcMs - seconds * 1000);
    const auto whole = static_cast<std::time_t>(seconds);
    if (local)
        localtime_r(&whole, &time.Calendar);
    else
        gmtime_r(&whole, &time.Calendar);
    return time;
}

// The format must take exactly seven ints, in the order year, month, day, hour, minute, second,
// millisecond.
std::string Formatted(std::int64_t utcMs, bool local, const char* format)
{
    const CalendarTime time = CalendarOf(utcMs, local);
    const std::tm& c = time.Calendar;
    char text[64];
    std::snprintf(text, sizeof text, format, c.tm_year + 1900, c.tm_mon + 1, c.tm_mday, c.tm_hour, c.tm_min, c.tm_sec,
                  time.Milliseconds);
    return text;
}

} // namespace

std::int64_t UtcMs(system_clock::time_point time)
{
    return duration_cast<milliseconds>(time.time_since_epoch()).count();
}

system_clock::time_point FromUtcMs(std::int64_t utcMs)
{
    return system_clock::time_point(duration_cast<system_clock::duration>(milliseconds(utcMs)));
}

std::string UtcTimeText(std::int64_t utcMs)
{
    return Formatted(utcMs, false, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ");
}

std::string IsoTime(system_clock::time_point time)
{
    return UtcTimeText(UtcMs(time));
}

std::string LocalTime(system_clock::time_point time)
{
    return Formatted(UtcMs(time), true, "%04d-%02d-%02d %02d:%02d:%02d.%03d");
}

std::string LocalTimeWithOffset(std::int64_t utcMs)
{
    const CalendarTime time = CalendarOf(utcMs, true);
    char text[48];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &time.Calendar);
    const long offsetMinutes = time.Calendar.tm_gmtoff / 60;
    // Starts on the terminator strftime wrote. The sign is printed apart from the absolute values:
    // an offset of -210 minutes becomes "-03:30".
    std::snprintf(text + length, sizeof text - length, "%c%02ld:%02ld", offsetMinutes < 0 ? '-' : '+',
                  std::labs(offsetMinutes) / 60, std::labs(offsetMinutes) % 60);
    return text;
}

std::string SecondsText(std::int64_t milliseconds)
{
    std::string text = std::to_string(milliseconds / 1000);
    if (const std::int64_t fraction = milliseconds % 1000) {
        char decimals[8];
        std::snprintf(decimals, sizeof decimals, ".%03d", static_cast<int>(fraction));
        const std::string_view kept = decimals;
        // Cuts trailing zeros: 12500 leaves a fraction of 500, and ".500" becomes ".5". The
        // fraction is not zero here, so a digit always remains.
        text.append(kept.substr(0, kept.find_last_not_of('0') + 1));
    }
    return text;
}

std::string StatusWordText(std::uint32_t word)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(word));
    return text;
}
