#pragma once
// What the plant board's answers are made of (PlantBoard.h), apart from HTTP: the period a
// request asks for, a machine's segments as JSON, the pages' texts from the language files and
// the files of the pages' folder. Times are ISO 8601 UTC with milliseconds.

#include "MachineProfile.h"
#include "StateHistory.h"
#include "Oee.h"
#include "StopList.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A request the board refuses, with its status code and English text.
class BoardRefusal : public std::runtime_error {
public:
    BoardRefusal(unsigned status, const std::string& why) : std::runtime_error(why), Status(status) {}
    unsigned Status;
};

// "2026-12-19T10:38:00.000Z", with or without the milliseconds, or with an offset "+08:00" for
// the Z; none for anything else.
std::optional<std::int64_t> ParseIsoTime(std::string_view text);

inline constexpr std::int64_t LongestRangeMs = 31LL * 24 * 3600 * 1000;

struct BoardPeriod {
    std::int64_t StartMs = 0;
    std::int64_t EndMs = 0;
    std::optional<std::int64_t> PreviousMs;  // an instant of the period before, for ?at=
    std::optional<std::int64_t> NextMs;
};

// The period of ?period=shift|day&at=ISO (at: now; period: shift) by the profile's shifts (a
// calendar day without them, and between shifts the shift before), or of ?from=ISO&to=ISO.
// Throws BoardRefusal 400 for a bad or reversed date, an unknown period, or a range over 31 days.
BoardPeriod AskedPeriod(const std::map<std::string, std::string>& query, const MachineProfile& profile, std::int64_t nowMs);

// The local date an instant falls on (TZ).
std::chrono::year_month_day LocalDayOf(std::int64_t utcMs);

// {"period":{"start","end"},"columns":[...],"rows":[{column: value}]} of a report's CSV (its
// header and lines): the machine and the times as strings, the rest numbers, null where empty.
std::string ReportJson(const BoardPeriod& period, const std::string& csv);

// "[a,b]" of JSON values.
std::string JsonArray(const std::vector<std::string>& values);
// "#RRGGBB".
std::string ColourText(std::uint32_t colour);

// What the history holds of one machine's period.
struct MachinePeriod {
    std::vector<StateSegment> Segments;  // covering the period
    std::vector<Stop> Stops;             // with their reasons
    std::vector<RecordedPart> Parts;
    OeeFigures Oee;  // ProductionReport.h's, up to now for a period still going
};

// {"machine","period","segments","totals","utilisation","stops","parts","oee"} of one machine's
// period; the colours of segments recorded without one from the profile.
std::string SegmentsJson(const std::string& machine, const BoardPeriod& period, const MachinePeriod& recorded,
                         const MachineProfile& profile);

// The board's languages: code, English name of the file, the name shown.
struct BoardLanguage {
    std::string_view Code;
    std::string_view File;
    std::string_view Name;
};
// {"lang","texts":{...},"languages":[...]}: the [Board] section of the language file of lang, or
// of the best match of acceptLanguage when lang is empty, English for the keys it lacks. Throws
// BoardRefusal 400 for an unknown lang.
std::string TextsJson(const std::string& folder, const std::string& lang, const std::string& acceptLanguage);

// The file at relative (as decoded from the request) inside folder; none when it is not a
// regular file there, or when it lies outside folder: "..", a backslash, a NUL, or a symbolic
// link out of it.
std::optional<std::string> FileInFolder(const std::string& folder, const std::string& relative);
std::string_view ContentTypeOf(const std::string& file);
