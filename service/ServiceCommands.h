#pragma once
// The commands the service takes from the broker with [Service] AcceptCommands=true, read from
// their topics and JSON payloads (JsonReader.h), before any machine is asked:
//   <prefix>/<NAME>/reason/set  {"start":"<ISO 8601 time of the stop>","reason":"Tool change","by":"..."}
//                               gives the reason of NAME's stop that began at start; "reason":
//                               null takes the reason given back
//   <prefix>/<NAME>/scrap/add   {"count":2,"by":"..."} adds scrap to NAME's current shift
// "by" (who gave it, not empty) is required in both; no other key is taken. A time is
// "2026-12-19T10:38:00.000Z" or with an offset ("2026-12-19T11:38:00+01:00"), seconds and up to
// three decimals of them optional. Whatever is wrong with a command throws ECommand saying why.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

class ECommand : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

struct ReasonCommand {
    std::int64_t StopStartUtcMs = 0;
    std::optional<std::string> Reason;  // none: taken back
    std::string By;
    bool operator==(const ReasonCommand&) const = default;
};

struct ScrapCommand {
    std::int64_t Count = 0;
    std::string By;
    bool operator==(const ScrapCommand&) const = default;
};

// The most scrap one command may add: a typing slip, not a shift's output.
inline constexpr std::int64_t MostScrapAtOnce = 100000;

// The topic filters the service subscribes to under prefix.
std::string ReasonCommandFilter(std::string_view prefix);
std::string ScrapCommandFilter(std::string_view prefix);

enum class CommandKind { Reason, Scrap };
struct CommandTopic {
    std::string Machine;
    CommandKind Kind = CommandKind::Reason;
};
// What a topic under prefix asks of which machine; none for a topic that is no command's.
std::optional<CommandTopic> CommandTopicOf(std::string_view prefix, std::string_view topic);

ReasonCommand ReadReasonCommand(std::string_view payload);
ScrapCommand ReadScrapCommand(std::string_view payload);

// An ISO 8601 time as above, in UTC milliseconds; throws ECommand when it is none.
std::int64_t UtcMsOfIsoTime(std::string_view text);
