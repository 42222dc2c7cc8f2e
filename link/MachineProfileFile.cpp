#include "MachineProfileFile.h"

#include "FileSystem.h"
#include "IniFile.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace {

// A key line of the file: the key as spelled there and its value as read.
struct FileKey {
    std::string Key;
    std::string Value;
};

// The file's key lines of one section, found by number or by name. The first line of a key is
// the one that counts, as for the INI class that writes them.
class SectionKeys {
public:
    SectionKeys(const std::vector<IniKeyLine>& lines, std::string_view section)
    {
        for (const IniKeyLine& line : lines) {
            if (!SameNameIgnoringCase(line.Section, section))
                continue;
            named_.push_back({line.Key, line.Value});
            if (const auto number = ProfileKeyNumber(line.Key))
                numbered_.try_emplace(*number, FileKey{line.Key, line.Value});
        }
    }

    const std::map<int, FileKey>& Numbered() const { return numbered_; }

    std::optional<FileKey> Numbered(int number) const
    {
        const auto found = numbered_.find(number);
        return found == numbered_.end() ? std::nullopt : std::optional(found->second);
    }

    std::optional<FileKey> Named(std::string_view name) const
    {
        const auto found = std::ranges::find_if(named_, [&](const FileKey& key) { return SameNameIgnoringCase(key.Key, name); });
        return found == named_.end() ? std::nullopt : std::optional(*found);
    }

private:
    std::vector<FileKey> named_;
    std::map<int, FileKey> numbered_;
};

// Whether the file's value reads as the profile's; a value that does not parse never does.
template <class Parse, class Value>
bool ReadsAs(const std::optional<FileKey>& old, Parse parse, const Value& value)
{
    try {
        return old && parse(old->Value) == value;
    } catch (const EProfileValue&) {
        return false;
    }
}

// A value goes into its line whole: one line, not cut when read. A read cuts what is left once
// the quotes are off, so the quotes a value may need do not count.
std::string LineValue(std::string_view value)
{
    if (value.find_first_of("\r\n") != std::string_view::npos)
        throw EProfileValue({ProfileMistake::HoldsLineBreak, {std::string(value)}});
    // Reading takes the quotes off before it cuts: only the value counts towards the limit.
    if (value.size() > MaxProfileValueLength)
        throw EProfileValue({ProfileMistake::TooLongForTheFile, {std::string(value)}});
    return ProfileValueReadingAs(value);
}

class ProfileChanges {
public:
    explicit ProfileChanges(std::vector<IniKeyLine> lines) : lines_(std::move(lines)) {}

    std::vector<TIniFile::KeyChange> For(const MachineProfile& profile)
    {
        MachineKeys(profile);
        Bits(profile);
        States(profile.States);
        Numbered(ShiftsSection, profile.Shifts, ParseShiftValue, ShiftValue);
        Counts(profile.Parts);
        Numbered(ReasonsSection, profile.Reasons, ParseReasonValue, ReasonValue);
        Numbered(BreaksSection, profile.Breaks, ParseShiftValue, ShiftValue);
        Calendar(profile.Calendar);
        Numbered(AlertsSection, profile.Alerts, ParseAlertValue, AlertValue);
        Rearm(profile.AlertRearm);
        return std::move(changes_);
    }

private:
    // Writes the key (the file's spelling when it has it) unless the file already says as much.
    void Put(std::string_view section, const std::optional<FileKey>& old, std::string key, bool unchanged,
             std::optional<std::string> value)
    {
        if (unchanged)
            return;
        if (!value && !old)
            return;
        changes_.push_back({section, old ? old->Key : std::move(key), value ? std::optional(LineValue(*value)) : std::nullopt});
    }

    void MachineKeys(const MachineProfile& profile)
    {
        const SectionKeys keys(lines_, MachineSection);
        const auto name = keys.Named(MachineNameKey);
        Put(MachineSection, name, std::string(MachineNameKey), (name ? name->Value : "") == profile.Name,
            profile.Name.empty() ? std::nullopt : std::optional(profile.Name));
        const MachineProfile defaults = GenericMachineProfile();
        const std::pair<std::string_view, std::pair<int, int>> numbers[] = {
            {StaleAfterKey, {static_cast<int>(profile.StaleAfter.count()), static_cast<int>(defaults.StaleAfter.count())}},
            {KeepDaysKey, {profile.KeepDays, defaults.KeepDays}},
            {ReasonAfterKey, {static_cast<int>(profile.ReasonAfter.count()), static_cast<int>(defaults.ReasonAfter.count())}},
        };
        for (const auto& [key, valueAndDefault] : numbers)
            PutNumber(MachineSection, keys.Named(key), key, valueAndDefault.first, valueAndDefault.second);
        Optional(MachineSection, keys.Named(IdealCycleKey), IdealCycleKey, profile.IdealCycle, ParseIdealCycle, IdealCycleValue);
    }

    // A number the file lacks is written only when it is not the default.
    void PutNumber(std::string_view section, const std::optional<FileKey>& old, std::string_view key, int value, int fallback)
    {
        const bool unchanged = old ? ProfileKeyNumber(old->Value) == value : value == fallback;
        Put(section, old, std::string(key), unchanged, std::to_string(value));
    }

    // A value the profile may lack, whose line goes then.
    template <class Value, class Parse, class Write>
    void Optional(std::string_view section, const std::optional<FileKey>& old, std::string_view key, const std::optional<Value>& value,
                  Parse parse, Write write)
    {
        const bool unchanged = value ? ReadsAs(old, parse, *value) : !old;
        Put(section, old, std::string(key), unchanged, value ? std::optional(write(*value)) : std::nullopt);
    }

    void Counts(const std::optional<PartCounting>& parts)
    {
        Optional(CountsSection, SectionKeys(lines_, CountsSection).Named(PartsKey), PartsKey, parts, ParsePartsValue, PartsValue);
    }

    void Calendar(const WorkCalendar& calendar)
    {
        const SectionKeys keys(lines_, CalendarSection);
        const auto daysOff = calendar.DaysOff == std::array<bool, 7>{} ? std::nullopt : std::optional(calendar.DaysOff);
        Optional(CalendarSection, keys.Named(DaysOffKey), DaysOffKey, daysOff, ParseDaysOff, DaysOffValue);
        const auto holidays = calendar.Holidays.empty() ? std::nullopt : std::optional(calendar.Holidays);
        Optional(CalendarSection, keys.Named(HolidaysKey), HolidaysKey, holidays, ParseHolidays, HolidaysValue);
    }

    void Rearm(std::chrono::seconds rearm)
    {
        PutNumber(AlertsSection, SectionKeys(lines_, AlertsSection).Named(RearmKey), RearmKey, static_cast<int>(rearm.count()),
                  static_cast<int>(DefaultAlertRearm.count()));
    }

    void Bits(const MachineProfile& profile)
    {
        const SectionKeys keys(lines_, BitsSection);
        for (int bit = 0; bit < StatusWordBits; ++bit) {
            const std::string& name = profile.BitNames[static_cast<std::size_t>(bit)];
            const auto old = keys.Numbered(bit);
            Put(BitsSection, old, std::to_string(bit), (old ? old->Value : "") == name,
                name.empty() ? std::nullopt : std::optional(name));
        }
    }

    void States(const std::vector<MachineStateDefinition>& states)
    {
        const SectionKeys keys(lines_, StatesSection);
        auto old = keys.Numbered().begin();
        int nextNumber = keys.Numbered().empty() ? 1 : keys.Numbered().rbegin()->first + 1;
        for (const MachineStateDefinition& state : states) {
            const std::string value = StateValue(state);
            if (old == keys.Numbered().end()) {
                Put(StatesSection, std::nullopt, std::to_string(nextNumber++), false, value);
                continue;
            }
            Put(StatesSection, old->second, {}, ReadsAs(old->second, ParseStateValue, state), value);
            ++old;
        }
        for (; old != keys.Numbered().end(); ++old)
            Put(StatesSection, old->second, {}, false, std::nullopt);
    }

    // Items that keep their numbers as keys: shifts, reasons, breaks, alert rules.
    template <class Item, class Parse, class Write>
    void Numbered(std::string_view section, const std::vector<Item>& items, Parse parse, Write write)
    {
        const SectionKeys keys(lines_, section);
        std::set<int> numbers;
        for (const Item& item : items) {
            if (!numbers.insert(item.Number).second)
                throw TwoOfANumber(section, item.Number);
            const auto old = keys.Numbered(item.Number);
            const auto parseNumbered = [&](std::string_view value) { return parse(item.Number, value); };
            Put(section, old, std::to_string(item.Number), ReadsAs(old, parseNumbered, item), write(item));
        }
        for (const auto& [number, old] : keys.Numbered())
            if (!numbers.contains(number))
                Put(section, old, {}, false, std::nullopt);
    }

    static EProfileValue TwoOfANumber(std::string_view section, int number)
    {
        if (section == ShiftsSection)
            return EProfileValue({ProfileMistake::TwoShiftsOfANumber, {std::to_string(number)}});
        return EProfileValue({ProfileMistake::TwoOfANumber, {std::string(section), std::to_string(number)}});
    }

    std::vector<IniKeyLine> lines_;
    std::vector<TIniFile::KeyChange> changes_;
};

} // namespace

void WriteMachineProfile(const std::string& path, const MachineProfile& profile)
{
    TIniFile file(path);
    // A file that cannot be read is left to the write, which refuses it.
    const auto changes = ProfileChanges(file.ReadKeyLines().value_or(std::vector<IniKeyLine>{})).For(profile);
    file.WriteChanges(changes);
}
