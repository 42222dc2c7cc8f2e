#include "MachineProfile.h"

#include "IniFile.h"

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

struct CategoryEntry {
    StateCategory Category;
    std::string_view Name;
};

constexpr CategoryEntry Categories[] = {
    {StateCategory::Running, "running"}, {StateCategory::Hold, "hold"},           {StateCategory::Idle, "idle"},
    {StateCategory::Setup, "setup"},     {StateCategory::Alarm, "alarm"},         {StateCategory::Emergency, "emergency"},
    {StateCategory::Off, "off"},
};

const MachineStateDefinition PollingState{"Polling", {}, StateCategory::Running, 0x388E3C};

bool SameText(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

std::string Lowered(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered;
}

std::string Quoted(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

// Decimal digits only, no sign or blanks.
std::optional<int> DecimalNumber(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || text.front() == '-' || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

int BitNumber(std::string_view text)
{
    const auto bit = DecimalNumber(text);
    if (!bit)
        throw EProfileValue("bit " + Quoted(text) + " is not a number");
    if (*bit >= StatusWordBits)
        throw EProfileValue("bit " + std::to_string(*bit) + " out of range 0-31");
    return *bit;
}

std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        fields.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return fields;
        start = end + 1;
    }
}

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
        start = text.find_first_not_of(ProfileBlanks, end);
    }
    return words;
}

std::uint32_t ParseColour(std::string_view text)
{
    const bool sixHexDigits = text.size() == 7 && text.front() == '#' &&
                              std::ranges::all_of(text.substr(1), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
    if (!sixHexDigits)
        throw EProfileValue("bad colour " + Quoted(text) + " (wanted #RRGGBB)");
    std::uint32_t colour = 0;
    std::from_chars(text.data() + 1, text.data() + text.size(), colour, 16);
    return colour;
}

// "HH:MM" (or "H:MM") as minutes after midnight.
int ParseClockTime(std::string_view text)
{
    const std::size_t colon = text.find(':');
    const auto hours = colon == std::string_view::npos ? std::nullopt : DecimalNumber(text.substr(0, colon));
    const auto minutes = colon == std::string_view::npos ? std::nullopt : DecimalNumber(text.substr(colon + 1));
    if (!hours || !minutes || colon > 2 || text.size() - colon != 3 || *hours > 23 || *minutes > 59)
        throw EProfileValue("bad time " + Quoted(text) + " (wanted HH:MM)");
    return *hours * 60 + *minutes;
}

int PositiveNumber(std::string_view text)
{
    const auto number = DecimalNumber(text);
    if (!number || *number <= 0)
        throw EProfileValue(Quoted(text) + " is not a positive whole number");
    return *number;
}

// Reads the key lines of one file into a profile, collecting what is wrong with them.
class ProfileReader {
public:
    explicit ProfileReader(std::string path) : path_(std::move(path)) {}

    MachineProfileReading Read(const IniLines& file)
    {
        const std::vector<IniKeyLine>& lines = file.Keys;
        for (const IniKeyLine& line : lines)
            ReadLine(line);
        CheckSectionsOnce(file.Sections);
        CheckStates(lines);
        std::ranges::sort(stateLines_, {}, &NumberedState::Number);
        for (auto& numbered : stateLines_)
            profile_.States.push_back(std::move(numbered.State));
        std::ranges::sort(profile_.Shifts, {}, &ShiftTimes::Number);
        if (profile_.States.empty())
            profile_.States.push_back(PollingState);
        if (!problems_.empty())
            return {GenericMachineProfile(), std::move(problems_)};
        return {std::move(profile_), {}};
    }

private:
    using LineReader = void (ProfileReader::*)(const IniKeyLine&);
    struct NamedReader {
        std::string_view Name;
        LineReader Reader;
    };
    struct NumberedState {
        int Number;
        MachineStateDefinition State;
    };

    static LineReader ReaderNamed(std::span<const NamedReader> readers, std::string_view name, const char* unknown)
    {
        const auto entry = std::ranges::find_if(readers, [&](const NamedReader& e) { return SameText(e.Name, name); });
        if (entry == readers.end())
            throw EProfileValue(unknown);
        return entry->Reader;
    }

    static std::span<const NamedReader> SectionReaders()
    {
        static constexpr NamedReader Sections[] = {
            {MachineSection, &ProfileReader::ReadMachineKey},
            {BitsSection, &ProfileReader::ReadBit},
            {StatesSection, &ProfileReader::ReadState},
            {ShiftsSection, &ProfileReader::ReadShift},
        };
        return Sections;
    }

    void ReadLine(const IniKeyLine& line)
    {
        try {
            const LineReader reader = ReaderNamed(SectionReaders(), line.Section, "unknown section");
            CheckFirstOfItsKey(line);
            (this->*reader)(line);
        } catch (const EProfileValue& problem) {
            AddProblem(line, problem.what());
        }
    }

    void CheckFirstOfItsKey(const IniKeyLine& line)
    {
        const auto number = DecimalNumber(line.Key);
        const std::string key = number ? std::to_string(*number) : Lowered(line.Key);
        if (!seenKeys_.emplace(Lowered(line.Section), key).second)
            throw EProfileValue("key given twice");
    }

    void ReadMachineKey(const IniKeyLine& line)
    {
        static constexpr NamedReader MachineKeys[] = {
            {MachineNameKey, &ProfileReader::ReadName},
            {StaleAfterKey, &ProfileReader::ReadStaleAfter},
            {KeepDaysKey, &ProfileReader::ReadKeepDays},
        };
        (this->*ReaderNamed(MachineKeys, line.Key, "unknown key"))(line);
    }

    void ReadName(const IniKeyLine& line) { profile_.Name = line.Value; }
    void ReadStaleAfter(const IniKeyLine& line) { profile_.StaleAfter = std::chrono::milliseconds(PositiveNumber(line.Value)); }
    void ReadKeepDays(const IniKeyLine& line) { profile_.KeepDays = PositiveNumber(line.Value); }

    void ReadBit(const IniKeyLine& line)
    {
        const int bit = BitNumber(line.Key);
        if (line.Value.empty())
            throw EProfileValue("no name");
        profile_.BitNames[static_cast<std::size_t>(bit)] = line.Value;
    }

    void ReadState(const IniKeyLine& line)
    {
        const int number = KeyNumber(line);
        stateLines_.push_back({number, ParseStateValue(line.Value)});
    }

    void ReadShift(const IniKeyLine& line) { profile_.Shifts.push_back(ParseShiftValue(KeyNumber(line), line.Value)); }

    static int KeyNumber(const IniKeyLine& line)
    {
        const auto number = ProfileKeyNumber(line.Key);
        if (!number)
            throw EProfileValue("key is not a number");
        return *number;
    }

    // The profile's writer (MachineProfileFile.h) changes keys in the first section of a name
    // only, by the INI rules: a key of a second one could be neither changed nor removed.
    void CheckSectionsOnce(const std::vector<IniSectionLine>& sections)
    {
        std::set<std::string> seen;
        for (const IniSectionLine& section : sections) {
            const bool ours = std::ranges::any_of(SectionReaders(), [&](const NamedReader& e) { return SameText(e.Name, section.Name); });
            if (ours && !seen.insert(Lowered(section.Name)).second)
                problems_.push_back(path_ + ":" + std::to_string(section.Line) + ": [" + section.Name + "]: section given twice");
        }
    }

    // Some state must hold for every word; a file whose states all have conditions would leave
    // words without a state.
    void CheckStates(const std::vector<IniKeyLine>& lines)
    {
        std::vector<MachineStateDefinition> states;
        for (const NumberedState& numbered : stateLines_)
            states.push_back(numbered.State);
        if (stateLines_.empty() || CoversEveryWord(states) || !problems_.empty())
            return;
        const auto last = std::ranges::find_if(lines.rbegin(), lines.rend(), [](const IniKeyLine& l) { return SameText(l.Section, StatesSection); });
        problems_.push_back(path_ + ":" + std::to_string(last->Line) + ": [" + std::string(StatesSection) +
                            "]: no state has an empty condition, so some words would have no state");
    }

    void AddProblem(const IniKeyLine& line, std::string_view what)
    {
        problems_.push_back(path_ + ":" + std::to_string(line.Line) + ": [" + line.Section + "] " + line.Key + ": " + std::string(what));
    }

    std::string path_;
    MachineProfile profile_;
    std::vector<NumberedState> stateLines_;
    std::set<std::pair<std::string, std::string>> seenKeys_;
    std::vector<std::string> problems_;
};

} // namespace

std::string_view StateCategoryName(StateCategory category)
{
    return std::ranges::find(Categories, category, &CategoryEntry::Category)->Name;
}

std::optional<StateCategory> StateCategoryNamed(std::string_view name)
{
    const auto entry = std::ranges::find(Categories, name, &CategoryEntry::Name);
    if (entry == std::end(Categories))
        return std::nullopt;
    return entry->Category;
}

std::string MachineProfile::BitName(int bit) const
{
    const std::string& name = BitNames.at(static_cast<std::size_t>(bit));
    return name.empty() ? "Bit " + std::to_string(bit) : name;
}

MachineProfile GenericMachineProfile()
{
    MachineProfile profile;
    profile.States.push_back(PollingState);
    return profile;
}

MachineProfileReading ReadMachineProfile(const std::string& path)
{
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored))
        return {GenericMachineProfile(), {}};
    const auto lines = TIniFile(path).ReadLines();
    if (!lines)
        return {GenericMachineProfile(), {path + ": cannot be read"}};
    return ProfileReader(path).Read(*lines);
}

MachineProfileReading ReadMachineProfileText(std::string_view text, const std::string& nameForMessages)
{
    return ProfileReader(nameForMessages).Read(ReadIniLines(text));
}

std::optional<int> ProfileKeyNumber(std::string_view key)
{
    return DecimalNumber(key);
}

BitCondition ParseCondition(std::string_view text)
{
    BitCondition condition;
    for (const std::string_view token : Words(text)) {
        const bool mustBeClear = token.front() == '!';
        const std::uint32_t bit = std::uint32_t{1} << BitNumber(mustBeClear ? token.substr(1) : token);
        (mustBeClear ? condition.ClearMask : condition.SetMask) |= bit;
    }
    if (condition.SetMask & condition.ClearMask)
        throw EProfileValue("condition " + Quoted(text) + " wants a bit both set and clear");
    return condition;
}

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

MachineStateDefinition ParseStateValue(std::string_view value)
{
    const auto fields = Split(value, '|');
    if (fields.size() != 4)
        throw EProfileValue("wanted name|condition|category|#RRGGBB");
    const std::string_view name = Trimmed(fields[0]);
    if (name.empty())
        throw EProfileValue("no name");
    const std::string_view categoryName = Trimmed(fields[2]);
    const auto category = StateCategoryNamed(categoryName);
    if (!category)
        throw EProfileValue("unknown category " + Quoted(categoryName));
    return {std::string(name), ParseCondition(fields[1]), *category, ParseColour(Trimmed(fields[3]))};
}

void CheckStateName(const std::string& name)
{
    if (name.empty())
        throw EProfileValue("no name");
    if (Trimmed(name).size() != name.size())
        throw EProfileValue("the name " + Quoted(name) + " has blanks at its ends");
    if (name.find('|') != std::string::npos)
        throw EProfileValue("the name " + Quoted(name) + " holds '|'");
}

std::string StateValue(const MachineStateDefinition& state)
{
    CheckStateName(state.Name);
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%06X", static_cast<unsigned>(state.Colour & 0xFFFFFF));
    std::string value = state.Name;
    value.append("|").append(ConditionText(state.Condition));
    value.append("|").append(StateCategoryName(state.Category));
    value.append("|").append(colour);
    return value;
}

ShiftTimes ParseShiftValue(int number, std::string_view value)
{
    const std::size_t dash = value.find('-');
    if (dash == std::string_view::npos)
        throw EProfileValue("wanted HH:MM-HH:MM");
    return {number, ParseClockTime(Trimmed(value.substr(0, dash))), ParseClockTime(Trimmed(value.substr(dash + 1)))};
}

std::string ShiftValue(const ShiftTimes& shift)
{
    char text[64];
    std::snprintf(text, sizeof text, "%02d:%02d-%02d:%02d", shift.StartMinute / 60, shift.StartMinute % 60,
                  shift.EndMinute / 60, shift.EndMinute % 60);
    return text;
}

bool CoversEveryWord(const std::vector<MachineStateDefinition>& states)
{
    return std::ranges::any_of(states, [](const MachineStateDefinition& state) { return state.Condition == BitCondition{}; });
}
