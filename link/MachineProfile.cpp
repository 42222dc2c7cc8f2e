/*
 * Turns the INI text of a machine's profile into a MachineProfile and writes single values back as
 * the text they are read from. Each line goes to the parser of its section or key; a parser that
 * meets a mistake throws EProfileValue, which ProfileReader turns into a problem bound to file,
 * line and key. Once the lines are read, checks that need several of them run over the collected
 * items. Mistakes in the machine's basic settings, bits, states or shifts refuse the whole profile
 * and leave the generic one, while those in the other settings cost just the line concerned.
 */
#include "MachineProfile.h"

#include "IniFile.h"
#include "MachineState.h"
#include "StateHistory.h"
#include "Utf8Text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <set>
#include <span>
#include <stdexcept>
#include <utility>

namespace {

// Takes the place of a state list when there is none. Its condition is empty, so it asks nothing
// of the status word.
const MachineStateDefinition PollingState{"Polling", {}, StateCategory::Unknown, 0x78909C};

// Section names, keys and the fixed words of values are compared this way, so "[STATES]" and
// "[States]" are one section.
bool SameText(std::string_view a, std::string_view b)
{
    // The casts matter: std::tolower is undefined for a negative char, which bytes of UTF-8 text
    // beyond ASCII can be.
    return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

// The form kept in the sets that find duplicates, where a lookup needs equal strings and not a
// comparison like SameText.
std::string Lowered(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered;
}

// A notice of the mistake naming the texts given.
template <class... Texts>
EProfileValue Mistake(ProfileMistake mistake, Texts&&... texts)
{
    return EProfileValue({mistake, {std::string(std::forward<Texts>(texts))...}});
}

// Decimal digits only, no sign or blanks.
std::optional<int> DecimalNumber(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // std::from_chars takes a leading minus by itself, so it is refused here, "-0" included. The
    // comparison with the end refuses trailing text such as "12x", and a number too large for an
    // int comes back as an error, thus as no number.
    if (text.empty() || text.front() == '-' || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The number of a bit, from 0 to StatusWordBits - 1. There is no check for a negative one because
// DecimalNumber takes no sign. Callers shift and index by the result without testing it again.
int BitNumber(std::string_view text)
{
    const auto bit = DecimalNumber(text);
    if (!bit)
        throw Mistake(ProfileMistake::BitNotANumber, text);
    if (*bit >= StatusWordBits)
        throw Mistake(ProfileMistake::BitOutOfRange, std::to_string(*bit));
    return *bit;
}

// Empty fields are kept, since callers judge a value by its number of fields: "a||b" gives three
// and an empty text gives one. The fields are views into the text given and last no longer than it
// does.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        // For the last field end is npos; the length is then larger than what is left and substr
        // stops at the end of the text.
        fields.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return fields;
        start = end + 1;
    }
}

// Returns a view into the text given, empty if it holds nothing but blanks.
std::string_view Trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(ProfileBlanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(ProfileBlanks) - first + 1);
}

// The parts of the text between blanks.
std::vector<std::string_view> Words(std::string_view text)
{
    std::vector<std::string_view> words;
    for (std::size_t start = text.find_first_not_of(ProfileBlanks); start != std::string_view::npos;) {
        const std::size_t end = text.find_first_of(ProfileBlanks, start);
        words.push_back(text.substr(start, end - start));
        // After the last word end is npos, the search from there finds nothing and the loop ends.
        // Runs of blanks therefore give no empty words, and callers may look at a word's first
        // character.
        start = text.find_first_not_of(ProfileBlanks, end);
    }
    return words;
}

// Exactly '#' and six hex digits: "#78909C" gives 0x78909C. Short forms such as "#FFF" are
// refused.
std::uint32_t ParseColour(std::string_view text)
{
    const bool sixHexDigits = text.size() == 7 && text.front() == '#' &&
                              std::ranges::all_of(text.substr(1), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
    if (!sixHexDigits)
        throw Mistake(ProfileMistake::BadColour, text);
    std::uint32_t colour = 0;
    // The result needs no test, as the check above leaves six hex digits, which fit in 32 bits.
    std::from_chars(text.data() + 1, text.data() + text.size(), colour, 16);
    return colour;
}

// "HH:MM" (or "H:MM") as minutes after midnight.
int ParseClockTime(std::string_view text)
{
    const std::size_t colon = text.find(':');
    const auto hours = colon == std::string_view::npos ? std::nullopt : DecimalNumber(text.substr(0, colon));
    const auto minutes = colon == std::string_view::npos ? std::nullopt : DecimalNumber(text.substr(colon + 1));
    // The colon's place allows one or two digits for the hour, and a rest of three characters,
    // colon included, asks for two digits for the minute. "6:05" gives 6 * 60 + 5 = 365, while
    // "6:5", ":30" and "24:00" are refused.
    if (!hours || !minutes || colon > 2 || text.size() - colon != 3 || *hours > 23 || *minutes > 59)
        throw Mistake(ProfileMistake::BadTime, text);
    return *hours * 60 + *minutes;
}

// Decimal digits only (no sign, no 0x), from min to max.
int NumberWithin(std::string_view text, int min, int max)
{
    // Tested apart from the range so that the two mistakes are told apart: "-5" is not a positive
    // number, whereas digits too many for an int pass here and are reported as out of range below.
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        throw Mistake(ProfileMistake::NotAPositiveNumber, text);
    const auto number = DecimalNumber(text);
    if (!number || *number < min || *number > max)
        throw Mistake(ProfileMistake::OutOfRange, text, std::to_string(min), std::to_string(max));
    return *number;
}

// The characters beyond the controls that split or hide in a log line, as the program's UTF-8.
struct Separator {
    // The bytes to look for in a name.
    std::string_view Utf8;
    // What the notice shows instead, as the character itself would not be seen there.
    std::string_view Name;
};
constexpr Separator Separators[] = {{"\xE2\x80\xA8", "U+2028"}, {"\xE2\x80\xA9", "U+2029"}, {"\xEF\xBB\xBF", "U+FEFF"}};

// The first control character (C0, DEL or C1) or separator the name holds, as "U+001F".
std::optional<std::string> SeparatorIn(std::string_view name)
{
    for (std::size_t at = 0; at < name.size(); ++at) {
        const auto byte = static_cast<unsigned char>(name[at]);
        const auto next = at + 1 < name.size() ? static_cast<unsigned char>(name[at + 1]) : 0;
        // UTF-8 writes U+0080 to U+009F as 0xC2 and a second byte equal to the code point, so C2
        // 85 is reported as "U+0085". The upper bound lets through C2 A0 and the other printable
        // characters that begin with 0xC2.
        const bool c1Control = byte == 0xC2 && next >= 0x80 && next <= 0x9F;
        if (byte < 0x20 || byte == 0x7F || c1Control) {
            // Room for "U+", four hex digits and the closing zero; the code is at most 0x9F here.
            char code[8];
            std::snprintf(code, sizeof code, "U+%04X", c1Control ? next : byte);
            return code;
        }
        for (const Separator& separator : Separators)
            if (name.substr(at).starts_with(separator.Utf8))
                return std::string(separator.Name);
    }
    return std::nullopt;
}

// The state names the program gives itself, which a profile's states may not take.
bool IsNameOfBuiltInState(std::string_view name)
{
    // The names are asked for here and not copied into a second list, so a renamed built-in state
    // is refused to profiles without a change to this function.
    const std::string_view builtIn[] = {BuiltInState(NoLinkState).Name, BuiltInState(NoReplyState).Name, NoRecordState};
    return std::ranges::any_of(builtIn, [&](std::string_view other) { return SameText(name, other); });
}

// The place as "path:12: [States]". A line before the first section has no section name and gets
// only path and number. LineProblemOf adds the key after it.
std::string Where(const std::string& path, int line, std::string_view section)
{
    std::string where = path + ":" + std::to_string(line);
    if (!section.empty())
        where.append(": [").append(section).append("]");
    return where;
}

// A line the INI rules leave out would leave its key unread: the profile refuses it.
ProfileProblem UnusableLineProblem(const std::string& path, const IniUnusableLine& line)
{
    const std::string where = Where(path, line.Line, line.Section);
    switch (line.Fault) {
    case IniLineFault::KeyBeforeSection:
        return {where, {ProfileMistake::KeyBeforeSection, {line.Text}}};
    case IniLineFault::ValueTooLong:
        return {where, {ProfileMistake::ValueTooLong, {std::to_string(MaxProfileValueLength)}}};
    case IniLineFault::NotAKeyLine:
        break;
    }
    // A line that is no key line for want of '=' gets a notice of its own; one that has it is
    // reported as unusable in general.
    const bool noEquals = line.Text.find('=') == std::string::npos;
    return {where, {noEquals ? ProfileMistake::NoEquals : ProfileMistake::UnusableLine, {line.Text}}};
}

// Reads the lines of one file into a profile, collecting what is wrong with them.
class ProfileReader {
public:
    // One reader serves one file: Read moves the collected results out of the fields, so it is
    // called once on a fresh object.
    explicit ProfileReader(std::string path) : path_(std::move(path)) {}

    // The order of steps counts. CheckStates wants every earlier problem known, CheckShifts and
    // the clash checks want all lines read, and the alert check inside the latter looks at the
    // finished list of states. The lines must outlive the call, because the numbered items hold
    // pointers to them until the end.
    MachineProfileReading Read(const IniLines& lines)
    {
        // A bad line does not end the loop, since ReadLine catches its mistake; one reading thus
        // tells of all the bad lines.
        for (const IniKeyLine& line : lines.Keys)
            ReadLine(line);
        for (const IniUnusableLine& line : lines.Unusable)
            problems_.push_back({line.Line, UnusableLineProblem(path_, line)});
        CheckSectionsOnce(lines.Sections);
        CheckStates(lines.Keys);
        // By number and not by place in the file, so state 2 comes before state 10 wherever the
        // two stand. Numbers cannot be equal here, as CheckFirstOfItsKey refuses the second line
        // of a key.
        std::ranges::sort(stateLines_, {}, &NumberedState::Number);
        for (auto& numbered : stateLines_)
            profile_.States.push_back(std::move(numbered.State));
        // Reached with no readable state line, whether the section is missing or its lines were
        // bad. The later alert check then finds "Polling" as a known state.
        if (profile_.States.empty())
            profile_.States.push_back(PollingState);
        CheckShifts();
        CheckReasonsBreaksAndAlerts();
        MachineProfileReading reading;
        // Handed over even if the profile is refused below, so the caller still learns the name
        // the file gave.
        reading.NameInFile = std::move(nameInFile_);
        // Decided before the left-out lines join the list: they are told to the user as well, but
        // must not refuse the profile.
        reading.Loaded = problems_.empty();
        problems_.insert(problems_.end(), leftOut_.begin(), leftOut_.end());
        // Brings the findings of the separate checks into the order of the file. Being stable, it
        // keeps several notices on one line in the order they were added.
        std::ranges::stable_sort(problems_, {}, &LineProblem::Line);
        // All or nothing: a refused profile passes none of its settings on, not even those that
        // were read well.
        reading.Profile = reading.Loaded ? std::move(profile_) : GenericMachineProfile();
        for (LineProblem& problem : problems_) {
            // The text must be made first, as the next line moves the problem away.
            reading.Problems.push_back(problem.Problem.Text());
            reading.Notices.push_back(std::move(problem.Problem));
        }
        return reading;
    }

private:
    using LineReader = void (ProfileReader::*)(const IniKeyLine&);
    // An entry of the tables that lead from a section or key name to the method reading it. A new
    // section or key needs its entry here, or its lines are refused as unknown.
    struct NamedReader {
        std::string_view Name;
        LineReader Reader;
        // A bad line here leaves out only itself: the stops', parts' and alerts' settings never
        // cost the machine its states.
        bool LeavesOutItsLineOnly = false;
    };
    // A state with the number of its key, which the definition itself does not hold but the sort
    // in Read needs.
    struct NumberedState {
        int Number;
        MachineStateDefinition State;
    };
    // A value of a numbered line with the line, for the checks that need every line read.
    template <class Value>
    struct ValueLine {
        Value Item;
        // Points into the lines given to Read, so that a later check can name the line at fault.
        // Not owned.
        const IniKeyLine* Line;
    };
    using ShiftLine = ValueLine<ShiftTimes>;
    // A problem with its line number kept as a number, for sorting; in the problem itself it is
    // part of a text.
    struct LineProblem {
        int Line;
        ProfileProblem Problem;
    };

    // Throws the given mistake if the name is in no entry, so that a misspelt section and a
    // misspelt key each get their own notice.
    static LineReader ReaderNamed(std::span<const NamedReader> readers, std::string_view name, ProfileMistake unknown)
    {
        const NamedReader* entry = Named(readers, name);
        if (!entry)
            throw Mistake(unknown);
        return entry->Reader;
    }

    static std::span<const NamedReader> SectionReaders()
    {
        static constexpr NamedReader Sections[] = {
            {MachineSection, &ProfileReader::ReadMachineKey},
            {BitsSection, &ProfileReader::ReadBit},
            {StatesSection, &ProfileReader::ReadState},
            {ShiftsSection, &ProfileReader::ReadShift},
            {CountsSection, &ProfileReader::ReadCountsKey, true},
            {ReasonsSection, &ProfileReader::ReadReason, true},
            {BreaksSection, &ProfileReader::ReadBreak, true},
            {CalendarSection, &ProfileReader::ReadCalendarKey, true},
            {AlertsSection, &ProfileReader::ReadAlertsKey, true},
        };
        return Sections;
    }

    static std::span<const NamedReader> MachineKeys()
    {
        static constexpr NamedReader Keys[] = {
            {MachineNameKey, &ProfileReader::ReadName},
            {StaleAfterKey, &ProfileReader::ReadStaleAfter},
            {KeepDaysKey, &ProfileReader::ReadKeepDays},
            {ReasonAfterKey, &ProfileReader::ReadReasonAfter, true},
            {IdealCycleKey, &ProfileReader::ReadIdealCycle, true},
        };
        return Keys;
    }

    // The entry of that name in any case, or null. The entries are static, so the pointer stays
    // good.
    static const NamedReader* Named(std::span<const NamedReader> readers, std::string_view name)
    {
        const auto entry = std::ranges::find_if(readers, [&](const NamedReader& e) { return SameText(e.Name, name); });
        return entry == readers.end() ? nullptr : &*entry;
    }

    static bool LeavesOutItsLineOnly(std::string_view section, std::string_view key)
    {
        const NamedReader* entry = Named(SectionReaders(), section);
        // In [Machine] it depends on the key: a bad ReasonAfterKey or IdealCycleKey line is left
        // out, while a bad StaleAfterKey line refuses the profile. An unknown section or key has
        // no entry and refuses it too.
        if (entry && entry->Reader == &ProfileReader::ReadMachineKey)
            entry = Named(MachineKeys(), key);
        return entry && entry->LeavesOutItsLineOnly;
    }

    void ReadLine(const IniKeyLine& line)
    {
        try {
            const LineReader reader = ReaderNamed(SectionReaders(), line.Section, ProfileMistake::UnknownSection);
            // Comes after the section is known and before the value is read. A key whose first
            // line had a bad value still counts as given, so a second line for it is refused as
            // well.
            CheckFirstOfItsKey(line);
            (this->*reader)(line);
        } catch (const EProfileValue& problem) {
            (LeavesOutItsLineOnly(line.Section, line.Key) ? leftOut_ : problems_).push_back(LineProblemOf(line, problem.Notice()));
        }
    }

    void CheckFirstOfItsKey(const IniKeyLine& line)
    {
        const auto number = DecimalNumber(line.Key);
        // Numbers are compared as numbers, so "1" and "01" are the same key; other keys are
        // compared without regard to case.
        const std::string key = number ? std::to_string(*number) : Lowered(line.Key);
        if (!seenKeys_.emplace(Lowered(line.Section), key).second)
            throw Mistake(ProfileMistake::KeyGivenTwice);
    }

    void ReadMachineKey(const IniKeyLine& line) { (this->*ReaderNamed(MachineKeys(), line.Key, ProfileMistake::UnknownKey))(line); }

    void ReadName(const IniKeyLine& line)
    {
        // Only control characters and separators are refused here; a machine's name may be empty
        // or hold a bar, unlike a reason's or a state's.
        CheckProfileName(line.Value);
        if (LeftOutAsNotUtf8(line, line.Value))
            return;
        profile_.Name = line.Value;
        // Stays unset if the file gives no usable name, which tells the file's own name from the
        // default in the profile.
        nameInFile_ = line.Value;
    }
    void ReadStaleAfter(const IniKeyLine& line)
    {
        profile_.StaleAfter = std::chrono::milliseconds(NumberWithin(line.Value, MinStaleAfterMs, MaxStaleAfterMs));
    }
    void ReadKeepDays(const IniKeyLine& line) { profile_.KeepDays = NumberWithin(line.Value, MinKeepDays, MaxKeepDays); }
    void ReadReasonAfter(const IniKeyLine& line)
    {
        profile_.ReasonAfter = std::chrono::seconds(NumberWithin(line.Value, 0, MaxReasonAfterSeconds));
    }
    void ReadIdealCycle(const IniKeyLine& line) { profile_.IdealCycle = ParseIdealCycle(line.Value); }

    void ReadCountsKey(const IniKeyLine& line)
    {
        if (!SameText(line.Key, PartsKey))
            throw Mistake(ProfileMistake::UnknownKey);
        profile_.Parts = ParsePartsValue(line.Value);
    }

    void ReadReason(const IniKeyLine& line)
    {
        StopReason reason = ParseReasonValue(KeyNumber(line), line.Value);
        // Without its name a reason is of no use, so the whole line is left out, not only the name
        // as for a state.
        if (LeftOutAsNotUtf8(line, reason.Name))
            return;
        reasonLines_.push_back({std::move(reason), &line});
    }

    void ReadBreak(const IniKeyLine& line) { breakLines_.push_back({ParseShiftValue(KeyNumber(line), line.Value), &line}); }

    // A bad value throws before the assignment, so one wrong date leaves the holidays as they were
    // before this line.
    void ReadCalendarKey(const IniKeyLine& line)
    {
        if (SameText(line.Key, DaysOffKey))
            profile_.Calendar.DaysOff = ParseDaysOff(line.Value);
        else if (SameText(line.Key, HolidaysKey))
            profile_.Calendar.Holidays = ParseHolidays(line.Value);
        else
            throw Mistake(ProfileMistake::UnknownKey);
    }

    // The section mixes one named key with numbered ones, so the name is tried first. Any other
    // key has to be a number.
    void ReadAlertsKey(const IniKeyLine& line)
    {
        if (SameText(line.Key, RearmKey)) {
            profile_.AlertRearm = std::chrono::seconds(NumberWithin(line.Value, 0, MaxAlertRearmSeconds));
            return;
        }
        AlertRule rule = ParseAlertValue(KeyNumber(line), line.Value);
        if (!LeftOutAsNotUtf8(line, rule.Subject))
            alertLines_.push_back({std::move(rule), &line});
    }

    void ReadBit(const IniKeyLine& line)
    {
        // Read before the value is looked at, so a line with both a bad bit and a bad name is
        // reported for the bit. The number is then known to be a valid index for BitNames.
        const int bit = BitNumber(line.Key);
        if (line.Value.empty())
            throw Mistake(ProfileMistake::NoName);
        CheckProfileName(line.Value);
        // A name that is not UTF-8 leaves the bit unnamed, and BitName then answers with "Bit" and
        // the number.
        if (!LeftOutAsNotUtf8(line, line.Value))
            profile_.BitNames[static_cast<std::size_t>(bit)] = line.Value;
    }

    void ReadState(const IniKeyLine& line)
    {
        const int number = KeyNumber(line);
        MachineStateDefinition state = ParseStateValue(line.Value);
        // The state is kept under a name made from its key, such as "State 3": its condition,
        // category and colour are readable, and CheckStates still has to see its condition.
        if (LeftOutAsNotUtf8(line, state.Name))
            state.Name = "State " + std::to_string(number);
        stateLines_.push_back({number, std::move(state)});
    }

    // A name that is not UTF-8 would carry its bytes into every payload: told, and not used.
    bool LeftOutAsNotUtf8(const IniKeyLine& line, std::string_view name)
    {
        const auto bad = FirstNonUtf8Byte(name);
        // FirstNonUtf8Byte counts from 0, the notice from 1. The entry goes to leftOut_ directly,
        // so such a name does not refuse the profile even on a state or bit line.
        if (bad)
            leftOut_.push_back(LineProblemOf(line, {ProfileMistake::NameNotUtf8, {std::to_string(*bad + 1)}}));
        return bad.has_value();
    }

    void ReadShift(const IniKeyLine& line) { shiftLines_.push_back({ParseShiftValue(KeyNumber(line), line.Value), &line}); }

    // The items in key order, less each that clashes with the others: told, and left out.
    void CheckReasonsBreaksAndAlerts()
    {
        // The three lists must be filled before ClashesOf is asked, as it judges the profile and
        // answers with indexes into these lists.
        profile_.Reasons = InKeyOrder(reasonLines_);
        profile_.Breaks = InKeyOrder(breakLines_);
        profile_.Alerts = InKeyOrder(alertLines_);
        const std::vector<ItemClash> clashes = ClashesOf(profile_);
        // From the last clash to the first: erasing an item moves those behind it, so going
        // backwards keeps the indexes still to come right. With items 1 and 3 out of four to go,
        // erasing 3 first leaves item 1 in its place.
        for (auto clash = clashes.rbegin(); clash != clashes.rend(); ++clash) {
            if (clash->Section == ReasonsSection)
                LeaveOut(profile_.Reasons, reasonLines_, *clash);
            else if (clash->Section == BreaksSection)
                LeaveOut(profile_.Breaks, breakLines_, *clash);
            else
                LeaveOut(profile_.Alerts, alertLines_, *clash);
        }
    }

    // Sorts the lines themselves as well, so that item i of the result belongs to line i. LeaveOut
    // relies on this to find the line of a clash.
    template <class Value>
    static std::vector<Value> InKeyOrder(std::vector<ValueLine<Value>>& lines)
    {
        std::ranges::sort(lines, {}, [](const ValueLine<Value>& line) { return line.Item.Number; });
        std::vector<Value> items;
        for (const ValueLine<Value>& line : lines)
            items.push_back(line.Item);
        return items;
    }

    template <class Value>
    void LeaveOut(std::vector<Value>& items, const std::vector<ValueLine<Value>>& lines, const ItemClash& clash)
    {
        // The lines are not shortened along with the items, so an index from ClashesOf finds its
        // line whatever was erased before.
        leftOut_.push_back(LineProblemOf(*lines[clash.Index].Line, clash.Notice));
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(clash.Index));
    }

    // The key as a number for the sections whose items are numbered. The same parsing decides on
    // duplicate keys, so two items of a section cannot end up with one number.
    static int KeyNumber(const IniKeyLine& line)
    {
        const auto number = ProfileKeyNumber(line.Key);
        if (!number)
            throw Mistake(ProfileMistake::KeyNotANumber);
        return *number;
    }

    // The profile's writer (MachineProfileFile.h) changes keys in the first section of a name
    // only, by the INI rules: a key of a second one could be neither changed nor removed.
    void CheckSectionsOnce(const std::vector<IniSectionLine>& sections)
    {
        std::set<std::string> seen;
        for (const IniSectionLine& section : sections) {
            // Unknown sections are passed over here, as their key lines are reported one by one
            // already.
            const bool ours = std::ranges::any_of(SectionReaders(), [&](const NamedReader& e) { return SameText(e.Name, section.Name); });
            // The empty key has no entry among the machine's keys, so a second [Machine] refuses
            // the profile, whereas a second [Counts] is only told.
            if (ours && !seen.insert(Lowered(section.Name)).second)
                (LeavesOutItsLineOnly(section.Name, {}) ? leftOut_ : problems_)
                    .push_back({section.Line, {Where(path_, section.Line, section.Name), {ProfileMistake::SectionGivenTwice, {}}}});
        }
    }

    // Some state must hold for every word; a file whose states all have conditions would leave
    // words without a state.
    void CheckStates(const std::vector<IniKeyLine>& lines)
    {
        std::vector<MachineStateDefinition> states;
        for (const NumberedState& numbered : stateLines_)
            states.push_back(numbered.State);
        // With other problems about, a missing catch-all is not reported: the line that was
        // refused may have been the one meant to hold for every word.
        if (stateLines_.empty() || CoversEveryWord(states) || !problems_.empty())
            return;
        // No single line is at fault, so the problem is put on the last line of the section. There
        // is one, because stateLines_ is not empty.
        const auto last = std::ranges::find_if(lines.rbegin(), lines.rend(), [](const IniKeyLine& l) { return SameText(l.Section, StatesSection); });
        problems_.push_back({last->Line, {Where(path_, last->Line, StatesSection), {ProfileMistake::NoCatchAll, {}}}});
    }

    // A minute in two shifts would count twice in every report of the day.
    void CheckShifts()
    {
        std::ranges::sort(shiftLines_, {}, [](const ShiftLine& line) { return line.Item.Number; });
        for (const ShiftLine& line : shiftLines_)
            profile_.Shifts.push_back(line.Item);
        // The pairs are positions in profile_.Shifts, which equal those in shiftLines_ after the
        // sort above. The shift with the higher number gets the blame, and unlike two overlapping
        // breaks this refuses the profile.
        for (const auto& [earlier, later] : OverlappingShifts(profile_.Shifts))
            AddProblem(*shiftLines_[later].Line, ShiftsOverlapNotice(profile_.Shifts[later], profile_.Shifts[earlier]));
    }

    void AddProblem(const IniKeyLine& line, const ProfileNotice& what) { problems_.push_back(LineProblemOf(line, what)); }

    // Adds the key to the place, giving "path:12: [Shifts] 2", to which ProfileProblem::Text joins
    // the notice.
    LineProblem LineProblemOf(const IniKeyLine& line, const ProfileNotice& what) const
    {
        return {line.Line, {Where(path_, line.Line, line.Section) + " " + line.Key, what}};
    }

    std::string path_;
    MachineProfile profile_;
    std::optional<std::string> nameInFile_;
    std::vector<NumberedState> stateLines_;
    std::vector<ShiftLine> shiftLines_;
    std::vector<ValueLine<StopReason>> reasonLines_;
    std::vector<ValueLine<BreakTimes>> breakLines_;
    std::vector<ValueLine<AlertRule>> alertLines_;
    // Section and key in the forms CheckFirstOfItsKey gives them. They cover the whole file, so a
    // key repeated in a second section of the same name is found too.
    std::set<std::pair<std::string, std::string>> seenKeys_;
    // Any entry here refuses the profile.
    std::vector<LineProblem> problems_;
    std::vector<LineProblem> leftOut_;  // names not used, which leave the profile loaded
};

} // namespace

// Throws std::out_of_range for a bit outside the word, negative ones included, as the cast makes
// them very large.
std::string MachineProfile::BitName(int bit) const
{
    const std::string& name = BitNames.at(static_cast<std::size_t>(bit));
    return name.empty() ? "Bit " + std::to_string(bit) : name;
}

// Has a state from the start, so that its user need not deal with an empty list.
MachineProfile GenericMachineProfile()
{
    MachineProfile profile;
    profile.States.push_back(PollingState);
    return profile;
}

// The patterns are the translated texts, indexed by the mistake's value; a list too short for it
// falls back to the English text. In a pattern "%1" stands for the first argument, "%2" for the
// second. Arguments are put in as they are, so a '%' inside one is not replaced again.
std::string ProfileNotice::Text(std::span<const std::string> patterns) const
{
    const auto index = static_cast<std::size_t>(Mistake);
    const std::string_view pattern = patterns.size() > index ? std::string_view(patterns[index]) : ProfileMistakeTexts[index].English;
    std::string text;
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        // Whatever is no placeholder becomes a number that fails the test below and is copied as
        // written. That holds for "%9" with two arguments, and for "%0" or "% ", where the
        // difference is negative and the cast makes it huge.
        const std::size_t argument = at + 1 < pattern.size() && pattern[at] == '%' ? static_cast<std::size_t>(pattern[at + 1] - '1') : Arguments.size();
        if (argument < Arguments.size()) {
            text += Arguments[argument];
            ++at;
        } else {
            text += pattern[at];
        }
    }
    return text;
}

std::string ProfileProblem::Text(std::span<const std::string> patterns) const
{
    return Where + ": " + What.Text(patterns);
}

// The base is built before the member, so the text is made before the notice is moved from.
EProfileValue::EProfileValue(ProfileNotice notice) : std::runtime_error(notice.Text()), notice_(std::move(notice)) {}

namespace {

MachineProfileReading ReadProfileLines(const IniLines& lines, std::string_view text, const std::string& path)
{
    MachineProfileReading reading = ProfileReader(path).Read(lines);
    // The text is kept only with a profile that came from it; a refused one has the generic
    // profile, which the text does not describe.
    if (reading.Loaded)
        reading.Text = text;
    return reading;
}

} // namespace

MachineProfileReading ReadMachineProfile(const std::string& path)
{
    MachineProfileReading reading;
    reading.Profile = GenericMachineProfile();
    std::error_code ignored;
    // A missing file is no mistake: the generic profile comes back without a notice. The overload
    // with an error code keeps a failed query from throwing.
    if (!std::filesystem::exists(path, ignored))
        return reading;
    const auto text = TIniFile(path).ReadText();
    // The file is there but gives no text, which is told, unlike a missing one. No line is to
    // blame, so the place is the path alone.
    if (!text) {
        reading.Notices.push_back({path, {ProfileMistake::CannotBeRead, {}}});
        reading.Problems.push_back(reading.Notices.back().Text());
        return reading;
    }
    // The text as decoded once: decoding it again would read a second byte-order mark as one.
    return ReadProfileLines(IniLinesOf(*text), *text, path);
}

MachineProfileReading ReadMachineProfileText(std::string_view text, const std::string& path)
{
    // Read as a file's bytes are, so that a stored text and the file it came from read the same.
    return ReadProfileLines(ReadIniLines(text), text, path);
}

std::optional<int> ProfileKeyNumber(std::string_view key)
{
    return DecimalNumber(key);
}

// The bits that must be set and, after '!', those that must be clear: "4 !7" gives a SetMask of
// 0x10 and a ClearMask of 0x80. An empty text leaves both masks zero and asks nothing.
BitCondition ParseCondition(std::string_view text)
{
    BitCondition condition;
    for (const std::string_view token : Words(text)) {
        const bool mustBeClear = token.front() == '!';
        // A lone '!' leaves an empty text, which BitNumber refuses as not a number.
        const std::uint32_t bit = std::uint32_t{1} << BitNumber(mustBeClear ? token.substr(1) : token);
        (mustBeClear ? condition.ClearMask : condition.SetMask) |= bit;
    }
    // No word could meet such a condition, "3 !3" for example, so it is refused instead of giving
    // a state that cannot occur.
    if (condition.SetMask & condition.ClearMask)
        throw Mistake(ProfileMistake::BitSetAndClear, text);
    return condition;
}

// Writes the bits in rising order whatever order they were read in, so "7 !2" comes back as "!2
// 7", with the same masks.
std::string ConditionText(const BitCondition& condition)
{
    std::string text;
    for (int bit = 0; bit < StatusWordBits; ++bit) {
        const std::uint32_t mask = std::uint32_t{1} << bit;
        if (!((condition.SetMask | condition.ClearMask) & mask))
            continue;
        if (!text.empty())
            text += ' ';
        if (condition.ClearMask & mask)
            text += '!';
        text += std::to_string(bit);
    }
    return text;
}

// The value is "name|condition|category|#RRGGBB". The condition is passed on untrimmed, as Words
// skips blanks. A bar in the name would give a fifth field and is refused by the count.
MachineStateDefinition ParseStateValue(std::string_view value)
{
    const auto fields = Split(value, '|');
    if (fields.size() != 4)
        throw Mistake(ProfileMistake::WantedStateFields);
    const std::string_view name = Trimmed(fields[0]);
    CheckStateName(name);
    const std::string_view categoryName = Trimmed(fields[2]);
    const auto category = StateCategoryNamed(categoryName);
    if (!category)
        throw Mistake(ProfileMistake::UnknownCategory, categoryName);
    return {std::string(name), ParseCondition(fields[1]), *category, ParseColour(Trimmed(fields[3]))};
}

void CheckProfileName(std::string_view name)
{
    if (const auto separator = SeparatorIn(name))
        throw Mistake(ProfileMistake::NameHoldsSeparator, *separator);
}

// Holds the rules that let a name survive being written and read again: the parser trims blanks at
// the ends and splits at '|'. Names from the parser have passed through both already, so those two
// tests matter for names that come from elsewhere.
void CheckReasonName(std::string_view name)
{
    CheckProfileName(name);
    if (name.empty())
        throw Mistake(ProfileMistake::NoName);
    if (Trimmed(name).size() != name.size())
        throw Mistake(ProfileMistake::NameBlanksAtEnds, name);
    if (name.find('|') != std::string::npos)
        throw Mistake(ProfileMistake::NameHoldsBar, name);
}

void CheckStateName(std::string_view name)
{
    CheckReasonName(name);
    if (IsNameOfBuiltInState(name))
        throw Mistake(ProfileMistake::NameOfBuiltInState, name);
}

std::string StateValue(const MachineStateDefinition& state)
{
    // Checked before anything is written, so a name that would not be read back as it is throws
    // instead of reaching the file.
    CheckStateName(state.Name);
    char colour[8];
    // The mask keeps the number to six digits, which with '#' and the closing zero fill the buffer
    // exactly.
    std::snprintf(colour, sizeof colour, "#%06X", static_cast<unsigned>(state.Colour & 0xFFFFFF));
    std::string value = state.Name;
    value.append("|").append(ConditionText(state.Condition));
    value.append("|").append(StateCategoryName(state.Category));
    value.append("|").append(colour);
    return value;
}

// "22:00-06:00" gives 1320 and 360. An end before the start is accepted here, as MinutesOf deals
// with shifts that cross midnight.
ShiftTimes ParseShiftValue(int number, std::string_view value)
{
    const std::size_t dash = value.find('-');
    if (dash == std::string_view::npos)
        throw Mistake(ProfileMistake::WantedShiftTimes);
    return {number, ParseClockTime(Trimmed(value.substr(0, dash))), ParseClockTime(Trimmed(value.substr(dash + 1)))};
}

// Pads hours to two digits, so a time read as "6:05" is written as "06:05".
std::string ShiftValue(const ShiftTimes& shift)
{
    char text[64];
    std::snprintf(text, sizeof text, "%02d:%02d-%02d:%02d", shift.StartMinute / 60, shift.StartMinute % 60,
                  shift.EndMinute / 60, shift.EndMinute % 60);
    return text;
}

bool CoversEveryWord(const std::vector<MachineStateDefinition>& states)
{
    // One state has to hold for every word by itself. Two that do so together, such as "3" and
    // "!3", are not recognised.
    return std::ranges::any_of(states, [](const MachineStateDefinition& state) { return state.Condition.AlwaysHolds(); });
}

namespace {

// The minutes of the day a shift covers, as one or two spans [begin, end); one crossing
// midnight runs to the end of the day and on from its start.
std::vector<std::pair<int, int>> MinutesOf(const ShiftTimes& shift)
{
    constexpr int Day = 24 * 60;
    if (!shift.CrossesMidnight())
        return {{shift.StartMinute, shift.EndMinute}};
    // 22:00 to 06:00 becomes [1320, 1440) and [0, 360), which lets spans be compared without
    // thought of midnight.
    return {{shift.StartMinute, Day}, {0, shift.EndMinute}};
}

bool ShareAMinute(const ShiftTimes& a, const ShiftTimes& b)
{
    const auto spansOfB = MinutesOf(b);
    return std::ranges::any_of(MinutesOf(a), [&](const std::pair<int, int>& span) {
        // The ends are not part of the spans, so a shift ending at 14:00 and one starting at 14:00
        // share nothing. With "<=" every plain handover would count as an overlap.
        return std::ranges::any_of(spansOfB, [&](const std::pair<int, int>& other) { return span.first < other.second && other.first < span.second; });
    });
}

} // namespace

// Each pair is (earlier, later) by position in the list, not by time of day. A shift that overlaps
// two before it appears in two pairs.
std::vector<std::pair<std::size_t, std::size_t>> OverlappingShifts(const std::vector<ShiftTimes>& shifts)
{
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t later = 1; later < shifts.size(); ++later)
        for (std::size_t earlier = 0; earlier < later; ++earlier)
            if (ShareAMinute(shifts[earlier], shifts[later]))
                pairs.emplace_back(earlier, later);
    return pairs;
}

namespace {

ProfileNotice OverlapNotice(ProfileMistake mistake, const ShiftTimes& later, const ShiftTimes& earlier)
{
    // This order is what the placeholders refer to: %1 and %2 are the later item's number and
    // times, %3 and %4 the earlier one's.
    return {mistake, {std::to_string(later.Number), ShiftValue(later), std::to_string(earlier.Number), ShiftValue(earlier)}};
}

} // namespace

ProfileNotice ShiftsOverlapNotice(const ShiftTimes& later, const ShiftTimes& earlier)
{
    return OverlapNotice(ProfileMistake::ShiftsOverlap, later, earlier);
}

ProfileNotice BreaksOverlapNotice(const BreakTimes& later, const BreakTimes& earlier)
{
    return OverlapNotice(ProfileMistake::BreaksOverlap, later, earlier);
}

std::chrono::milliseconds ParseIdealCycle(std::string_view value)
{
    // Whole seconds and up to three decimals, so that the file's figure is the milliseconds'.
    const std::size_t point = value.find('.');
    const std::string_view whole = value.substr(0, point);
    const std::string_view decimals = point == std::string_view::npos ? std::string_view() : value.substr(point + 1);
    const auto digitsOnly = [](std::string_view text) { return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }); };
    // At most nine digits fit in an int, so both numbers below can be read without a test. A point
    // needs digits on both sides: "2." and ".5" are refused.
    const bool readable = !whole.empty() && whole.size() <= 9 && digitsOnly(whole) && digitsOnly(decimals) && decimals.size() <= 3 &&
                          (point == std::string_view::npos || !decimals.empty());
    if (!readable)
        throw Mistake(ProfileMistake::NotSeconds, value);
    long long milliseconds = *DecimalNumber(whole) * 1000LL;
    // The decimals are scaled by their count: "1.25" gives 1000 + 25 * 10 = 1250, and "1.5" gives
    // 1000 + 5 * 100 = 1500.
    if (!decimals.empty())
        milliseconds += *DecimalNumber(decimals) * (decimals.size() == 1 ? 100 : decimals.size() == 2 ? 10 : 1);
    // Also refuses "0" and "0.000", which are readable but are no cycle.
    if (milliseconds < 1 || milliseconds > MaxIdealCycle.count())
        throw Mistake(ProfileMistake::OutOfRange, value, "0.001", std::to_string(MaxIdealCycle.count() / 1000));
    return std::chrono::milliseconds(milliseconds);
}

std::string IdealCycleValue(std::chrono::milliseconds cycle)
{
    std::string text = std::to_string(cycle.count() / 1000);
    if (const auto fraction = cycle.count() % 1000) {
        char decimals[8];
        std::snprintf(decimals, sizeof decimals, ".%03d", static_cast<int>(fraction));
        text += decimals;
        // Turns "1.250" into "1.25". It must stay inside this branch: there a digit other than
        // zero follows the point, while a whole number such as "10" would lose its own zero.
        text.erase(text.find_last_not_of('0') + 1);
    }
    return text;
}

namespace {

// The edges as [Counts] spells them, in the order of BitEdge.
constexpr std::array<std::string_view, 2> EdgeNames = {"falls", "rises"};
// The position is the flag: 0 for unplanned, 1 for planned. ParseReasonValue and ReasonValue both
// count on it.
constexpr std::array<std::string_view, 2> PlannedNames = {"unplanned", "planned"};

// The index of the word in names, any case.
template <std::size_t Size>
std::optional<std::size_t> IndexNamed(const std::array<std::string_view, Size>& names, std::string_view word)
{
    const auto found = std::ranges::find_if(names, [&](std::string_view name) { return SameText(name, word); });
    return found == names.end() ? std::nullopt : std::optional(static_cast<std::size_t>(found - names.begin()));
}

// "YYYY-MM-DD", a day the calendar has.
CivilDate ParseDate(std::string_view text)
{
    // The fixed places of the dashes and the length give fields of four, two and two characters.
    // Month and day thus stay below 100, which std::chrono::month and day can hold unchanged.
    const bool shaped = text.size() == 10 && text[4] == '-' && text[7] == '-';
    const auto year = shaped ? DecimalNumber(text.substr(0, 4)) : std::nullopt;
    const auto month = shaped ? DecimalNumber(text.substr(5, 2)) : std::nullopt;
    const auto day = shaped ? DecimalNumber(text.substr(8, 2)) : std::nullopt;
    if (!year || !month || !day)
        throw Mistake(ProfileMistake::BadDate, text);
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // Finds days that no month has, leap years included: 2024-02-29 passes, 2023-02-29 does not.
    if (!date.ok())
        throw Mistake(ProfileMistake::BadDate, text);
    return {*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)};
}

} // namespace

PartCounting ParsePartsValue(std::string_view value)
{
    const auto words = Words(value);
    if (words.size() != 2)
        throw Mistake(ProfileMistake::WantedPartsBitEdge);
    const int bit = BitNumber(words[0]);
    const auto edge = IndexNamed(EdgeNames, words[1]);
    if (!edge)
        throw Mistake(ProfileMistake::WantedPartsBitEdge);
    // The cast relies on EdgeNames having the order of BitEdge. "5 rises" gives bit 5 and the edge
    // with the value 1.
    return {bit, static_cast<BitEdge>(*edge)};
}

std::string PartsValue(const PartCounting& parts)
{
    return std::to_string(parts.Bit) + " " + std::string(EdgeNames[static_cast<std::size_t>(parts.Edge)]);
}

StopReason ParseReasonValue(int number, std::string_view value)
{
    const auto fields = Split(value, '|');
    // A wrong number of fields and an unknown second word end in the same notice, which tells of
    // the whole form wanted: "Lunch|planned".
    const auto planned = fields.size() == 2 ? IndexNamed(PlannedNames, Trimmed(fields[1])) : std::nullopt;
    if (!planned)
        throw Mistake(ProfileMistake::WantedReasonFields);
    const std::string_view name = Trimmed(fields[0]);
    CheckReasonName(name);
    return {number, std::string(name), *planned == 1};
}

std::string ReasonValue(const StopReason& reason)
{
    CheckReasonName(reason.Name);
    return reason.Name + "|" + std::string(PlannedNames[reason.Planned ? 1 : 0]);
}

std::array<bool, 7> ParseDaysOff(std::string_view value)
{
    std::array<bool, 7> daysOff{};
    // A day given twice just sets its flag again, and an empty value means no days off.
    for (const std::string_view word : Words(value)) {
        const auto day = IndexNamed(WeekdayNames, word);
        if (!day)
            throw Mistake(ProfileMistake::UnknownWeekday, word);
        daysOff[*day] = true;
    }
    return daysOff;
}

// Writes the days in the order of WeekdayNames, not in the order they were typed.
std::string DaysOffValue(const std::array<bool, 7>& daysOff)
{
    std::string text;
    for (std::size_t day = 0; day < daysOff.size(); ++day)
        if (daysOff[day])
            text.append(text.empty() ? "" : " ").append(WeekdayNames[day]);
    return text;
}

std::vector<CivilDate> ParseHolidays(std::string_view value)
{
    std::vector<CivilDate> holidays;
    for (const std::string_view word : Words(value))
        holidays.push_back(ParseDate(word));
    // The sort has to come first, as std::unique drops only equal neighbours. A date typed twice
    // is thus kept once and is no mistake.
    std::sort(holidays.begin(), holidays.end());
    holidays.erase(std::unique(holidays.begin(), holidays.end()), holidays.end());
    return holidays;
}

std::string HolidaysValue(const std::vector<CivilDate>& holidays)
{
    std::string text;
    for (const CivilDate& date : holidays) {
        char day[16];
        std::snprintf(day, sizeof day, "%04d-%02u-%02u", date.Year, date.Month, date.Day);
        text.append(text.empty() ? "" : " ").append(day);
    }
    return text;
}

// "Jam|60|10" asks for 60 seconds and a repeat of 10 minutes. The third field may be missing or
// blank, and Repeat is then left unset.
AlertRule ParseAlertValue(int number, std::string_view value)
{
    const auto fields = Split(value, '|');
    if (fields.size() < 2 || fields.size() > 3)
        throw Mistake(ProfileMistake::WantedAlertFields);
    AlertRule rule;
    rule.Number = number;
    rule.Subject = Trimmed(fields[0]);
    CheckReasonName(rule.Subject);
    // Set only if the subject is the name of a category. CheckAlertSubject uses this result, so a
    // rule built in another way must fill it as well.
    rule.Category = StateCategoryNamed(rule.Subject);
    // Zero is allowed for the time, whereas a repeat has a lower limit of its own.
    rule.Lasting = std::chrono::seconds(NumberWithin(Trimmed(fields[1]), 0, MaxAlertLastingSeconds));
    if (fields.size() == 3 && !Trimmed(fields[2]).empty())
        rule.Repeat = std::chrono::minutes(NumberWithin(Trimmed(fields[2]), MinAlertRepeatMinutes, MaxAlertRepeatMinutes));
    return rule;
}

std::string AlertValue(const AlertRule& rule)
{
    CheckReasonName(rule.Subject);
    std::string value = rule.Subject + "|" + std::to_string(rule.Lasting.count());
    if (rule.Repeat)
        value.append("|").append(std::to_string(rule.Repeat->count()));
    return value;
}

void CheckAlertSubject(const AlertRule& rule, const std::vector<MachineStateDefinition>& states)
{
    // A state's name must match letter for letter here, unlike keys and sections, where case does
    // not count.
    const bool known = rule.Category || IsBuiltInStateName(rule.Subject) ||
                       std::ranges::any_of(states, [&](const MachineStateDefinition& state) { return state.Name == rule.Subject; });
    if (!known)
        throw Mistake(ProfileMistake::UnknownAlertSubject, rule.Subject);
}

namespace {

// Each item that clash finds at odds with the items kept before it.
template <class Item, class Clash>
void AddClashes(std::string_view section, const std::vector<Item>& items, Clash clash, std::vector<ItemClash>& clashes)
{
    // Only items without a clash are compared with. If the second break overlaps both the first
    // and the third, which do not touch each other, only the second is reported and the third
    // stays.
    std::vector<Item> kept;
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (std::optional<ProfileNotice> notice = clash(kept, items[index]))
            clashes.push_back({section, index, std::move(*notice)});
        else
            kept.push_back(items[index]);
    }
}

} // namespace

// Two reasons of a name could not be told apart in the history; two breaks sharing a minute
// would take it out of planned time twice.
std::vector<ItemClash> ClashesOf(const MachineProfile& profile)
{
    std::vector<ItemClash> clashes;
    AddClashes(ReasonsSection, profile.Reasons, [](const std::vector<StopReason>& kept, const StopReason& reason) {
        const bool named = std::ranges::any_of(kept, [&](const StopReason& other) { return SameText(other.Name, reason.Name); });
        return named ? std::optional<ProfileNotice>({ProfileMistake::ReasonGivenTwice, {reason.Name}}) : std::nullopt;
    }, clashes);
    AddClashes(BreaksSection, profile.Breaks, [](const std::vector<BreakTimes>& kept, const BreakTimes& candidate) {
        const auto other = std::ranges::find_if(kept, [&](const BreakTimes& k) { return !OverlappingShifts({k, candidate}).empty(); });
        return other == kept.end() ? std::nullopt : std::optional(BreaksOverlapNotice(candidate, *other));
    }, clashes);
    // An alert does not clash with other alerts but with the states: its subject must name
    // something the profile has. The check reports by throwing, which is turned here into the
    // notice AddClashes expects.
    AddClashes(AlertsSection, profile.Alerts, [&](const std::vector<AlertRule>&, const AlertRule& rule) {
        try {
            CheckAlertSubject(rule, profile.States);
            return std::optional<ProfileNotice>();
        } catch (const EProfileValue& problem) {
            return std::optional(problem.Notice());
        }
    }, clashes);
    return clashes;
}
