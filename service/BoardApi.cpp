/*
 * Turns a board's query parameters into periods of time, and recorded machine data, interface
 * texts and CSV reports into JSON answers. AskedPeriod reads the query through ParseIsoTime and
 * finds the shift or day around an instant; the resulting BoardPeriod then goes into SegmentsJson
 * or ReportJson beside the data for it. TextsJson lays a chosen language's texts over the English
 * ones, and FileInFolder and ContentTypeOf resolve a file and its type. Bad parameters are refused
 * by throwing BoardRefusal with status 400. The functions share only constant tables, so they need
 * no order of calls.
 */
#include "BoardApi.h"

#include "FileSystem.h"
#include "IniFile.h"
#include "JsonWriter.h"
#include "ShiftPeriods.h"
#include "ValueText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace {

using namespace std::chrono;

// Reads a number of exactly count characters at a fixed place. The whole span must be used up, so
// "1a" gives nothing rather than 1, and a span reaching past the end of the text is refused before
// it is read.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t count)
{
    if (at + count > text.size())
        return std::nullopt;
    int value = 0;
    const char* first = text.data() + at;
    const auto [end, error] = std::from_chars(first, first + count, value);
    if (error != std::errc() || end != first + count)
        return std::nullopt;
    return value;
}

// Keeps an absent time absent, so that StringOrNull gets no value instead of the text of some
// default instant.
std::optional<std::string> TimeOrNull(const std::optional<std::int64_t>& ms)
{
    return ms ? std::optional(UtcTimeText(*ms)) : std::nullopt;
}

} // namespace

// The calendar day depends on the process's time zone, through localtime_r: the same instant can
// fall on different days under different TZ settings.
year_month_day LocalDayOf(std::int64_t ms)
{
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // tm counts years from 1900 and months from 0: tm_year 126 with tm_mon 11 is December 2026.
    return year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} / day{static_cast<unsigned>(local.tm_mday)};
}

namespace {

// The periods around at: its local day's with the days either side.
std::vector<ShiftPeriod> PeriodsAround(const std::vector<ShiftTimes>& shifts, std::int64_t atMs)
{
    // The day before is needed because a shift that began yesterday evening can still be running
    // at this instant; the days either side also supply the neighbours for PreviousMs and NextMs.
    const sys_days day = LocalDayOf(atMs);
    return ShiftPeriodsCovering(shifts, day - days{1}, day + days{1});
}

// Finds the period for an instant and an instant in each of its neighbours, which a caller can
// send back as "at" to step through time. The search runs from the latest period backwards, so it
// relies on the periods being in order of start.
BoardPeriod PeriodHolding(const std::vector<ShiftTimes>& shifts, std::int64_t atMs)
{
    const std::vector<ShiftPeriod> periods = PeriodsAround(shifts, atMs);
    // The last that began at or before at: the one holding it, or between shifts the one before.
    auto holding = std::ranges::find_if(periods.rbegin(), periods.rend(),
                                        [&](const ShiftPeriod& p) { return UtcMs(p.Start) <= atMs; });
    if (holding == periods.rend())
        throw BoardRefusal(400, "no period at that time");
    // Turns the reverse iterator into a forward index: of 9 periods, a match 3 steps from the back
    // has rend() - holding = 6, so its index is 5.
    const auto index = static_cast<std::size_t>(periods.rend() - holding - 1);
    BoardPeriod period{UtcMs(holding->Start), UtcMs(holding->End), {}, {}};
    // An instant of the one before and after, each found afresh around it.
    period.PreviousMs = index > 0 ? UtcMs(periods[index - 1].Start) : period.StartMs - 1;
    // The start of the next period steps over a gap between shifts. Without a next one in the
    // list, the end serves, just as the millisecond before the start serves for the previous one.
    period.NextMs = index + 1 < periods.size() ? UtcMs(periods[index + 1].Start) : period.EndMs;
    return period;
}

// A missing key and an empty value look the same to the caller; where the difference matters,
// query.contains is asked first.
std::string Value(const std::map<std::string, std::string>& query, const std::string& key)
{
    const auto found = query.find(key);
    return found == query.end() ? "" : found->second;
}

// A missing key arrives as an empty text, which ParseIsoTime refuses for its length, so absent and
// malformed times get the same refusal.
std::int64_t RequiredTime(const std::map<std::string, std::string>& query, const std::string& key)
{
    const auto time = ParseIsoTime(Value(query, key));
    if (!time)
        throw BoardRefusal(400, "'" + key + "' is no ISO 8601 time (2026-12-19T10:38:00.000Z)");
    return *time;
}

// The order matters: BestLanguage and TextsJson use index 0 as the English fallback, and
// BestLanguage picks the two Chinese entries by index.
constexpr std::array<BoardLanguage, 3> Languages{{
    {"en", "English.Ini", "English"},
    {"zh-CN", "Chinese.Ini", "简体中文"},
    {"zh-TW", "ChineseF.Ini", "繁體中文"},
}};

// The language an Accept-Language header ranks first among ours.
const BoardLanguage& BestLanguage(const std::string& accept)
{
    // English stands when no entry of the header matches, which includes an empty header.
    const BoardLanguage* best = &Languages[0];
    // Starts below the default weight of 1 and below 0, so the first matching entry is taken. For
    // "de,zh-TW;q=0.8,en;q=0.5", de matches nothing, zh-TW is taken at 0.8 and en at 0.5 does not
    // replace it.
    double bestWeight = -1;
    for (std::size_t start = 0; start < accept.size();) {
        std::size_t end = accept.find(',', start);
        end = end == std::string::npos ? accept.size() : end;
        std::string entry = accept.substr(start, end - start);
        start = end + 1;
        double weight = 1;
        if (const std::size_t q = entry.find(";q="); q != std::string::npos) {
            weight = std::atof(entry.c_str() + q + 3);
            entry.erase(q);
        }
        // The codes below are compared in lower case and without spaces, so " zh-Hant-TW" is found
        // as "zh-hant-tw".
        std::erase(entry, ' ');
        std::ranges::transform(entry, entry.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const BoardLanguage* language = nullptr;
        // The traditional Chinese codes must be tested before the plain "zh" prefix, which would
        // otherwise take them all.
        if (entry == "zh-tw" || entry == "zh-hk" || entry == "zh-mo" || entry.starts_with("zh-hant"))
            language = &Languages[2];
        else if (entry.starts_with("zh"))
            language = &Languages[1];
        else if (entry.starts_with("en"))
            language = &Languages[0];
        // Strictly greater, so of two entries with equal weight the one listed first wins.
        if (language && weight > bestWeight) {
            best = language;
            bestWeight = weight;
        }
    }
    return *best;
}

// The [Board] section's keys in file order, the first of each name.
std::vector<std::pair<std::string, std::string>> BoardSectionOf(const std::string& file)
{
    std::vector<std::pair<std::string, std::string>> texts;
    const auto lines = TIniFile(file).ReadKeyLines();
    // With no lines to read the result is an empty list, not an error: TextsJson then goes on with
    // what the other file gave.
    if (!lines)
        return texts;
    for (const IniKeyLine& line : *lines)
        if (SameNameIgnoringCase(line.Section, "Board") &&
            std::ranges::none_of(texts, [&](const auto& text) { return SameNameIgnoringCase(text.first, line.Key); }))
            texts.emplace_back(line.Key, line.Value);
    return texts;
}

struct ContentType {
    std::string_view Extension;
    std::string_view Type;
};
// Matched against the end of the file name, so ".js" does not catch "data.json" although it is
// listed earlier.
constexpr std::array<ContentType, 10> ContentTypes{{
    {".html", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".txt", "text/plain; charset=utf-8"},
    {".map", "application/json"},
}};

} // namespace

// Reads a time with its zone into UTC milliseconds since 1970. The zone is required, so the result
// never depends on the local clock; nothing is returned for a text that does not fit the pattern.
std::optional<std::int64_t> ParseIsoTime(std::string_view text)
{
    // YYYY-MM-DDTHH:MM:SS[.mmm](Z|+HH:MM|-HH:MM)
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    const auto y = Digits(text, 0, 4), mo = Digits(text, 5, 2), d = Digits(text, 8, 2);
    const auto h = Digits(text, 11, 2), mi = Digits(text, 14, 2), s = Digits(text, 17, 2);
    // Seconds stop at 59, so a leap second written as 60 is refused.
    if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59)
        return std::nullopt;
    const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
    // Refuses days the month does not have, such as 30 February.
    if (!date.ok())
        return std::nullopt;
    std::size_t at = 19;
    std::int64_t ms = 0;
    // Index 19 exists because the length was checked to be at least 20: nineteen characters of
    // date and time and at least one of zone.
    if (text[at] == '.') {
        const std::size_t start = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        if (at == start || at - start > 9)
            return std::nullopt;
        // Padding and cutting to three digits gives milliseconds: "5" becomes "500", and "1234"
        // becomes "123", with the rest cut off rather than rounded.
        const std::string fraction = std::string(text.substr(start, at - start)) + "00";
        ms = std::stoi(fraction.substr(0, 3));
    }
    std::int64_t offsetMinutes = 0;
    // The zone must be the entire rest of the text, so trailing characters are refused, and so is
    // a text that ends after the fraction.
    const std::string_view zone = text.substr(at);
    if (zone == "Z" || zone == "z") {
        offsetMinutes = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        const auto oh = Digits(zone, 1, 2), om = Digits(zone, 4, 2);
        if (!oh || !om || *oh > 23 || *om > 59)
            return std::nullopt;
        offsetMinutes = (zone[0] == '-' ? -1 : 1) * (*oh * 60 + *om);
    } else {
        return std::nullopt;
    }
    // The offset is taken away to reach UTC: 10:38 at +01:00 is 09:38Z, and 10:38 at -05:00 is
    // 15:38Z.
    const auto instant = sys_days(date) + hours{*h} + minutes{*mi} + seconds{*s} - minutes{offsetMinutes};
    return duration_cast<milliseconds>(instant.time_since_epoch()).count() + ms;
}

// An explicit range takes precedence over "at" and "period". Giving just one of "from" and "to" is
// refused, because RequiredTime is called for both.
BoardPeriod AskedPeriod(const std::map<std::string, std::string>& query, const MachineProfile& profile, std::int64_t nowMs)
{
    if (query.contains("from") || query.contains("to")) {
        const std::int64_t from = RequiredTime(query, "from");
        const std::int64_t to = RequiredTime(query, "to");
        if (to <= from)
            throw BoardRefusal(400, "'to' must come after 'from'");
        if (to - from > LongestRangeMs)
            throw BoardRefusal(400, "a range may span at most 31 days");
        // A free range has no neighbours to step to, so they stay empty and SegmentsJson passes
        // them on as absent.
        return {from, to, std::nullopt, std::nullopt};
    }
    // Without "at" the period holding the present is meant, and without "period" it is a shift.
    const std::int64_t at = query.contains("at") ? RequiredTime(query, "at") : nowMs;
    const std::string kind = query.contains("period") ? Value(query, "period") : "shift";
    if (kind == "shift")
        return PeriodHolding(profile.Shifts, at);
    // A day is asked for with an empty shift list, whatever shifts the profile has.
    if (kind == "day")
        return PeriodHolding({}, at);
    throw BoardRefusal(400, "'period' is shift or day");
}

// The values must already be JSON text, as they are joined without quoting or escaping: "1" and
// "{}" give [1,{}], and no values give [].
std::string JsonArray(const std::vector<std::string>& values)
{
    std::string json = "[";
    for (const std::string& value : values)
        json.append(json.size() > 1 ? "," : "").append(value);
    return json + "]";
}

std::string ColourText(std::uint32_t colour)
{
    // Room for the hash, six digits and the closing zero. The mask keeps the number to six digits;
    // 0xFF gives "#0000FF".
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", colour & 0xFFFFFFu);
    return text;
}

namespace {

// Gives the stops in the order received. Lengths turn from milliseconds into seconds, 1500
// becoming 1.5, while start and end are UTC texts.
std::string StopsJson(const std::vector<Stop>& stops)
{
    std::vector<std::string> items;
    for (const Stop& stop : stops) {
        JsonObject json;
        json.String("start", UtcTimeText(stop.StartMs))
            .String("end", UtcTimeText(stop.EndMs))
            .Number("seconds", static_cast<double>(stop.Milliseconds()) / 1000.0)
            .String("state", stop.State)
            .String("category", StateCategoryName(stop.Category))
            .StringOrNull("reason", stop.Reason)
            .Bool("planned", stop.Planned)
            .Bool("open", stop.Open);
        items.push_back(json.Text());
    }
    return JsonArray(items);
}

std::string PartsJson(const std::vector<RecordedPart>& parts)
{
    std::vector<std::string> items;
    for (const RecordedPart& part : parts) {
        JsonObject json;
        json.String("time", UtcTimeText(part.TimeUtcMs));
        // The key is present either way, so a part without a known cycle shows null and cannot be
        // mistaken for one of 0 seconds.
        if (part.CycleMs)
            json.Number("cycle_seconds", static_cast<double>(*part.CycleMs) / 1000.0);
        else
            json.Null("cycle_seconds");
        items.push_back(json.Text());
    }
    return JsonArray(items);
}

std::optional<double> SecondsOf(const std::optional<std::int64_t>& ms)
{
    return ms ? std::optional(static_cast<double>(*ms) / 1000.0) : std::nullopt;
}

// Writes the key even without a value, which lets a reader tell an unknown figure from a real 0.
void NumberOrNull(JsonObject& json, std::string_view key, const std::optional<double>& value)
{
    if (value)
        json.Number(key, *value);
    else
        json.Null(key);
}

// The keys of cnc-timer-report --what oee, with the utilisation.
JsonObject OeeJson(const OeeFigures& figures)
{
    const OeeInputs& inputs = figures.Inputs;
    JsonObject json;
    json.Number("planned_seconds", static_cast<double>(inputs.PlannedMs) / 1000.0)
        .Number("running_seconds", static_cast<double>(figures.RunningMs()) / 1000.0)
        .Number("parts", static_cast<double>(inputs.Parts))
        .Number("scrap", static_cast<double>(inputs.Scrap));
    // From here on the figures may be missing and become null; those above are plain numbers in
    // each answer.
    NumberOrNull(json, "ideal_cycle_seconds", SecondsOf(inputs.IdealCycleMs));
    NumberOrNull(json, "availability", figures.Availability);
    NumberOrNull(json, "performance", figures.Performance);
    NumberOrNull(json, "quality", figures.Quality);
    NumberOrNull(json, "oee", figures.Oee);
    NumberOrNull(json, "utilisation", figures.Utilisation);
    return json;
}

} // namespace

// Builds the whole answer for one machine and period. Each part is made as finished JSON text
// first and then put into the outer object, so the helpers above must return complete arrays.
std::string SegmentsJson(const std::string& machine, const BoardPeriod& period, const MachinePeriod& recorded,
                         const MachineProfile& profile)
{
    const std::vector<StateSegment>& segments = recorded.Segments;
    // The colour recorded with the segment comes first, then that of the profile's state with
    // exactly the same name. A state the profile does not list has no colour and is left for the
    // reader to choose.
    const auto colourOf = [&](const StateSegment& segment) -> std::optional<std::string> {
        if (segment.Colour)
            return ColourText(*segment.Colour);
        const auto state = std::ranges::find(profile.States, segment.State, &MachineStateDefinition::Name);
        return state == profile.States.end() ? std::nullopt : std::optional(ColourText(state->Colour));
    };
    std::vector<std::string> items;
    for (const StateSegment& segment : segments) {
        JsonObject json;
        json.String("start", UtcTimeText(segment.StartMs))
            .String("end", UtcTimeText(segment.EndMs))
            .String("state", segment.State)
            .String("category", StateCategoryName(segment.Category))
            .StringOrNull("colour", colourOf(segment));
        items.push_back(json.Text());
    }
    std::vector<std::string> totals;
    // The totals are computed from the same segments that are listed above, so the two cannot
    // disagree about what was recorded.
    for (const StateTime& time : StateTimesOf(segments)) {
        JsonObject json;
        json.String("state", time.State).String("category", StateCategoryName(time.Category)).Number("seconds", time.Seconds());
        totals.push_back(json.Text());
    }
    JsonObject periodJson;
    periodJson.String("start", UtcTimeText(period.StartMs))
        .String("end", UtcTimeText(period.EndMs))
        .StringOrNull("previous", TimeOrNull(period.PreviousMs))
        .StringOrNull("next", TimeOrNull(period.NextMs));
    JsonObject json;
    json.String("machine", machine).Object("period", periodJson).Json("segments", JsonArray(items)).Json("totals", JsonArray(totals));
    // Utilisation also appears inside "oee", from the same figure; a change to one place must be
    // made in the other.
    NumberOrNull(json, "utilisation", recorded.Oee.Utilisation);
    json.Json("stops", StopsJson(recorded.Stops)).Json("parts", PartsJson(recorded.Parts)).Object("oee", OeeJson(recorded.Oee));
    // The reasons an operator may give, as the profile lists them.
    std::vector<std::string> reasons;
    for (const StopReason& reason : profile.Reasons) {
        JsonObject item;
        item.String("name", reason.Name).Bool("planned", reason.Planned);
        reasons.push_back(item.Text());
    }
    json.Json("reasons", JsonArray(reasons));
    return json.Text();
}

std::string TextsJson(const std::string& folder, const std::string& lang, const std::string& acceptLanguage)
{
    // The chosen entry lives in the constant table, so a pointer to it stays valid.
    const BoardLanguage* chosen = &BestLanguage(acceptLanguage);
    if (!lang.empty()) {
        // A language asked for by name overrides the header, but it must match a code exactly,
        // including case: "zh-cn" is refused.
        const auto found = std::ranges::find(Languages, lang, &BoardLanguage::Code);
        if (found == Languages.end())
            throw BoardRefusal(400, "unknown language '" + lang + "' (en, zh-CN, zh-TW)");
        chosen = &*found;
    }
    // English is read first as the base, so a text missing from a translation still appears.
    auto texts = BoardSectionOf(folder + "/" + std::string(Languages[0].File));
    if (chosen != &Languages[0])
        for (auto& [key, text] : BoardSectionOf(folder + "/" + std::string(chosen->File))) {
            // Keys are matched without regard to case, and the English file's spelling and
            // position are kept. A translation that is present but empty leaves the English text
            // standing; a key English lacks is added at the end.
            const auto english = std::ranges::find_if(texts, [&](const auto& t) { return SameNameIgnoringCase(t.first, key); });
            if (english == texts.end())
                texts.emplace_back(key, std::move(text));
            else if (!text.empty())
                english->second = std::move(text);
        }
    JsonObject textsJson;
    for (const auto& [key, text] : texts)
        textsJson.String(key, text);
    std::vector<std::string> languages;
    for (const BoardLanguage& language : Languages) {
        JsonObject json;
        json.String("code", language.Code).String("name", language.Name);
        languages.push_back(json.Text());
    }
    JsonObject json;
    json.String("lang", chosen->Code).Object("texts", textsJson).Json("languages", JsonArray(languages));
    return json.Text();
}

// Gives the resolved path of a regular file beneath the folder, or nothing if there is none there.
// The text is checked part by part first, then the real location on disk.
std::optional<std::string> FileInFolder(const std::string& folder, const std::string& relative)
{
    // The length of 2 makes the zero character part of the set; without it the literal would end
    // at the backslash. A zero inside the name would cut short the path that realpath sees.
    if (relative.empty() || relative.find_first_of(std::string("\\\0", 2)) != std::string::npos)
        return std::nullopt;
    for (std::size_t start = 0; start <= relative.size();) {
        std::size_t end = relative.find('/', start);
        end = end == std::string::npos ? relative.size() : end;
        const std::string_view part = std::string_view(relative).substr(start, end - start);
        if (part == ".." || part == ".")
            return std::nullopt;
        start = end + 1;
    }
    // realpath follows symbolic links and gives null for a path that does not exist, so a link
    // leading out of the folder fails the prefix test below.
    char* root = ::realpath(folder.c_str(), nullptr);
    char* file = ::realpath((folder + "/" + relative).c_str(), nullptr);
    std::optional<std::string> found;
    if (root && file) {
        // The closing slash keeps a sibling out: with the folder /srv/board, a file in /srv/board2
        // would otherwise match the prefix.
        const std::string inside = std::string(root) + "/";
        struct stat status {};
        if (std::string_view(file).starts_with(inside) && ::stat(file, &status) == 0 && S_ISREG(status.st_mode))
            found = file;
    }
    // realpath allocated both results, and free accepts null, so this serves the failed cases too.
    std::free(root);
    std::free(file);
    return found;
}

namespace {

// A CSV line's fields, quotes resolved.
std::vector<std::string> CsvFields(std::string_view line)
{
    // Begins with one empty field, so an empty line yields one field, and a comma at the end
    // yields an empty last field.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t at = 0; at < line.size(); ++at) {
        const char c = line[at];
        // Inside quotes a doubled quote stands for one and must be tested before the single quote
        // that ends the quoting: "a ""b"", c",5 gives the fields a "b", c and 5.
        if (quoted && c == '"' && at + 1 < line.size() && line[at + 1] == '"') {
            fields.back() += '"';
            ++at;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// The lines of CSV text, a quoted field's line breaks kept within its line.
std::vector<std::string_view> CsvLines(std::string_view csv)
{
    // The lines are views into csv, which must outlive them. A doubled quote flips the flag twice
    // and so leaves it as it was, which is why it needs no case of its own here.
    std::vector<std::string_view> lines;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t at = 0; at < csv.size(); ++at) {
        if (csv[at] == '"')
            quoted = !quoted;
        else if (csv[at] == '\n' && !quoted) {
            // The line break itself is left out. Only a line break ends a line, so text after the
            // last one is not returned.
            lines.push_back(csv.substr(start, at - start));
            start = at + 1;
        }
    }
    return lines;
}

} // namespace

// Turns a CSV report into one object per row, with the header's names as keys. Text without lines
// gives empty columns and rows.
std::string ReportJson(const BoardPeriod& period, const std::string& csv)
{
    const std::vector<std::string_view> lines = CsvLines(csv);
    const std::vector<std::string> columns = lines.empty() ? std::vector<std::string>{} : CsvFields(lines.front());
    // Fields beyond these go into the JSON as they stand, without quotes, so they must be numbers
    // or other valid JSON; an empty one becomes null.
    constexpr std::size_t TextColumns = 3;  // machine, period_start, period_end
    std::vector<std::string> rows;
    for (std::size_t line = 1; line < lines.size(); ++line) {
        const std::vector<std::string> fields = CsvFields(lines[line]);
        JsonObject row;
        // Stops at the shorter of the two, so a short row lacks its last keys and surplus fields
        // are dropped.
        for (std::size_t column = 0; column < columns.size() && column < fields.size(); ++column) {
            if (column < TextColumns)
                row.String(columns[column], fields[column]);
            else if (fields[column].empty())
                row.Null(columns[column]);
            else
                row.Json(columns[column], fields[column]);
        }
        rows.push_back(row.Text());
    }
    JsonObject periodJson;
    periodJson.String("start", UtcTimeText(period.StartMs)).String("end", UtcTimeText(period.EndMs));
    JsonObject json;
    // The columns are also listed on their own, which gives a reader their order and their names
    // even when there are no rows.
    json.Object("period", periodJson).Strings("columns", columns).Json("rows", JsonArray(rows));
    return json.Text();
}

// The comparison is case-sensitive: "logo.PNG" gets the general binary type, as does an extension
// the table lacks.
std::string_view ContentTypeOf(const std::string& file)
{
    const auto found = std::ranges::find_if(ContentTypes, [&](const ContentType& type) { return file.ends_with(type.Extension); });
    return found == ContentTypes.end() ? "application/octet-stream" : found->Type;
}
