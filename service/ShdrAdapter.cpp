#include "ShdrAdapter.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

namespace {

struct CategoryItems {
    std::string_view Category;
    std::string_view Execution;
    std::string_view Estop;
};

// Categories not here (off) leave every item UNAVAILABLE.
constexpr std::array<CategoryItems, 6> CategoryTable{{
    {"running", "ACTIVE", "ARMED"},
    {"hold", "FEED_HOLD", "ARMED"},
    {"idle", "READY", "ARMED"},
    {"setup", "READY", "ARMED"},
    {"alarm", "STOPPED", "ARMED"},
    {"emergency", "STOPPED", "TRIGGERED"},
}};

constexpr std::string_view Unavailable = "UNAVAILABLE";

const CategoryItems* ItemsOf(const StateChange& change)
{
    const auto found = std::ranges::find(CategoryTable, change.Category, &CategoryItems::Category);
    return found == CategoryTable.end() ? nullptr : &*found;
}

// A state name as one field: the separator and line ends would split it.
std::string Field(std::string text)
{
    std::ranges::replace_if(text, [](char c) { return c == '|' || c == '\n' || c == '\r'; }, ' ');
    return text;
}

std::string StatusHex(std::uint32_t word)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08X", word);
    return text;
}

void Append(std::string& line, std::string_view item, std::string_view value)
{
    line += '|';
    line += item;
    line += '|';
    line += value;
}

} // namespace

std::string ShdrTime(std::int64_t utcMs)
{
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

std::string ShdrDataLine(const StateChange& change)
{
    const CategoryItems* items = ItemsOf(change);
    std::string line = ShdrTime(change.TimeUtcMs);
    Append(line, "avail", items ? "AVAILABLE" : Unavailable);
    Append(line, "execution", items ? items->Execution : Unavailable);
    Append(line, "estop", items ? items->Estop : Unavailable);
    Append(line, "state", items ? Field(change.State) : Unavailable);
    Append(line, "status", items ? StatusHex(change.StatusWord) : Unavailable);
    return line;
}

std::string ShdrConditionLine(const StateChange& change)
{
    const CategoryItems* items = ItemsOf(change);
    std::string line = ShdrTime(change.TimeUtcMs);
    if (!items) {
        Append(line, "system", Unavailable);
        return line + "||||";
    }
    if (items->Category != "alarm") {
        Append(line, "system", "NORMAL");
        return line + "||||";
    }
    const std::string state = Field(change.State);
    Append(line, "system", "FAULT");
    line += '|';
    line += state;
    line += "|||";
    line += state;
    return line;
}

std::string ShdrStateLines(const StateChange& change)
{
    std::string lines = ShdrDataLine(change);
    lines += '\n';
    lines += ShdrConditionLine(change);
    lines += '\n';
    return lines;
}

std::optional<std::string_view> ShdrAnswer(std::string_view line)
{
    if (line == "* PING")
        return ShdrPong;
    return std::nullopt;
}
