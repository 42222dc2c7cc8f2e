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
    // The stops, their reasons, scrap and OEE; the reason prompt and the alerts' notifications.
    ReasonQuestion, ReasonsWaiting, Later, OverviewTab, StopsTab, OeeTab, StartColumn, EndColumn, LengthColumn,
    ReasonColumn, Lasting, HideShorter, MergeCloser, Seconds, GiveReason, NoReason, Planned, Unplanned, Scrap,
    ScrapQuestion, ScrapAdd, ScrapTakeBack, Cancel, Availability, Performance, Quality, Oee, Parts, ScrapCount, PlannedTime,
    RunningTime, LastCycle, AverageCycle, SoFar, ReasonsRanked, StopsList, AlertFired, AlertCleared,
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
    {ReasonQuestion, "ReasonQuestion", "Why did %1 stop at %2?"},
    {ReasonsWaiting, "ReasonsWaiting", "%1 stops wait for a reason"},
    {Later, "Later", "Later (Esc)"},
    {OverviewTab, "OverviewTab", "Overview"},
    {StopsTab, "StopsTab", "Stops"},
    {OeeTab, "OeeTab", "OEE figures"},
    {StartColumn, "StartColumn", "Start"},
    {EndColumn, "EndColumn", "End"},
    {LengthColumn, "LengthColumn", "Length"},
    {ReasonColumn, "ReasonColumn", "Reason"},
    {Lasting, "Lasting", "still stopped"},
    {HideShorter, "HideShorter", "Hide stops shorter than"},
    {MergeCloser, "MergeCloser", "Merge stops closer than"},
    {Seconds, "Seconds", " s"},
    {GiveReason, "GiveReason", "Reason..."},
    {NoReason, "NoReason", "No reason"},
    {Planned, "Planned", "planned"},
    {Unplanned, "Unplanned", "unplanned"},
    {Scrap, "Scrap", "Scrap..."},
    {ScrapQuestion, "ScrapQuestion", "Parts scrapped in %1:"},
    {ScrapAdd, "ScrapAdd", "Add"},
    {ScrapTakeBack, "ScrapTakeBack", "Take back the last %1"},
    {Cancel, "Cancel", "Cancel"},
    {Availability, "Availability", "Availability"},
    {Performance, "Performance", "Performance"},
    {Quality, "Quality", "Quality"},
    {Oee, "Oee", "OEE"},
    {Parts, "Parts", "Parts"},
    {ScrapCount, "ScrapCount", "Scrap"},
    {PlannedTime, "PlannedTime", "Planned time"},
    {RunningTime, "RunningTime", "Running time"},
    {LastCycle, "LastCycle", "Last cycle"},
    {AverageCycle, "AverageCycle", "Average cycle"},
    {SoFar, "SoFar", "so far, up to %1"},
    {ReasonsRanked, "ReasonsRanked", "Reasons by time"},
    {StopsList, "StopsList", "Stops"},
    {AlertFired, "AlertFired", "%1: %2 for %3"},
    {AlertCleared, "AlertCleared", "%1: %2 cleared after %3"},
}};
static_assert(InIndexOrder(Captions));

}  // namespace StateWindowTexts

// programFolder ends with the path separator. The window's captions, indexed by StateWindowTexts::Caption.
std::vector<std::string> StateWindowCaptions(const std::string& programFolder, std::int32_t languageIndex);
