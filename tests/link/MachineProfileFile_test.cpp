/*
 * Writes machine profiles to an ini file and checks both the text that results and the profile
 * read back from it. Most tests start from a known file or profile, change the profile in memory,
 * write it and compare. The text comparison shows that a write touches only the lines whose values
 * changed, leaving comments, blank lines and spelling alone; the read-back shows that nothing was
 * lost. Further tests cover values the file cannot hold, which must leave it untouched, and the
 * functions that turn single values into text and back.
 */
#include "MachineProfileFile.h"

#include "IniFile.h"
#include "LatheProfile.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The lathe as a person keeps it: comments, blank lines and a line the reader passes over.
const std::string KeptLathe = "; Lathe 3, by the wiring diagram of 2019\n"
                              "[Machine]\n"
                              "Name=Lathe 3\n"
                              "\n"
                              "[Bits]\n"
                              "0=Cycle running\n"
                              "1=Feed hold\n"
                              "5=Alarm\n"
                              "7=Emergency stop\n"
                              "\n"
                              "[States]\n"
                              "; the first that holds wins\n"
                              "1=Emergency stop|7|emergency|#D32F2F\n"
                              "2=Alarm|5|alarm|#F57C00\n"
                              "3=Feed hold|0 1|hold|#FBC02D\n"
                              "4=Running|0 !1|running|#388E3C\n"
                              "5=Idle||idle|#9E9E9E\n"
                              "[Shifts]\n"
                              "1=06:00-14:00\n"
                              "2=14:00-22:00\n"
                              "3=22:00-06:00\n"
                              "; checked by the shift leader\n";

// The text with each of its pieces replaced.
std::string Edited(std::string text, const std::vector<std::pair<std::string, std::string>>& replacements)
{
    // The pieces are replaced in order, each at its first occurrence only, so a piece needs enough
    // of its line to be unique: "5=Alarm" with its line break finds the bit and not a state.
    for (const auto& [from, to] : replacements) {
        const std::size_t at = text.find(from);
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value;
        // the check below then skips the replacement.
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
    }
    return text;
}

// One change to the profile and the text changes it must cause in KeptLathe. An empty FileChanges
// means that the file must stay the same byte for byte.
struct Edit {
    const char* What;
    std::function<void(MachineProfile&)> Change;
    std::vector<std::pair<std::string, std::string>> FileChanges;
};

// KeptLathe has to say exactly what LatheProfile() holds. If the two drift apart, even the
// "nothing" case fails, because the write would bring the file into line with the profile.
TEST(WriteMachineProfile, ChangesOnlyTheLinesOfWhatChangedAndReadsBackTheSame)
{
    // The first mask holds the bits that must be on, the second those that must be off: 0x08 is
    // bit 3, written as "3", and 0x40 in a second mask becomes "!6".
    const MachineStateDefinition setup{"Setup", {0x08, 0}, StateCategory::Setup, 0x1E88E5};
    // States are numbered by their place, so removing the second rewrites all those after it,
    // while bits and shifts have numbers of their own and lose just their line. New lines go after
    // the last line of their section, even after a comment, and new sections go to the end of the
    // file. A section that loses all its entries keeps its heading.
    const Edit edits[] = {
        {"nothing", [](MachineProfile&) {}, {}},
        {"the machine's name", [](MachineProfile& p) { p.Name = "Lathe 4"; }, {{"Name=Lathe 3", "Name=Lathe 4"}}},
        {"no machine name", [](MachineProfile& p) { p.Name.clear(); }, {{"Name=Lathe 3\n", ""}}},
        {"a bit renamed", [](MachineProfile& p) { p.BitNames[1] = "Feed hold in"; }, {{"1=Feed hold\n", "1=Feed hold in\n"}}},
        {"a bit cleared", [](MachineProfile& p) { p.BitNames[5].clear(); }, {{"5=Alarm\n", ""}}},
        {"a bit named", [](MachineProfile& p) { p.BitNames[9] = "Door open"; }, {{"7=Emergency stop\n", "7=Emergency stop\n9=Door open\n"}}},
        {"a state added", [&](MachineProfile& p) { p.States.push_back(setup); },
         {{"5=Idle||idle|#9E9E9E\n", "5=Idle||idle|#9E9E9E\n6=Setup|3|setup|#1E88E5\n"}}},
        {"a state removed", [](MachineProfile& p) { p.States.erase(p.States.begin() + 1); },
         {{"2=Alarm|5|alarm|#F57C00\n3=Feed hold|0 1|hold|#FBC02D\n4=Running|0 !1|running|#388E3C\n5=Idle||idle|#9E9E9E\n",
           "2=Feed hold|0 1|hold|#FBC02D\n3=Running|0 !1|running|#388E3C\n4=Idle||idle|#9E9E9E\n"}}},
        {"a state moved up", [](MachineProfile& p) { std::swap(p.States[2], p.States[3]); },
         {{"3=Feed hold|0 1|hold|#FBC02D\n4=Running|0 !1|running|#388E3C\n", "3=Running|0 !1|running|#388E3C\n4=Feed hold|0 1|hold|#FBC02D\n"}}},
        {"a state's condition, category and colour",
         [](MachineProfile& p) { p.States[2] = {"Feed hold", {0x01, 0x40}, StateCategory::Setup, 0x00ff10}; },
         {{"3=Feed hold|0 1|hold|#FBC02D", "3=Feed hold|0 !6|setup|#00FF10"}}},
        {"a shift changed and one removed", [](MachineProfile& p) { p.Shifts = {p.Shifts[0], {2, 14 * 60, 23 * 60 + 30}}; },
         {{"2=14:00-22:00\n3=22:00-06:00\n", "2=14:00-23:30\n"}}},
        {"a shift added in the night's last hour", [](MachineProfile& p) { p.Shifts[2].EndMinute = 5 * 60; p.Shifts.push_back({4, 5 * 60, 6 * 60}); },
         {{"3=22:00-06:00\n", "3=22:00-05:00\n"}, {"; checked by the shift leader\n", "; checked by the shift leader\n4=05:00-06:00\n"}}},
        {"times away from their defaults", [](MachineProfile& p) { p.StaleAfter = std::chrono::milliseconds(500); p.KeepDays = 30; },
         {{"Name=Lathe 3\n", "Name=Lathe 3\nStaleAfter=500\nKeepDays=30\n"}}},
        {"the stops, parts and alerts", [](MachineProfile& p) { p = WithStopsPartsAndAlerts(p); },
         {{"Name=Lathe 3\n", "Name=Lathe 3\nReasonAfter=120\nIdealCycle=95.05\n"},
          {"; checked by the shift leader\n",
           "; checked by the shift leader\n[Counts]\nParts=3 rises\n[Reasons]\n1=Waiting for material|unplanned\n4=Break|planned\n"
           "[Breaks]\n1=10:00-10:15\n2=23:50-00:10\n[Calendar]\nOff=Mon Sun\nHolidays=2026-12-24 2028-02-29\n"
           "[Alerts]\n1=alarm|60|15\n2=No reply|300\n3=Idle|0\nRearm=0\n"}}},
        {"no shifts, no bits", [](MachineProfile& p) { p.Shifts.clear(); p.BitNames = {}; },
         {{"0=Cycle running\n1=Feed hold\n5=Alarm\n7=Emergency stop\n", ""},
          {"1=06:00-14:00\n2=14:00-22:00\n3=22:00-06:00\n", ""}}},
    };
    for (const Edit& edit : edits) {
        // A new folder for each edit, so every case starts from KeptLathe and not from the result
        // of the case before.
        TempFolder folder;
        folder.writeFile("Machine.ini", KeptLathe);
        MachineProfile profile = LatheProfile();
        edit.Change(profile);
        WriteMachineProfile(folder.file("Machine.ini"), profile);
        EXPECT_EQ(folder.readFile("Machine.ini"), Edited(KeptLathe, edit.FileChanges)) << edit.What;
        const MachineProfileReading reading = ReadMachineProfile(folder.file("Machine.ini"));
        // The problems are checked as well as the profile, so a written line that the reader
        // complains about fails the test by itself.
        EXPECT_EQ(reading.Problems, std::vector<std::string>{}) << edit.What;
        EXPECT_EQ(reading.Profile, profile) << edit.What;
    }
}

// Each of the stops', parts' and alerts' settings changed or taken away reads back as written;
// taken away, its line goes.
TEST(WriteMachineProfile, TheStopsPartsAndAlertsReadBackAsChanged)
{
    const MachineProfile lathe = LatheProfile();
    // Each change is applied to a profile that has all of these settings. In the third, erasing
    // the first reason moves the next one to index 0, so the Planned flag that is cleared belongs
    // to that one. The last puts the plain lathe back and so takes everything away at once.
    const std::function<void(MachineProfile&)> changes[] = {
        [](MachineProfile& p) { p.ReasonAfter = {}; p.IdealCycle.reset(); p.Parts.reset(); },
        [](MachineProfile& p) { p.IdealCycle = std::chrono::milliseconds(1); p.Parts->Edge = BitEdge::Falls; p.Parts->Bit = 31; },
        [](MachineProfile& p) { p.Reasons.erase(p.Reasons.begin()); p.Reasons.push_back({9, "Setup", true}); p.Reasons[0].Planned = false; },
        [](MachineProfile& p) { p.Breaks.pop_back(); p.Breaks[0].EndMinute = 10 * 60 + 20; },
        [](MachineProfile& p) { p.Calendar = {}; },
        [](MachineProfile& p) { p.Calendar.DaysOff = {true, true, true, true, true, true, true}; p.Calendar.Holidays = {{2028, 2, 29}}; },
        [](MachineProfile& p) { p.Alerts[0].Repeat.reset(); p.Alerts[2].Lasting = std::chrono::seconds(7); p.AlertRearm = DefaultAlertRearm; },
        [](MachineProfile& p) { p.Alerts = {{5, "No link", std::nullopt, std::chrono::seconds(1), std::chrono::minutes(1)}}; },
        [&](MachineProfile& p) { p = lathe; },
    };
    for (const auto& change : changes) {
        TempFolder folder;
        MachineProfile profile = WithStopsPartsAndAlerts(lathe);
        // The first write puts all the settings into the file, so the second has lines to change
        // or remove and does not merely create them.
        WriteMachineProfile(folder.file("Machine.ini"), profile);
        change(profile);
        WriteMachineProfile(folder.file("Machine.ini"), profile);
        const MachineProfileReading reading = ReadMachineProfile(folder.file("Machine.ini"));
        EXPECT_EQ(reading.Problems, std::vector<std::string>{});
        EXPECT_EQ(reading.Profile, profile);
    }
    TempFolder folder;
    WriteMachineProfile(folder.file("Machine.ini"), WithStopsPartsAndAlerts(lathe));
    WriteMachineProfile(folder.file("Machine.ini"), lathe);
    // The pieces are chosen so that lines which stay do not contain them: "alarm|60" is part of
    // the alert but not of the alarm state, whose category is followed by its colour.
    for (const char* gone : {"IdealCycle", "Parts", "|planned", "10:00-10:15", "Off", "Holidays", "alarm|60", "No reply|300"})
        EXPECT_EQ(folder.readFile("Machine.ini").find(gone), std::string::npos) << gone;
}

TEST(WriteMachineProfile, KeepsTheFilesSpellingLineBreaksAndValuesThatReadTheSame)
{
    TempFolder folder;
    // Everything here differs from what the writer would produce itself: lower-case headings,
    // blanks around the equals sign and the bars, a bit numbered 01, a colour in lower-case hex
    // and states numbered in tens.
    const std::string file = "[machine]\r\nname = Lathe 3\r\nSTALEAFTER=2000\r\n[bits]\r\n01=Feed hold\r\n"
                             "[States]\r\n10=Busy | 0 | running | #00aa00\r\n20=Rest||idle|#000000\r\n";
    folder.writeFile("Machine.ini", file);
    MachineProfile profile = ReadMachineProfile(folder.file("Machine.ini")).Profile;
    // The profile was just read from this file, so nothing has changed and not one byte may
    // differ.
    WriteMachineProfile(folder.file("Machine.ini"), profile);
    EXPECT_EQ(folder.readFile("Machine.ini"), file);

    profile.BitNames[1] = "Hold";
    profile.States[1].Name = "Idle";
    // The new state gets 21, one above the highest number in use, and not 3, which would place it
    // before the states numbered 10 and 20.
    profile.States.push_back({"Never", {0x02, 0}, StateCategory::Off, 0});
    WriteMachineProfile(folder.file("Machine.ini"), profile);
    EXPECT_EQ(folder.readFile("Machine.ini"), "[machine]\r\nname = Lathe 3\r\nSTALEAFTER=2000\r\n[bits]\r\n01=Hold\r\n"
                                              "[States]\r\n10=Busy | 0 | running | #00aa00\r\n20=Idle||idle|#000000\r\n"
                                              "21=Never|1|off|#000000\r\n");
}

TEST(WriteMachineProfile, CreatesAMissingFileThatReadsBackTheSame)
{
    // No file exists in the new folder, so the write has to create it with all its sections.
    for (const MachineProfile& profile : {GenericMachineProfile(), LatheProfile()}) {
        TempFolder folder;
        WriteMachineProfile(folder.file("Machine.ini"), profile);
        const MachineProfileReading reading = ReadMachineProfile(folder.file("Machine.ini"));
        EXPECT_EQ(reading.Problems, std::vector<std::string>{});
        EXPECT_EQ(reading.Profile, profile);
    }
    TempFolder folder;
    WriteMachineProfile(folder.file("Machine.ini"), GenericMachineProfile());
    // What is empty is not written: this profile has no name, bits or shifts, so only its one
    // state appears. Its condition is empty too, which leaves the two bars side by side.
    EXPECT_EQ(folder.readFile("Machine.ini"), "[States]\n1=Polling||unknown|#78909C\n");
}

TEST(WriteMachineProfile, NamesWithQuotesOrEndBlanksReadBackAsTheyAre)
{
    TempFolder folder;
    MachineProfile profile = LatheProfile();
    // Quotes that belong to the name must not be taken for quotes around the value, and the blanks
    // around " Door " must not be trimmed away.
    profile.Name = "\"Lathe 3\"";
    profile.BitNames[2] = " Door ";
    // With its two quotes this name has 2047 characters and must still be accepted; the test of
    // refused values below goes one further, to 2048.
    profile.BitNames[4] = "'" + std::string(2045, 'x') + "'"; // as long as a value may be, in quotes of its own
    WriteMachineProfile(folder.file("Machine.ini"), profile);
    EXPECT_EQ(ReadMachineProfile(folder.file("Machine.ini")).Profile, profile);
}

TEST(WriteMachineProfile, RefusesWhatTheFileCannotHoldAndLeavesTheFileAsItWas)
{
    // A bar would split the value into too many fields, a line break would start a new line in the
    // file, and two shifts or reasons with one number would need the same key twice. A state's
    // name may not begin with a blank, although a bit's name may.
    const std::function<void(MachineProfile&)> refused[] = {
        [](MachineProfile& p) { p.States[0].Name = "Stop|now"; },
        [](MachineProfile& p) { p.States[0].Name = " Stop"; },
        [](MachineProfile& p) { p.States[0].Name.clear(); },
        [](MachineProfile& p) { p.BitNames[3] = "two\nlines"; },
        [](MachineProfile& p) { p.Name = std::string(3000, 'x'); },
        [](MachineProfile& p) { p.BitNames[4] = " " + std::string(2047, 'x'); },
        [](MachineProfile& p) { p.Shifts.push_back(p.Shifts[0]); },
        [](MachineProfile& p) { p.Reasons = {{1, "Setup", true}, {1, "Tool change", false}}; },
        [](MachineProfile& p) { p.Reasons = {{1, "Set|up", true}}; },
    };
    for (const auto& change : refused) {
        TempFolder folder;
        folder.writeFile("Machine.ini", KeptLathe);
        MachineProfile profile = LatheProfile();
        change(profile);
        EXPECT_THROW(WriteMachineProfile(folder.file("Machine.ini"), profile), EProfileValue);
        // The whole text is compared, so a write that stopped halfway and left some lines changed
        // would also fail.
        EXPECT_EQ(folder.readFile("Machine.ini"), KeptLathe);
    }
    TempFolder folder;
    // A folder in the file's place makes the file itself unusable. That is a different error type
    // from a refused value, so callers can tell the two apart.
    folder.makeFolder("Machine.ini");
    EXPECT_THROW(WriteMachineProfile(folder.file("Machine.ini"), LatheProfile()), EIniFileError);
}

TEST(ProfileValues, ReadBackAsWritten)
{
    for (const MachineStateDefinition& state : LatheProfile().States)
        EXPECT_EQ(ParseStateValue(StateValue(state)), state) << state.Name;
    // 0x80000001 is bits 0 and 31 and 0x02 is bit 1. The bits come out in rising order with the
    // negated one in its place among them, not in two groups.
    EXPECT_EQ(ConditionText({0x80000001, 0x02}), "0 !1 31");
    EXPECT_EQ(ConditionText({}), "");
    // The number is the key of the shift's line and not part of its value, so the parser has to be
    // given it.
    for (const ShiftTimes& shift : LatheProfile().Shifts)
        EXPECT_EQ(ParseShiftValue(shift.Number, ShiftValue(shift)), shift);
    // Milliseconds are written as seconds with no trailing zeros: 95,050 becomes "95.05" and
    // 95,000 just "95". The cases run from one millisecond to a full day.
    const std::pair<int, const char*> cycles[] = {{95'000, "95"}, {95'500, "95.5"}, {95'050, "95.05"}, {1, "0.001"}, {86'400'000, "86400"}};
    for (const auto& [milliseconds, text] : cycles) {
        EXPECT_EQ(IdealCycleValue(std::chrono::milliseconds(milliseconds)), text);
        EXPECT_EQ(ParseIdealCycle(text), std::chrono::milliseconds(milliseconds)) << text;
    }
}

} // namespace
