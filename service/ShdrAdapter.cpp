#include "ShdrAdapter.h"

#include "EnumTable.h"
#include "ValueText.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr std::string_view Unavailable = "UNAVAILABLE";

// What each category shows as MTConnect's items. Off (no link) leaves every item UNAVAILABLE;
// unknown (no profile of the machine's own) is linked, but what it executes is not known. The
// controller mode is known only where the category implies it: a program runs or holds in
// automatic, a machine is set up by hand; idle says nothing of the mode switch.
struct CategoryItems {
    StateCategory Index;
    bool Available;
    std::string_view Mode;
    std::string_view Execution;
    std::string_view Estop;
    bool Fault;
};

constexpr std::array<CategoryItems, StateCategoryCount> CategoryTable{{
    {StateCategory::Running, true, "AUTOMATIC", "ACTIVE", "ARMED", false},
    {StateCategory::Hold, true, "AUTOMATIC", "FEED_HOLD", "ARMED", false},
    {StateCategory::Idle, true, Unavailable, "READY", "ARMED", false},
    {StateCategory::Setup, true, "MANUAL", "READY", "ARMED", false},
    {StateCategory::Alarm, true, Unavailable, "STOPPED", "ARMED", true},
    {StateCategory::Emergency, true, Unavailable, "STOPPED", "TRIGGERED", true},
    {StateCategory::Off, false, Unavailable, Unavailable, Unavailable, false},
    {StateCategory::Unknown, true, Unavailable, Unavailable, Unavailable, false},
}};
static_assert(InEnumOrder(CategoryTable));

const CategoryItems& ItemsOf(const StateChange& change)
{
    return RowOf(CategoryTable, change.Category);
}

std::string_view LevelOf(const CategoryItems& items)
{
    if (!items.Available)
        return Unavailable;
    return items.Fault ? "FAULT" : "NORMAL";
}

// Characters a quoted field escapes: its own end, the separator and the escape itself.
bool Escaped(char c)
{
    return c == '"' || c == '|' || c == '\\';
}

bool NeedsQuotes(std::string_view text)
{
    // Unquoted, the agent cuts at the separator, reads a leading quote as an opening one and
    // trims the spaces at either end.
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    return text.find('|') != std::string_view::npos || text.starts_with('"') ||
           (!text.empty() && (isSpace(text.front()) || isSpace(text.back())));
}

void Append(std::string& line, std::string_view key, std::string_view value)
{
    line += '|';
    line += key;
    line += '|';
    line += value;
}

} // namespace

std::string ShdrValue(std::string_view text)
{
    std::string value(text);
    std::ranges::replace_if(value, [](char c) { return c == '\n' || c == '\r'; }, ' ');
    if (!NeedsQuotes(value))
        return value;
    std::string quoted = "\"";
    for (const char c : value) {
        if (Escaped(c))
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

namespace {

// The adapter's own lines: "* command: value".
using ShdrCommand = std::pair<std::string_view, std::string_view>;

std::array<ShdrCommand, 3> Versions(std::string_view adapterVersion)
{
    return {{{"shdrVersion", ShdrVersion}, {"adapterVersion", adapterVersion}, {"mtconnectVersion", ShdrMTConnectVersion}}};
}

std::string CommandLine(const ShdrCommand& command)
{
    std::string line("* ");
    line.append(command.first).append(": ").append(command.second);
    return line;
}

} // namespace

std::optional<std::string> ShdrAnswer(std::string_view line, std::string_view adapterVersion)
{
    if (line == "* PING")
        return std::string(ShdrPong);
    for (const ShdrCommand& version : Versions(adapterVersion))
        if (line.starts_with("* ") && line.substr(2) == version.first)
            return CommandLine(version);
    return std::nullopt;
}

std::string ShdrHeader(std::string_view adapterVersion, std::string_view device, std::string_view uuid)
{
    std::vector<ShdrCommand> commands;
    for (const ShdrCommand& version : Versions(adapterVersion))
        commands.push_back(version);
    commands.insert(commands.end(), {{"device", device}, {"uuid", uuid}});
    std::string header;
    for (const ShdrCommand& command : commands)
        if (!command.second.empty())
            header.append(CommandLine(command)).append("\n");
    return header;
}

ShdrObservations::ShdrObservations(std::string device, StateChange initial, bool countsParts)
    : prefix_(device.empty() ? "" : device + ":"), state_(std::move(initial)), word_(state_.StatusWord),
      parts_(countsParts ? std::optional<std::int64_t>(0) : std::nullopt)
{
    if (ItemsOf(state_).Fault)
        fault_ = ShdrValue(state_.State);
}

std::string ShdrObservations::StateChanged(const StateChange& change, std::int64_t stampUtcMs)
{
    state_ = change;
    word_ = change.StatusWord;
    const CategoryItems& items = ItemsOf(change);
    std::string lines = DataLine(stampUtcMs) + '\n';
    const std::string code = items.Fault ? ShdrValue(change.State) : std::string();
    // A fault without a code clears every fault; a new fault beside the old one does not.
    if (items.Fault && !fault_.empty() && fault_ != code)
        lines += ConditionLine(stampUtcMs, "NORMAL", fault_) + '\n';
    fault_ = code;
    return lines + ConditionLine(stampUtcMs, LevelOf(items), code) + '\n';
}

std::optional<std::string> ShdrObservations::StatusDecoded(std::uint32_t word, std::int64_t stampUtcMs)
{
    if (!ItemsOf(state_).Available)
        return std::nullopt;
    word_ = word;
    std::string line = UtcTimeText(stampUtcMs);
    Append(line, Key("status"), StatusWordText(word));
    return line + '\n';
}

std::optional<std::string> ShdrObservations::PartCounted(std::int64_t stampUtcMs)
{
    if (!parts_)
        return std::nullopt;
    ++*parts_;
    if (!ItemsOf(state_).Available)
        return std::nullopt;
    std::string line = UtcTimeText(stampUtcMs);
    Append(line, Key("part_count"), std::to_string(*parts_));
    return line + '\n';
}

std::string ShdrObservations::Current(std::int64_t stampUtcMs) const
{
    const CategoryItems& items = ItemsOf(state_);
    return DataLine(stampUtcMs) + '\n' + ConditionLine(stampUtcMs, LevelOf(items), fault_) + '\n';
}

std::string ShdrObservations::DataLine(std::int64_t stampUtcMs) const
{
    const CategoryItems& items = ItemsOf(state_);
    std::string line = UtcTimeText(stampUtcMs);
    Append(line, Key("mode"), items.Mode);
    Append(line, Key("avail"), items.Available ? "AVAILABLE" : Unavailable);
    Append(line, Key("execution"), items.Execution);
    Append(line, Key("estop"), items.Estop);
    Append(line, Key("state"), items.Available ? ShdrValue(state_.State) : std::string(Unavailable));
    Append(line, Key("status"), items.Available ? StatusWordText(word_) : std::string(Unavailable));
    if (parts_)
        Append(line, Key("part_count"), items.Available ? std::to_string(*parts_) : std::string(Unavailable));
    return line;
}

// "TIME|system|FAULT|CODE|||CODE": the native code names the fault and is its message too;
// a NORMAL with a code clears that fault alone, one without clears them all.
std::string ShdrObservations::ConditionLine(std::int64_t stampUtcMs, std::string_view level, const std::string& code) const
{
    std::string line = UtcTimeText(stampUtcMs);
    Append(line, Key("system"), level);
    line += '|';
    line += code;
    line += "|||";
    if (level == "FAULT")
        line += code;
    return line;
}

std::string ShdrObservations::Key(std::string_view item) const
{
    return prefix_ + std::string(item);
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
        if (line == "* PING")
            ++pings_;
        if (const auto answer = ShdrAnswer(line, adapterVersion_))
            answers.append(*answer).append("\n");
    }
    pending_.erase(0, start);
    if (withoutCr(pending_).size() > lineBytes_)
        return std::nullopt;
    return answers;
}
