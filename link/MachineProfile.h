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
// "No reply" (default 2000); KeepDays how many days the history keeps state changes (default
// 400). [Bits] names any of bits 0-31; unnamed bits show as "Bit N".
// A state is "name|condition|category|#RRGGBB". States are checked in the order of their keys
// (numbers) and the first whose condition holds is the machine's state. A condition lists bit
// numbers that must be set and "!N" for bits that must be clear, separated by blanks; an empty
// condition always holds. Some state must have an empty condition, so every word has a state.
// The categories are running, hold, idle, setup, alarm, emergency and off. Without [States] the
// machine has the generic state "Polling". Besides the file's states there are two of category
// off: "No link" (the port is not open, or the link was lost) and "No reply" (linked, but no
// reply decoded for longer than StaleAfter). Shift times are local "HH:MM-HH:MM"; a shift may
// cross midnight and belongs to the day it starts; without [Shifts] each calendar day is one
// period. Keys of [Bits], [States] and [Shifts] are decimal numbers.
//
// A file that breaks any of this (a bit out of range, an unknown category, a bad colour or
// time, a condition that does not parse, a key or a section given twice, an unknown section or
// key) gives the generic profile and a list of problems, each naming the file, the line and what
// is wrong.
// A missing file gives the generic profile without problems.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view MachineProfileFileName = "Machine.ini";

inline constexpr std::string_view MachineSection = "Machine";
inline constexpr std::string_view BitsSection = "Bits";
inline constexpr std::string_view StatesSection = "States";
inline constexpr std::string_view ShiftsSection = "Shifts";

inline constexpr std::string_view MachineNameKey = "Name";
inline constexpr std::string_view StaleAfterKey = "StaleAfter";
inline constexpr std::string_view KeepDaysKey = "KeepDays";

inline constexpr int StatusWordBits = 32;

enum class StateCategory : std::uint8_t { Running, Hold, Idle, Setup, Alarm, Emergency, Off };

// The category's name as the file spells it.
std::string_view StateCategoryName(StateCategory category);
std::optional<StateCategory> StateCategoryNamed(std::string_view name);

// The bits that must be set and the bits that must be clear.
struct BitCondition {
    std::uint32_t SetMask = 0;
    std::uint32_t ClearMask = 0;

    bool HoldsFor(std::uint32_t word) const { return (word & SetMask) == SetMask && (word & ClearMask) == 0; }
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

struct MachineProfile {
    std::string Name;
    std::array<std::string, StatusWordBits> BitNames; // empty: unnamed
    std::vector<MachineStateDefinition> States;       // in key order
    std::vector<ShiftTimes> Shifts;                    // in key order; empty: calendar days
    std::chrono::milliseconds StaleAfter{2000};
    int KeepDays = 400;

    // The bit's name, or "Bit N" when it has none.
    std::string BitName(int bit) const;
    bool operator==(const MachineProfile&) const = default;
};

// Unnamed bits, the one state "Polling", calendar days, the default StaleAfter and KeepDays.
MachineProfile GenericMachineProfile();

struct MachineProfileReading {
    MachineProfile Profile;
    // "<path>:12: [States] 3: unknown category 'holdd'"; empty when the profile is the file's.
    std::vector<std::string> Problems;
};

MachineProfileReading ReadMachineProfile(const std::string& path);
// The profile of a file's bytes, its problems naming the file as nameForMessages.
MachineProfileReading ReadMachineProfileText(std::string_view text, const std::string& nameForMessages);

// A value of the file that does not parse, or one a profile holds that the file cannot: the
// message says what is wrong ("bad colour 'red' (wanted #RRGGBB)").
class EProfileValue : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The values of the file's lines, read as the reader reads them (throwing EProfileValue) and
// written so that they read back the same.
std::optional<int> ProfileKeyNumber(std::string_view key); // decimal digits only
BitCondition ParseCondition(std::string_view text);        // "0 !1"
std::string ConditionText(const BitCondition& condition);
MachineStateDefinition ParseStateValue(std::string_view value); // "name|condition|category|#RRGGBB"
// Throws when the name is empty, has blanks at its ends or holds '|'.
void CheckStateName(const std::string& name);
std::string StateValue(const MachineStateDefinition& state); // checks the name first
ShiftTimes ParseShiftValue(int number, std::string_view value); // "HH:MM-HH:MM"
std::string ShiftValue(const ShiftTimes& shift);

// Whether some state holds for every word, as the file's states must.
bool CoversEveryWord(const std::vector<MachineStateDefinition>& states);
