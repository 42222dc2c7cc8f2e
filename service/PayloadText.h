#pragma once
// Values as the service writes them for machines to read, the same in every payload.

#include <cstdint>
#include <string>

// "2026-12-15T13:41:49.207Z" (ISO 8601, UTC, milliseconds) for milliseconds since 1970 UTC.
std::string UtcTimeText(std::int64_t utcMs);
// A status word as 8 upper-case hex digits: "1234ABCD".
std::string StatusWordText(std::uint32_t word);
