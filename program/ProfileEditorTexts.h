#pragma once
// The captions of the machine profile editor and of its menu item, from the language files; a
// file without a key shows its English text.

#include "LanguageText.h"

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
enum Caption {
    FormCaption, MachineName, StaleAfter, KeepDays, Bits, Bit, Now, Name, States, Condition, Category, Colour,
    AddState, RemoveState, MoveUp, MoveDown, PickColour, Shifts, Shift, Times, AddShift, RemoveShift, Preview,
    NoWord, FileProblems, StateProblem, ShiftProblem, NoCatchAll, SaveFailed, OK, Cancel, CaptionCount
};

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
}};
static_assert(InIndexOrder(Captions));

}  // namespace ProfileEditorTexts

// programFolder ends with the path separator. The window's captions, indexed by
// ProfileEditorTexts::Caption.
std::vector<std::string> ProfileEditorCaptions(const std::string& programFolder, std::int32_t languageIndex);
