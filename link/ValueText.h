#pragma once
// Times and status words as text, one form each wherever they are written: files, payloads,
// reports and windows all show the same moment and the same word the same way.

#include <chrono>
#include <cstdint>
#include <string>

// Milliseconds since 1970 UTC, the form stores and payloads keep times in.
std::int64_t UtcMs(std::chrono::system_clock::time_point time);
std::chrono::system_clock::time_point FromUtcMs(std::int64_t utcMs);

// "2026-12-15T09:45:11.123Z": ISO 8601 in UTC with milliseconds, for files and payloads.
std::string UtcTimeText(std::int64_t utcMs);
std::string IsoTime(std::chrono::system_clock::time_point time);
// "2026-12-15 10:45:11.123": the same moment in the local time zone, for the eye.
std::string LocalTime(std::chrono::system_clock::time_point time);
// "2026-12-15T06:00:00+01:00": the local date and time to the second with the zone's offset from
// UTC, for reports read by people and machines alike.
std::string LocalTimeWithOffset(std::int64_t utcMs);

// Milliseconds as seconds for reports: whole seconds bare, the rest with up to three decimals
// ("28800", "12.5", "0.001").
std::string SecondsText(std::int64_t milliseconds);

// A status word as 8 upper-case hex digits: "1234ABCD".
std::string StatusWordText(std::uint32_t word);
