/*
 * Reads a script of timed status words and finds the step that plays at a given moment. Text goes
 * line by line through ParseLine(), whose std::invalid_argument becomes a StatusScriptError with
 * file name and line number. The finished steps go to StatusScript, which keeps the running total
 * of their durations so that stepAt() can search it.
 */
#include "StatusScript.h"

#include "ValueParsing.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string_view>

namespace cncsim {

namespace {

using std::chrono::milliseconds;

struct DurationUnit {
    std::string_view name;
    milliseconds size;
};

constexpr std::array<DurationUnit, 4> DurationUnits = {{
    {"ms", milliseconds(1)},
    {"s", std::chrono::seconds(1)},
    {"m", std::chrono::minutes(1)},
    {"h", std::chrono::hours(1)},
}};

constexpr milliseconds ShortestStep{1};
constexpr milliseconds LongestStep = std::chrono::hours(24);

// The blank-separated fields of a line, without its comment.
std::vector<std::string> FieldsOf(const std::string& line)
{
    // Without a "#", find() gives npos and substr() keeps the whole line.
    std::istringstream fields(line.substr(0, line.find('#')));
    std::vector<std::string> result;
    // Extraction skips any white space, so the carriage return of a CRLF file, which is read in
    // binary, does not end up in the word.
    for (std::string field; fields >> field;)
        result.push_back(field);
    return result;
}

milliseconds ParseDuration(const std::string& text)
{
    // "1500ms" splits at 4 into "1500" and "ms". For "90" the search finds nothing, the split
    // falls at the end, and the empty unit is refused below.
    const std::size_t unitStart = std::min(text.find_first_not_of("0123456789"), text.size());
    const std::string_view unitName = std::string_view(text).substr(unitStart);
    const auto unit = std::find_if(DurationUnits.begin(), DurationUnits.end(),
                                   [&](const DurationUnit& u) { return u.name == unitName; });
    const auto count = ParseNumber(text.substr(0, unitStart), 0, 999999999);
    if (unit == DurationUnits.end() || !count)
        throw std::invalid_argument("bad duration '" + text + "': expected a whole number and ms, s, m or h, as in 1500ms or 90s");
    // The nine-digit limit on the count keeps this product in range: 999999999 h is about 3.6e15
    // ms, well inside 64 bits. The step limits can therefore be checked afterwards.
    const milliseconds duration = unit->size * static_cast<milliseconds::rep>(*count);
    if (duration < ShortestStep || duration > LongestStep)
        throw std::invalid_argument("duration '" + text + "' out of range: a step lasts from 1ms to 24h");
    return duration;
}

// The step on a line; nothing for a blank or comment line. Throws std::invalid_argument.
std::optional<ScriptStep> ParseLine(const std::string& line, int number)
{
    const std::vector<std::string> fields = FieldsOf(line);
    if (fields.empty())
        return std::nullopt;
    if (fields.size() != 2)
        throw std::invalid_argument("expected a duration and a status word, as in '90s 00000001'");
    const milliseconds duration = ParseDuration(fields[0]);
    const auto word = ParseHexWord(fields[1]);
    if (!word)
        throw std::invalid_argument("bad status word '" + fields[1] + "': expected up to 8 hex digits");
    return ScriptStep{duration, *word, number};
}

}  // namespace

StatusScript::StatusScript(std::vector<ScriptStep> steps) : steps_(std::move(steps))
{
    if (steps_.empty())
        throw std::invalid_argument("a status script needs a step");
    milliseconds end{0};
    for (const ScriptStep& step : steps_) {
        // Steps of at least 1 ms make ends_ strictly increasing and length() more than zero, which
        // stepAt() needs for its search and its remainder.
        if (step.duration < ShortestStep)
            throw std::invalid_argument("a step of a status script lasts at least 1ms");
        end += step.duration;
        ends_.push_back(end);
    }
}

const ScriptStep& StatusScript::stepAt(milliseconds sinceStart) const
{
    // The remainder takes the sign of sinceStart, so a time before the start needs one round
    // added: with a length of 111.5 s, -1.5 s becomes 110 s.
    milliseconds intoRound = sinceStart % length();
    if (intoRound < milliseconds(0))
        intoRound += length();
    // Finds the first end after the moment, so a step owns its start but not its end. With ends at
    // 20, 110 and 111.5 s, 20 s gives the second step. intoRound is below the last end, so there
    // is a match.
    const auto end = std::upper_bound(ends_.begin(), ends_.end(), intoRound);
    return steps_[static_cast<std::size_t>(end - ends_.begin())];
}

StatusScript ParseStatusScript(const std::string& text, const std::string& name)
{
    std::vector<ScriptStep> steps;
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        // Blank and comment lines count too, so the number matches what an editor shows.
        ++number;
        try {
            if (const auto step = ParseLine(line, number))
                steps.push_back(*step);
        } catch (const std::invalid_argument& error) {
            std::string message = name;
            message += ':';
            message += std::to_string(number);
            message += ": ";
            message += error.what();
            throw StatusScriptError(message);
        }
    }
    // Checked before the constructor, whose own std::invalid_argument would carry no file name and
    // not be a StatusScriptError.
    if (steps.empty())
        throw StatusScriptError(name + ": no steps: a script needs at least one line such as '90s 00000001'");
    return StatusScript(std::move(steps));
}

StatusScript ReadStatusScript(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::string message = path;
        message += ": cannot read: ";
        message += std::strerror(errno);
        throw StatusScriptError(message);
    }
    return ParseStatusScript(std::string(std::istreambuf_iterator<char>(file), {}), path);
}

}  // namespace cncsim
