#pragma once
// The captions of the machine state window and of its menu item, from the language files. A file
// without a key shows its English text. "%1" stands for a number the window puts in.

#include "LanguageKeys.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace StateWindowTexts {

// Section [Time]: the Operate menu's item that opens the window.
inline constexpr LanguageText Menu = {"State", "Machine state"};
// Section [Time]: the notice's button that moves a damaged history aside and starts a new one.
inline constexpr LanguageText NewHistory = {"NewHistory", "Start a new history"};

// Section [StateWindow]: the window's captions, each at the place of its Caption.
inline constexpr std::string_view Section = "StateWindow";
enum Caption {
    FormCaption, Since, HeldFor, NoReplyFor, NoLink, NotLinked, Shift, WholeDay, PreviousDay, PreviousShift,
    NextShift, NextDay, Now, Totals, StateColumn, CategoryColumn, TimeColumn, ShareColumn, Utilisation, Week,
    Export, Report, Close, Machine, Period, LocalTimes, NoReply, NoRecord, DsrOff, NoProfile, WeekUpTo,
    // The categories as the window and the report show them, in the order of StateCategory.
    CategoryRunning, CategoryHold, CategoryIdle, CategorySetup, CategoryAlarm, CategoryEmergency, CategoryOff, CategoryUnknown,
    CaptionCount
};

inline constexpr std::array<IndexedText<Caption>, CaptionCount> Captions = {{
    {FormCaption, LanguageKeys::Key::FormCaption, "Machine state"},
    {Since, "Since", "Since"},
    {HeldFor, "HeldFor", "for"},
    {NoReplyFor, "NoReplyFor", "No reply for %1 s"},
    {NoLink, "NoLink", "No link"},
    {NotLinked, "NotLinked", "Not linked yet: press Link to CNC"},
    {Shift, "Shift", "Shift %1"},
    {WholeDay, "WholeDay", "Whole day"},
    {PreviousDay, "PreviousDay", "Previous day"},
    {PreviousShift, "PreviousShift", "Previous shift"},
    {NextShift, "NextShift", "Next shift"},
    {NextDay, "NextDay", "Next day"},
    {Now, "Now", "Now"},
    {Totals, "Totals", "Time in each state"},
    {StateColumn, "StateColumn", "State"},
    {CategoryColumn, "CategoryColumn", "Category"},
    {TimeColumn, "TimeColumn", "Time"},
    {ShareColumn, "ShareColumn", "Share"},
    {Utilisation, "Utilisation", "Utilisation"},
    {Week, "Week", "Utilisation per shift, last 7 days"},
    {Export, "Export", "Export CSV..."},
    {Report, "Report", "PDF report..."},
    {Close, "Close", "Close"},
    {Machine, "Machine", "Machine"},
    {Period, "Period", "Period"},
    {LocalTimes, "LocalTimes", "local time"},
    {NoReply, "NoReply", "No reply"},
    {NoRecord, "NoRecord", "No record"},
    {DsrOff, "DsrOff", "the controller's DSR line is off"},
    {NoProfile, "NoProfile", "no machine profile"},
    {WeekUpTo, "WeekUpTo", "Utilisation per shift, the 7 days up to %1"},
    {CategoryRunning, "CategoryRunning", "running"},
    {CategoryHold, "CategoryHold", "hold"},
    {CategoryIdle, "CategoryIdle", "idle"},
    {CategorySetup, "CategorySetup", "setup"},
    {CategoryAlarm, "CategoryAlarm", "alarm"},
    {CategoryEmergency, "CategoryEmergency", "emergency"},
    {CategoryOff, "CategoryOff", "off"},
    {CategoryUnknown, "CategoryUnknown", "unknown"},
}};
static_assert(InIndexOrder(Captions));

}  // namespace StateWindowTexts

// programFolder ends with the path separator. The window's captions, indexed by StateWindowTexts::Caption.
std::vector<std::string> StateWindowCaptions(const std::string& programFolder, std::int32_t languageIndex);
