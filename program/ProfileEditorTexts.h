/*
 * Ties numbers to language-file keys and English fallbacks, so that a text is asked for by its
 * number. Two tables are fixed at compile time: the window's captions, written out here, and the
 * profile's mistakes, derived from the list in MachineProfile.h. The two functions at the end pass
 * each table with its section name to the language reader and return vectors indexed by the same
 * numbers. Order therefore carries the meaning: a number, its table row and its place in the
 * returned vector must agree.
 */
#pragma once
// The captions of the machine profile editor and of its menu item, and the profile's problems it
// shows, from the language files; a file without a key shows its English text.

#include "LanguageText.h"
#include "MachineProfile.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ProfileEditorTexts {

// Section [Time]: the Operate menu's item that opens the editor.
inline constexpr LanguageText Menu = {"MachineProfile", "Machine profile..."};

// Section [ProfileEditor]: the window's captions, each at the place of its Caption.
inline constexpr std::string_view Section = "ProfileEditor";
// The values are positions: FormCaption is 0, MachineName 1, StaleAfter 2, and so on without gaps.
// CaptionCount must stay last, because its value is the number of captions and gives the table
// below its size. A new caption goes before it, with its row at the same place in the table. The
// enum is unscoped, so a caption serves as an index without a cast.
enum Caption {
    FormCaption, MachineName, StaleAfter, KeepDays, Bits, Bit, Now, Name, States, Condition, Category, Colour,
    AddState, RemoveState, MoveUp, MoveDown, PickColour, Shifts, Shift, Times, AddShift, RemoveShift, Preview,
    NoWord, FileProblems, StateProblem, ShiftProblem, NoCatchAll, SaveFailed, OK, Cancel, MachineNameProblem,
    BitProblem, Unreachable, PageStates, PageStops, ReasonAfter, Never, IdealCycle, NoIdealCycle, PartsBit, NoParts,
    Falls, Rises, Reasons, Reason, Planned, AddReason, RemoveReason, Breaks, Break, AddBreak, RemoveBreak, DaysOff,
    Monday, Tuesday, Wednesday, Thursday, Friday, Saturday, Sunday, Holidays, Alerts, Alert, Subject, Lasting, Repeat,
    AddAlert, RemoveAlert, Rearm, ReasonProblem, BreakProblem, AlertProblem, HolidaysProblem, CaptionCount
};

// Each row holds the caption, its key in the language file and the English text. The key is what
// existing language files are searched for, so changing one makes their translation fall back to
// English. The %1 to %4 marks are places for values, and a translation must keep their numbers but
// may reorder them. In Unreachable, the values 3, Idle, 1 and Running give "State 3 (Idle) can
// never be reached: state 1 (Running) before it always holds."
inline constexpr std::array<IndexedText<Caption>, CaptionCount> Captions = {{
    {FormCaption, "Form_Caption", "Machine profile"},
    {MachineName, "MachineName", "Machine name:"},
    {StaleAfter, "StaleAfter", "No reply after (ms):"},
    {KeepDays, "KeepDays", "Keep history (days):"},
    {Bits, "Bits", "Status word bits"},
    {Bit, "Bit", "Bit"},
    {Now, "Now", "Now"},
    {Name, "Name", "Name"},
    {States, "States", "States (the first that holds is the machine's state)"},
    {Condition, "Condition", "Condition"},
    {Category, "Category", "Category"},
    {Colour, "Colour", "Colour"},
    {AddState, "AddState", "Add state"},
    {RemoveState, "RemoveState", "Remove state"},
    {MoveUp, "MoveUp", "Up"},
    {MoveDown, "MoveDown", "Down"},
    {PickColour, "PickColour", "Colour..."},
    {Shifts, "Shifts", "Shifts"},
    {Shift, "Shift", "Shift"},
    {Times, "Times", "From-to (HH:MM-HH:MM)"},
    {AddShift, "AddShift", "Add shift"},
    {RemoveShift, "RemoveShift", "Remove shift"},
    {Preview, "Preview", "The current word %1 gives: %2"},
    {NoWord, "NoWord", "No status word yet: Link, then operate the machine to see its bits."},
    {FileProblems, "FileProblems", "The profile file has problems; fix them in the file, or remove it, before editing here:"},
    {StateProblem, "StateProblem", "State %1: %2"},
    {ShiftProblem, "ShiftProblem", "Shift %1: %2"},
    {NoCatchAll, "NoCatchAll", "Some state must have an empty condition, so that every word has a state."},
    {SaveFailed, "SaveFailed", "The profile could not be saved: %1"},
    {OK, "OK", "OK"},
    {Cancel, "Cancel", "Cancel"},
    {MachineNameProblem, "MachineNameProblem", "Machine name: %1"},
    {BitProblem, "BitProblem", "Bit %1: %2"},
    {Unreachable, "Unreachable", "State %1 (%2) can never be reached: state %3 (%4) before it always holds."},
    {PageStates, "PageStates", "Bits, states and shifts"},
    {PageStops, "PageStops", "Stops, parts and alerts"},
    {ReasonAfter, "ReasonAfter", "Ask why after (s):"},
    {Never, "Never", "never"},
    {IdealCycle, "IdealCycle", "Ideal cycle (s):"},
    {NoIdealCycle, "NoIdealCycle", "none"},
    {PartsBit, "PartsBit", "Count a part on bit:"},
    {NoParts, "NoParts", "none"},
    {Falls, "Falls", "falls"},
    {Rises, "Rises", "rises"},
    {Reasons, "Reasons", "Stop reasons"},
    {Reason, "Reason", "Reason"},
    {Planned, "Planned", "Planned"},
    {AddReason, "AddReason", "Add reason"},
    {RemoveReason, "RemoveReason", "Remove reason"},
    {Breaks, "Breaks", "Breaks (every working day)"},
    {Break, "Break", "Break"},
    {AddBreak, "AddBreak", "Add break"},
    {RemoveBreak, "RemoveBreak", "Remove break"},
    {DaysOff, "DaysOff", "Days off"},
    {Monday, "Monday", "Mon"},
    {Tuesday, "Tuesday", "Tue"},
    {Wednesday, "Wednesday", "Wed"},
    {Thursday, "Thursday", "Thu"},
    {Friday, "Friday", "Fri"},
    {Saturday, "Saturday", "Sat"},
    {Sunday, "Sunday", "Sun"},
    {Holidays, "Holidays", "Holidays:"},
    {Alerts, "Alerts", "Alerts"},
    {Alert, "Alert", "Rule"},
    {Subject, "Subject", "Category or state"},
    {Lasting, "Lasting", "After (s)"},
    {Repeat, "Repeat", "Repeat (min)"},
    {AddAlert, "AddAlert", "Add alert"},
    {RemoveAlert, "RemoveAlert", "Remove alert"},
    {Rearm, "Rearm", "Same episode within (s):"},
    {ReasonProblem, "ReasonProblem", "Reason %1: %2"},
    {BreakProblem, "BreakProblem", "Break %1: %2"},
    {AlertProblem, "AlertProblem", "Alert %1: %2"},
    {HolidaysProblem, "HolidaysProblem", "Holidays: %1"},
}};
// Stops the build when a row is not at the place of its caption. The array type alone catches only
// too many rows: a forgotten last row would be filled with zeros, and two swapped rows would
// compile and show each other's texts.
static_assert(InIndexOrder(Captions));

// Section [ProfileProblems]: what can be wrong with a profile (MachineProfile.h), in the order
// of its mistakes.
inline constexpr std::string_view ProblemsSection = "ProfileProblems";
// Built by a lambda that runs at compile time, so the keys and English texts of the mistakes are
// written once, in MachineProfile.h. The array takes its size from that list, so a mistake added
// there appears here without a change.
inline constexpr auto ProblemTexts = [] {
    std::array<LanguageText, ProfileMistakeTexts.size()> texts;
    // Entry i is copied to place i, which lets a mistake's position in the list also pick its
    // pattern in the vector from ProfileProblemPatterns.
    for (std::size_t i = 0; i < texts.size(); ++i)
        texts[i] = {ProfileMistakeTexts[i].Key, ProfileMistakeTexts[i].English};
    return texts;
}();

}  // namespace ProfileEditorTexts

// programFolder ends with the path separator. The window's captions, indexed by
// ProfileEditorTexts::Caption.
std::vector<std::string> ProfileEditorCaptions(const std::string& programFolder, std::int32_t languageIndex);
// The patterns of the profile's mistakes for ProfileNotice::Text, in the same language.
std::vector<std::string> ProfileProblemPatterns(const std::string& programFolder, std::int32_t languageIndex);
