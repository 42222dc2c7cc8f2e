/*
 * Formats times and status words into fixed-size buffers.
 */
#include "PayloadText.h"

#include <cstdio>
#include <ctime>

std::string UtcTimeText(std::int64_t utcMs)
{
    // Rounds down before 1970 too, keeping millis within 0 to 999: -1 gives second -1 and 999 ms,
    // not second 0 and -1 ms.
    const std::int64_t seconds = utcMs >= 0 ? utcMs / 1000 : (utcMs - 999) / 1000;
    const auto millis = static_cast<int>(utcMs - seconds * 1000);
    const auto time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    return text;
}

std::string StatusWordText(std::uint32_t word)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(word));
    return text;
}
