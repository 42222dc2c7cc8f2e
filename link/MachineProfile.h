#pragma once
// The machine profile: names for the bits of the controller's status word, the machine states
// those bits make, and the shifts the day is cut into. It is read from Config/Machine.ini beside
// the settings; only the profile editor writes it (MachineProfileFile.h). The file:
//
//    [Machine]
//    Name=Lathe 3
//    StaleAfter=2000
//    KeepDays=400
//    [Bits]
//    0=Cycle running
//    1=Feed hold
//    7=Emergency stop
//    [States]
//    1=Emergency stop|7|emergency|#D32F2F
//    3=Feed hold|0 1|hold|#FBC02D
//    4=Running|0 !1|running|#388E3C
//    5=Idle||idle|#9E9E9E
//    [Shifts]
//    1=06:00-14:00
//    2=14:00-22:00
//    3=22:00-06:00
//
// StaleAfter is how many milliseconds may pass without a decoded reply before the state is
// "No reply" (default 2000, at most an hour); KeepDays how many days the history keeps state
// changes (default 400, at most 36500). Both are decimal digits. [Bits] names any of bits 0-31;
// unnamed bits show as "Bit N".
// A state is "name|condition|category|#RRGGBB". States are checked in the order of their keys
// (numbers) and the first whose condition holds is the machine's state. A condition lists bit
// numbers that must be set and "!N" for bits that must be clear, separated by blanks; an empty
// condition always holds. Some state must have an empty condition, so every word has a state.
// The categories are running, hold, idle, setup, alarm, emergency, off and unknown
// (StateCategory.h). Without [States] the machine has the generic state "Polling", of category
// unknown: nothing it does counts as running until a profile says what its bits mean. Besides
// the file's states there are two of category off: "No link" (the port is not open, or the link
// was lost) and "No reply" (linked, but no reply decoded for longer than StaleAfter); no state
// of the file may take their names, nor "No record" (StateHistory.h), in any case. Shift times
// are local "HH:MM-HH:MM"; a shift may cross midnight and belongs to the day it starts; no two
// shifts share a minute; without [Shifts] each calendar day is one period. Keys of [Bits],
// [States] and [Shifts] are decimal numbers. No name (the machine's, a bit's, a state's) holds
// a control character, U+2028, U+2029 or U+FEFF: a name goes into log lines whole.
// Names are UTF-8, as every payload they go into is: a name that is not (a file saved in GBK or
// Windows-1252) is a problem of the file too, but only the name is left out - the machine is
// unnamed, the bit "Bit N", the state "State K" after its key - and the rest of the profile loads.
//
// The stops, parts and alerts take further keys and sections:
//
//    [Machine]
//    ReasonAfter=120
//    IdealCycle=95.5
//    [Counts]
//    Parts=0 falls
//    [Reasons]
//    1=Waiting for material|unplanned
//    3=Setup|planned
//    [Breaks]
//    1=10:00-10:15
//    [Calendar]
//    Off=Sat Sun
//    Holidays=2026-12-24 2026-12-25
//    [Alerts]
//    1=alarm|60|15
//    2=No reply|300
//    Rearm=60
//
// ReasonAfter: whole seconds a stop lasts before the operator is asked why (0, the default:
// never; at most a day). IdealCycle: seconds per part at the ideal rate, to the millisecond.
// Parts: the bit whose edge (falls or rises) counts a part. A reason is "name|planned" or
// "name|unplanned", its name checked as a state's but for the built-in names, no two alike in any
// case. Breaks are times as shifts are, on every day that is not off, no two sharing a minute.
// Off lists weekdays (Mon .. Sun, any case) and Holidays dates (YYYY-MM-DD), blank separated.
// An alert rule is "subject|seconds|repeat minutes", the repeat optional; the subject is a
// category (as StateCategoryName spells it), a state of the profile or a built-in state. Rearm:
// seconds within which a state's return is the same episode (default 60).
// A bad line of these (a bad value, an unknown key, a key or section given twice) is a problem
// of the file too, but only that line is left out and the rest of the profile loads.
//
// A file that breaks any of this (a bit out of range, an unknown category, a bad colour or
// time, a condition that does not parse, a key or a section given twice, an unknown section or
// key, a line that is no "key=value") gives the generic profile and a list of problems, each
// naming the file, the line and what is wrong. A missing file gives the generic profile without
// problems.

#include "StateCategory.h"

#include <array>
#include <compare>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr std::string_view MachineProfileFileName = "Machine.ini";

inline constexpr std::string_view MachineSection = "Machine";
inline constexpr std::string_view BitsSection = "Bits";
inline constexpr std::string_view StatesSection = "States";
inline constexpr std::string_view ShiftsSection = "Shifts";
inline constexpr std::string_view CountsSection = "Counts";
inline constexpr std::string_view ReasonsSection = "Reasons";
inline constexpr std::string_view BreaksSection = "Breaks";
inline constexpr std::string_view CalendarSection = "Calendar";
inline constexpr std::string_view AlertsSection = "Alerts";

inline constexpr std::string_view MachineNameKey = "Name";
inline constexpr std::string_view StaleAfterKey = "StaleAfter";
inline constexpr std::string_view KeepDaysKey = "KeepDays";
inline constexpr std::string_view ReasonAfterKey = "ReasonAfter";
inline constexpr std::string_view IdealCycleKey = "IdealCycle";
inline constexpr std::string_view PartsKey = "Parts";
inline constexpr std::string_view DaysOffKey = "Off";
inline constexpr std::string_view HolidaysKey = "Holidays";
inline constexpr std::string_view RearmKey = "Rearm";

inline constexpr int StatusWordBits = 32;

// The values StaleAfter and KeepDays may take.
inline constexpr int MinStaleAfterMs = 1;
inline constexpr int MaxStaleAfterMs = 3'600'000;
inline constexpr int MinKeepDays = 1;
inline constexpr int MaxKeepDays = 36'500;
// The values of the stops', parts' and alerts' keys: seconds, but minutes for Repeat.
inline constexpr int MaxReasonAfterSeconds = 86'400;
inline constexpr std::chrono::milliseconds MaxIdealCycle{86'400'000};
inline constexpr int MaxAlertLastingSeconds = 604'800;
inline constexpr int MinAlertRepeatMinutes = 1;
inline constexpr int MaxAlertRepeatMinutes = 10'080;
inline constexpr int MaxAlertRearmSeconds = 86'400;
// The weekdays as [Calendar] Off spells them, Monday first.
inline constexpr std::array<std::string_view, 7> WeekdayNames = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// The bits that must be set and the bits that must be clear.
struct BitCondition {
    std::uint32_t SetMask = 0;
    std::uint32_t ClearMask = 0;

    bool HoldsFor(std::uint32_t word) const { return (word & SetMask) == SetMask && (word & ClearMask) == 0; }
    // The empty condition; no other holds for every word, as no bit is both set and clear.
    bool AlwaysHolds() const { return SetMask == 0 && ClearMask == 0; }
    bool operator==(const BitCondition&) const = default;
};

struct MachineStateDefinition {
    std::string Name;
    BitCondition Condition;
    StateCategory Category = StateCategory::Off;
    std::uint32_t Colour = 0; // 0xRRGGBB
    bool operator==(const MachineStateDefinition&) const = default;
};

// A shift by its key, in minutes after local midnight; an end not after the start is on the
// next day.
struct ShiftTimes {
    int Number = 0;
    int StartMinute = 0;
    int EndMinute = 0;
    bool CrossesMidnight() const { return EndMinute <= StartMinute; }
    bool operator==(const ShiftTimes&) const = default;
};

// A part is counted when the bit changes so.
enum class BitEdge : std::uint8_t { Falls, Rises };

struct PartCounting {
    int Bit = 0;
    BitEdge Edge = BitEdge::Falls;
    bool operator==(const PartCounting&) const = default;
};

// A reason an operator may give for a stop; a planned one takes the stop out of planned time.
struct StopReason {
    int Number = 0;
    std::string Name;
    bool Planned = false;
    bool operator==(const StopReason&) const = default;
};

// A break, in local minutes as a shift is; every day that is not off has it.
using BreakTimes = ShiftTimes;

struct CivilDate {
    int Year = 1970;
    unsigned Month = 1;
    unsigned Day = 1;
    auto operator<=>(const CivilDate&) const = default;
};

// The days nobody is planned to work: weekdays off (index 0 Monday .. 6 Sunday) and holidays.
struct WorkCalendar {
    std::array<bool, 7> DaysOff{};
    std::vector<CivilDate> Holidays;  // ascending, each once
    bool Empty() const { return Holidays.empty() && DaysOff == std::array<bool, 7>{}; }
    bool operator==(const WorkCalendar&) const = default;
};

// "alarm|60|15": when the category (or, when Subject names no category, the state) has lasted
// Lasting, tell; again every Repeat while it lasts.
struct AlertRule {
    int Number = 0;
    std::string Subject;
    std::optional<StateCategory> Category;  // set when Subject is a category's name
    std::chrono::seconds Lasting{0};
    std::optional<std::chrono::minutes> Repeat;
    bool operator==(const AlertRule&) const = default;
};

inline constexpr std::chrono::seconds DefaultAlertRearm{60};

struct MachineProfile {
    std::string Name;
    std::array<std::string, StatusWordBits> BitNames; // empty: unnamed
    std::vector<MachineStateDefinition> States;       // in key order
    std::vector<ShiftTimes> Shifts;                    // in key order; empty: calendar days
    std::chrono::milliseconds StaleAfter{2000};
    int KeepDays = 400;
    std::chrono::seconds ReasonAfter{0};               // 0: never ask
    std::optional<std::chrono::milliseconds> IdealCycle;
    std::optional<PartCounting> Parts;                 // none: parts are not counted
    std::vector<StopReason> Reasons;                   // in key order
    std::vector<BreakTimes> Breaks;                    // in key order
    WorkCalendar Calendar;
    std::vector<AlertRule> Alerts;                     // in key order
    std::chrono::seconds AlertRearm = DefaultAlertRearm;

    // The bit's name, or "Bit N" when it has none.
    std::string BitName(int bit) const;
    bool operator==(const MachineProfile&) const = default;
};

// Unnamed bits, the one state "Polling", calendar days, the default StaleAfter and KeepDays.
MachineProfile GenericMachineProfile();

// What is wrong with a profile, each with the English text of its message; %1, %2... stand for
// the notice's arguments. The keys name the messages in the language files.
enum class ProfileMistake {
    CannotBeRead, NoEquals, KeyBeforeSection, UnusableLine, ValueTooLong, UnknownSection, UnknownKey,
    KeyGivenTwice, KeyNotANumber, BitNotANumber, BitOutOfRange, NoName, NameBlanksAtEnds, NameHoldsBar,
    NameOfBuiltInState, NameHoldsSeparator, WantedStateFields, UnknownCategory, BadColour,
    BitSetAndClear, NoCatchAll, WantedShiftTimes, BadTime, ShiftsOverlap, NotAPositiveNumber,
    OutOfRange, HoldsLineBreak, TooLongForTheFile, TwoShiftsOfANumber, SectionGivenTwice, NameNotUtf8,
    NotSeconds, WantedPartsBitEdge, WantedReasonFields, ReasonGivenTwice, BreaksOverlap, UnknownWeekday, BadDate,
    WantedAlertFields, UnknownAlertSubject, TwoOfANumber, Count
};

struct ProfileMistakeText {
    ProfileMistake Mistake;
    std::string_view Key;
    std::string_view English;
};

inline constexpr std::array<ProfileMistakeText, static_cast<std::size_t>(ProfileMistake::Count)> ProfileMistakeTexts = {{
    {ProfileMistake::CannotBeRead, "CannotBeRead", "cannot be read"},
    {ProfileMistake::NoEquals, "NoEquals", "no '=' in '%1'"},
    {ProfileMistake::KeyBeforeSection, "KeyBeforeSection", "'%1' comes before any [Section]"},
    {ProfileMistake::UnusableLine, "UnusableLine", "'%1' is neither [Section] nor KEY=VALUE"},
    {ProfileMistake::ValueTooLong, "ValueTooLong", "a value longer than %1 characters"},
    {ProfileMistake::UnknownSection, "UnknownSection", "unknown section"},
    {ProfileMistake::UnknownKey, "UnknownKey", "unknown key"},
    {ProfileMistake::KeyGivenTwice, "KeyGivenTwice", "key given twice"},
    {ProfileMistake::KeyNotANumber, "KeyNotANumber", "key is not a number"},
    {ProfileMistake::BitNotANumber, "BitNotANumber", "bit '%1' is not a number"},
    {ProfileMistake::BitOutOfRange, "BitOutOfRange", "bit %1 out of range 0-31"},
    {ProfileMistake::NoName, "NoName", "no name"},
    {ProfileMistake::NameBlanksAtEnds, "NameBlanksAtEnds", "the name '%1' has blanks at its ends"},
    {ProfileMistake::NameHoldsBar, "NameHoldsBar", "the name '%1' holds '|'"},
    {ProfileMistake::NameOfBuiltInState, "NameOfBuiltInState", "'%1' is the name of a built-in state"},
    {ProfileMistake::NameHoldsSeparator, "NameHoldsSeparator", "the name holds %1, a control character or separator no name may hold"},
    {ProfileMistake::WantedStateFields, "WantedStateFields", "wanted name|condition|category|#RRGGBB"},
    {ProfileMistake::UnknownCategory, "UnknownCategory", "unknown category '%1'"},
    {ProfileMistake::BadColour, "BadColour", "bad colour '%1' (wanted #RRGGBB)"},
    {ProfileMistake::BitSetAndClear, "BitSetAndClear", "condition '%1' wants a bit both set and clear"},
    {ProfileMistake::NoCatchAll, "NoCatchAll", "no state has an empty condition, so some words would have no state"},
    {ProfileMistake::WantedShiftTimes, "WantedShiftTimes", "wanted HH:MM-HH:MM"},
    {ProfileMistake::BadTime, "BadTime", "bad time '%1' (wanted HH:MM)"},
    {ProfileMistake::ShiftsOverlap, "ShiftsOverlap", "shift %1 (%2) overlaps shift %3 (%4)"},
    {ProfileMistake::NotAPositiveNumber, "NotAPositiveNumber", "'%1' is not a positive whole number"},
    {ProfileMistake::OutOfRange, "OutOfRange", "%1 is outside %2-%3"},
    {ProfileMistake::HoldsLineBreak, "HoldsLineBreak", "'%1' holds a line break"},
    {ProfileMistake::TooLongForTheFile, "TooLongForTheFile", "'%1' is longer than the file holds"},
    {ProfileMistake::TwoShiftsOfANumber, "TwoShiftsOfANumber", "two shifts numbered %1"},
    {ProfileMistake::SectionGivenTwice, "SectionGivenTwice", "section given twice"},
    {ProfileMistake::NameNotUtf8, "NameNotUtf8", "the name is not UTF-8 (byte %1), so it is not used; save the file as UTF-8"},
    {ProfileMistake::NotSeconds, "NotSeconds", "'%1' is not a number of seconds (wanted 95 or 95.5)"},
    {ProfileMistake::WantedPartsBitEdge, "WantedPartsBitEdge", "wanted BIT falls or BIT rises"},
    {ProfileMistake::WantedReasonFields, "WantedReasonFields", "wanted name|planned or name|unplanned"},
    {ProfileMistake::ReasonGivenTwice, "ReasonGivenTwice", "the reason '%1' is given twice"},
    {ProfileMistake::BreaksOverlap, "BreaksOverlap", "break %1 (%2) overlaps break %3 (%4)"},
    {ProfileMistake::UnknownWeekday, "UnknownWeekday", "'%1' is no day of the week (wanted Mon Tue Wed Thu Fri Sat Sun)"},
    {ProfileMistake::BadDate, "BadDate", "bad date '%1' (wanted YYYY-MM-DD)"},
    {ProfileMistake::WantedAlertFields, "WantedAlertFields", "wanted subject|seconds or subject|seconds|repeat minutes"},
    {ProfileMistake::UnknownAlertSubject, "UnknownAlertSubject", "'%1' is neither a category nor a state of the profile"},
    {ProfileMistake::TwoOfANumber, "TwoOfANumber", "two lines of [%1] numbered %2"},
}};

constexpr bool MistakeTextsInOrder()
{
    for (std::size_t i = 0; i < ProfileMistakeTexts.size(); ++i)
        if (static_cast<std::size_t>(ProfileMistakeTexts[i].Mistake) != i)
            return false;
    return true;
}
static_assert(MistakeTextsInOrder());

// One mistake with what its message names.
struct ProfileNotice {
    ProfileMistake Mistake = ProfileMistake::CannotBeRead;
    std::vector<std::string> Arguments;

    // The message by patterns, one a mistake in the order of ProfileMistakeTexts (a window's
    // language); English when there are none.
    std::string Text(std::span<const std::string> patterns = {}) const;
    bool operator==(const ProfileNotice&) const = default;
};

// A problem of a file: where it is ("<path>:12: [States] 3") and what.
struct ProfileProblem {
    std::string Where;
    ProfileNotice What;

    std::string Text(std::span<const std::string> patterns = {}) const;
    bool operator==(const ProfileProblem&) const = default;
};

struct MachineProfileReading {
    MachineProfile Profile;
    // "<path>:12: [States] 3: unknown category 'holdd'"; empty when the profile is the file's
    // whole. Names that are not UTF-8 are here too while Loaded holds: the profile without them.
    std::vector<std::string> Problems;
    // The same problems in their parts, for a window that shows them in its own language.
    std::vector<ProfileProblem> Notices;
    // The file's [Machine] Name when that line reads cleanly, whatever the other lines do: the
    // machine a broken profile was meant for.
    std::optional<std::string> NameInFile;
    // Whether Profile is the file's; then Text is the file's text, to be read back later.
    bool Loaded = false;
    std::string Text;
};

// A missing file is no problem, and the generic profile; a file that cannot be read is one.
MachineProfileReading ReadMachineProfile(const std::string& path);
// A profile's text (or a file's bytes, byte-order mark and all) read as the file would be; path
// only names it in the problems.
MachineProfileReading ReadMachineProfileText(std::string_view text, const std::string& path);

// A value of the file that does not parse, or one a profile holds that the file cannot: the
// message says what is wrong ("bad colour 'red' (wanted #RRGGBB)").
class EProfileValue : public std::runtime_error {
public:
    explicit EProfileValue(ProfileNotice notice);
    const ProfileNotice& Notice() const { return notice_; }

private:
    ProfileNotice notice_;
};

// The values of the file's lines, read as the reader reads them (throwing EProfileValue) and
// written so that they read back the same.
std::optional<int> ProfileKeyNumber(std::string_view key); // decimal digits only
BitCondition ParseCondition(std::string_view text);        // "0 !1"
std::string ConditionText(const BitCondition& condition);
MachineStateDefinition ParseStateValue(std::string_view value); // "name|condition|category|#RRGGBB"
// Throws when the name holds a control character, U+2028, U+2029 or U+FEFF; for the machine's,
// the bits' and the states' names.
void CheckProfileName(std::string_view name);
// Throws when the name is empty, has blanks at its ends, holds '|', is a built-in state's
// (in any case) or fails CheckProfileName.
void CheckStateName(std::string_view name);
std::string StateValue(const MachineStateDefinition& state); // checks the name first
ShiftTimes ParseShiftValue(int number, std::string_view value); // "HH:MM-HH:MM"
std::string ShiftValue(const ShiftTimes& shift);

// Whether some state holds for every word, as the file's states must.
bool CoversEveryWord(const std::vector<MachineStateDefinition>& states);

// Every pair of shifts (their indexes, the first lower) that share a minute of the day: a shift
// crossing midnight reaches into the morning, and the day comes round again.
std::vector<std::pair<std::size_t, std::size_t>> OverlappingShifts(const std::vector<ShiftTimes>& shifts);
// "shift 2 (13:00-22:00) overlaps shift 1 (06:00-14:00)"
ProfileNotice ShiftsOverlapNotice(const ShiftTimes& later, const ShiftTimes& earlier);
// "break 2 (10:10-10:20) overlaps break 1 (10:00-10:15)"
ProfileNotice BreaksOverlapNotice(const BreakTimes& later, const BreakTimes& earlier);

// The values of the stops', parts' and alerts' lines, read and written as the ones above.
std::chrono::milliseconds ParseIdealCycle(std::string_view value); // "95", "95.5"; 0.001 to 86400
std::string IdealCycleValue(std::chrono::milliseconds cycle);
PartCounting ParsePartsValue(std::string_view value); // "0 falls", "12 rises"
std::string PartsValue(const PartCounting& parts);
StopReason ParseReasonValue(int number, std::string_view value); // "Setup|planned"
std::string ReasonValue(const StopReason& reason); // checks the name first
// Throws when the name fails CheckStateName but for the built-in states' names.
void CheckReasonName(std::string_view name);
std::array<bool, 7> ParseDaysOff(std::string_view value); // "Sat Sun", any case
std::string DaysOffValue(const std::array<bool, 7>& daysOff);
std::vector<CivilDate> ParseHolidays(std::string_view value); // "2026-12-25 2026-12-24": ascending, each once
std::string HolidaysValue(const std::vector<CivilDate>& holidays);
// "alarm|60|15": the subject is only parsed (a category's name sets Category); whether a state
// of that name exists is CheckAlertSubject's.
AlertRule ParseAlertValue(int number, std::string_view value);
std::string AlertValue(const AlertRule& rule);
// Throws unless the rule's subject is a category, one of the states or a built-in state.
void CheckAlertSubject(const AlertRule& rule, const std::vector<MachineStateDefinition>& states);

// An item of the profile that cannot stand beside the others: a reason named as one before it
// (in any case), a break sharing a minute with one before it, an alert rule watching what the
// profile does not have. Index is the item's in its list: Reasons, Breaks or Alerts, by Section.
struct ItemClash {
    std::string_view Section;
    std::size_t Index = 0;
    ProfileNotice Notice;
};
// Each clash, in the order of the lists; an item that clashes is not one the later ones are
// measured against.
std::vector<ItemClash> ClashesOf(const MachineProfile& profile);
