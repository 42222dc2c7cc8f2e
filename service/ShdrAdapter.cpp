#include "ShdrAdapter.h"

#include "EnumTable.h"
#include "ValueText.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::string_view Unavailable = "UNAVAILABLE";

// What each category shows as MTConnect's items. Off (no link) leaves every item UNAVAILABLE;
// unknown (no profile of the machine's own) is linked, but what it executes is not known.
struct CategoryItems {
    StateCategory Index;
    bool Available;
    std::string_view Execution;
    std::string_view Estop;
};

constexpr std::array<CategoryItems, StateCategoryCount> CategoryTable{{
    {StateCategory::Running, true, "ACTIVE", "ARMED"},
    {StateCategory::Hold, true, "FEED_HOLD", "ARMED"},
    {StateCategory::Idle, true, "READY", "ARMED"},
    {StateCategory::Setup, true, "READY", "ARMED"},
    {StateCategory::Alarm, true, "STOPPED", "ARMED"},
    {StateCategory::Emergency, true, "STOPPED", "TRIGGERED"},
    {StateCategory::Off, false, Unavailable, Unavailable},
    {StateCategory::Unknown, true, Unavailable, Unavailable},
}};
static_assert(InEnumOrder(CategoryTable));

const CategoryItems* ItemsOf(const StateChange& change)
{
    const CategoryItems& items = RowOf(CategoryTable, change.Category);
    return items.Available ? &items : nullptr;
}

// A state name as one field: the separator and line ends would split it.
std::string Field(std::string text)
{
    std::ranges::replace_if(text, [](char c) { return c == '|' || c == '\n' || c == '\r'; }, ' ');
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

std::string ShdrDataLine(const StateChange& change)
{
    const CategoryItems* items = ItemsOf(change);
    std::string line = UtcTimeText(change.TimeUtcMs);
    Append(line, "avail", items ? "AVAILABLE" : Unavailable);
    Append(line, "execution", items ? items->Execution : Unavailable);
    Append(line, "estop", items ? items->Estop : Unavailable);
    Append(line, "state", items ? Field(change.State) : Unavailable);
    Append(line, "status", items ? StatusWordText(change.StatusWord) : Unavailable);
    return line;
}

std::string ShdrConditionLine(const StateChange& change)
{
    const CategoryItems* items = ItemsOf(change);
    std::string line = UtcTimeText(change.TimeUtcMs);
    if (!items) {
        Append(line, "system", Unavailable);
        return line + "||||";
    }
    if (items->Index != StateCategory::Alarm) {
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

std::optional<std::string> ShdrClientLines::Take(std::string_view bytes)
{
    // A CR ahead of the LF ends the line with it; one still waiting for its LF does not count
    // towards the bound either, so where the transport cuts makes no difference.
    const auto withoutCr = [](std::string_view text) { return text.ends_with('\r') ? text.substr(0, text.size() - 1) : text; };
    pending_.append(bytes);
    const std::string_view text = pending_;
    std::string answers;
    std::size_t start = 0;
    for (std::size_t end = 0; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1) {
        const std::string_view line = withoutCr(text.substr(start, end - start));
        if (line.size() > lineBytes_)
            return std::nullopt;
        if (const auto answer = ShdrAnswer(line))
            answers.append(*answer).append("\n");
    }
    pending_.erase(0, start);
    if (withoutCr(pending_).size() > lineBytes_)
        return std::nullopt;
    return answers;
}
