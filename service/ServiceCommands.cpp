/*
 * Turns a broker message into a checked command. CommandTopicOf takes the machine and the kind of
 * command from the topic, and the kind tells which of the two payload readers fits. Both readers
 * check the object's keys first and then fetch each value through the helpers that check its
 * presence and type. Times are read by moving one position through the text, each step throwing at
 * the first mismatch. Nothing is kept between calls.
 */
#include "ServiceCommands.h"

#include "JsonReader.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <initializer_list>

namespace {

constexpr std::string_view ReasonLeaf = "/reason/set";
constexpr std::string_view ScrapLeaf = "/scrap/add";

// Refuses keys outside the given list, so a misspelled one is reported instead of ignored. Keys
// that are absent are found later, by Required.
JsonValue CommandObject(std::string_view payload, std::initializer_list<std::string_view> keys)
{
    JsonValue command;
    try {
        command = ReadJson(payload);
    } catch (const EJson& error) {
        throw ECommand(std::string("not JSON: ") + error.what());
    }
    if (command.Type != JsonValue::Kind::Object)
        throw ECommand("not a JSON object");
    for (const JsonMember& member : command.Members)
        if (std::ranges::find(keys, member.Key) == keys.end())
            throw ECommand("an unknown key \"" + member.Key + "\"");
    return command;
}

const JsonValue& Required(const JsonValue& command, std::string_view key)
{
    const JsonValue* value = command.Member(key);
    if (!value)
        throw ECommand("no \"" + std::string(key) + "\"");
    return *value;
}

std::string Text(const JsonValue& command, std::string_view key)
{
    const JsonValue& value = Required(command, key);
    // An empty string is refused like a wrong type; this is what keeps "by" from being empty.
    if (value.Type != JsonValue::Kind::String || value.Text.empty())
        throw ECommand("\"" + std::string(key) + "\" is not a text");
    return value.Text;
}

// Digits of exactly count at text[at], moving at past them.
int Digits(std::string_view text, std::size_t& at, std::size_t count)
{
    int value = 0;
    // A text that ends early gives fewer than count characters here and is refused below. substr
    // itself cannot throw, as at moves only past characters already seen and so is at most the
    // text's size.
    const std::string_view digits = text.substr(at, count);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars takes a leading minus, so "-123" would pass as a four-character year without the
    // check of each character.
    if (digits.size() != count || error != std::errc() || end != digits.data() + count ||
        !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        throw ECommand("not an ISO 8601 time: " + std::string(text));
    at += count;
    return value;
}

void Expect(std::string_view text, std::size_t& at, char wanted)
{
    if (at >= text.size() || text[at] != wanted)
        throw ECommand("not an ISO 8601 time: " + std::string(text));
    ++at;
}

} // namespace

std::string ReasonCommandFilter(std::string_view prefix)
{
    return std::string(prefix) + "/+" + std::string(ReasonLeaf);
}

std::string ScrapCommandFilter(std::string_view prefix)
{
    return std::string(prefix) + "/+" + std::string(ScrapLeaf);
}

std::optional<CommandTopic> CommandTopicOf(std::string_view prefix, std::string_view topic)
{
    // The character after the prefix must be a slash: with prefix "plant", the topic
    // "plant2/Lathe/reason/set" is not ours. A topic equal to the prefix gives an empty piece here
    // and is turned away before the next substr.
    if (!topic.starts_with(prefix) || topic.substr(prefix.size(), 1) != "/")
        return std::nullopt;
    const std::string_view rest = topic.substr(prefix.size() + 1);
    for (const auto& [leaf, kind] : {std::pair{ReasonLeaf, CommandKind::Reason}, std::pair{ScrapLeaf, CommandKind::Scrap}}) {
        if (!rest.ends_with(leaf))
            continue;
        // For "Lathe/reason/set" the leaf takes 11 of the 16 characters and leaves "Lathe".
        const std::string_view machine = rest.substr(0, rest.size() - leaf.size());
        // The name must be exactly one level that is not empty, so "A/B/reason/set" is no command.
        if (machine.empty() || machine.find('/') != std::string_view::npos)
            return std::nullopt;
        return CommandTopic{std::string(machine), kind};
    }
    return std::nullopt;
}

ReasonCommand ReadReasonCommand(std::string_view payload)
{
    const JsonValue command = CommandObject(payload, {"start", "reason", "by"});
    ReasonCommand read{.StopStartUtcMs = UtcMsOfIsoTime(Text(command, "start")), .Reason = std::nullopt, .By = {}};
    // Required comes before the test for null, so leaving "reason" out is an error and never takes
    // a reason back by accident.
    if (Required(command, "reason").Type != JsonValue::Kind::Null)
        read.Reason = Text(command, "reason");
    read.By = Text(command, "by");
    return read;
}

ScrapCommand ReadScrapCommand(std::string_view payload)
{
    const JsonValue command = CommandObject(payload, {"count", "by"});
    const JsonValue& count = Required(command, "count");
    // 2.0 passes and 2.5 does not. The range is checked before the cast below, because converting
    // a double that does not fit the integer is undefined.
    if (count.Type != JsonValue::Kind::Number || count.Number != std::floor(count.Number) || count.Number < 1 ||
        count.Number > static_cast<double>(MostScrapAtOnce))
        throw ECommand("\"count\" is not a whole number from 1 to " + std::to_string(MostScrapAtOnce));
    return {static_cast<std::int64_t>(count.Number), Text(command, "by")};
}

// YYYY-MM-DDTHH:MM[:SS[.f[f[f]]]](Z|+HH:MM|-HH:MM)
std::int64_t UtcMsOfIsoTime(std::string_view text)
{
    using namespace std::chrono;
    std::size_t at = 0;
    const int year = Digits(text, at, 4);
    Expect(text, at, '-');
    const int month = Digits(text, at, 2);
    Expect(text, at, '-');
    const int day = Digits(text, at, 2);
    Expect(text, at, 'T');
    const int hour = Digits(text, at, 2);
    Expect(text, at, ':');
    const int minute = Digits(text, at, 2);
    int second = 0;
    int milliseconds = 0;
    if (at < text.size() && text[at] == ':') {
        ++at;
        second = Digits(text, at, 2);
        if (at < text.size() && text[at] == '.') {
            ++at;
            std::size_t fraction = 0;
            // Stops after three digits; a fourth is left in place and refused below, where an
            // offset or 'Z' must follow.
            for (; fraction < 3 && at < text.size() && text[at] >= '0' && text[at] <= '9'; ++fraction)
                milliseconds = milliseconds * 10 + (text[at++] - '0');
            if (fraction == 0)
                throw ECommand("not an ISO 8601 time: " + std::string(text));
            // Scales a short fraction to milliseconds: ".5" reads as 5 and becomes 500, ".25"
            // becomes 250.
            for (; fraction < 3; ++fraction)
                milliseconds *= 10;
        }
    }
    int offsetMinutes = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const int sign = text[at++] == '-' ? -1 : 1;
        const int hours = Digits(text, at, 2);
        Expect(text, at, ':');
        // The sign covers hours and minutes together: "-01:30" is -90.
        offsetMinutes = sign * (hours * 60 + Digits(text, at, 2));
    } else {
        // A time with neither offset nor 'Z' fails here, so no local time is ever assumed.
        Expect(text, at, 'Z');
    }
    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    // Must come before the conversion, as only a valid date has a defined day count: 2026-02-30 is
    // refused by ok(). Text left over after the zone is refused too, and so is a leap second's 60.
    if (at != text.size() || !date.ok() || hour > 23 || minute > 59 || second > 59 || std::abs(offsetMinutes) > 18 * 60)
        throw ECommand("not an ISO 8601 time: " + std::string(text));
    // The offset is subtracted to reach UTC: 11:38+01:00 gives 11 hours and 38 - 60 = -22 minutes,
    // which is 10:38. Negative minutes may carry the time into the day before.
    const auto time = sys_days(date) + hours(hour) + minutes(minute - offsetMinutes) + seconds(second) +
                      std::chrono::milliseconds(milliseconds);
    return duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}
