// The machine profile editor over a Machine.ini of the test's own: what it shows, what OK and
// Cancel leave in the file, the preview following the live word, and rows that keep OK off.

#include "ProfileEditor.h"
#include "QtApplicationTest.h"

#include "DialogDriver.h"
#include "IniFile.h"
#include "LatheProfile.h"
#include "ScopedMessagePresenter.h"
#include "ShippedLanguages.h"
#include "TempFolder.h"
#include "WaitFor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

namespace {

// Language index handed to the editor. The tests here also use 0 for Chinese, and loop over 0 to 2
// to cover the three languages.
constexpr std::int32_t English = 1;

// Tests lean on the gaps and the order here. Bits 2, 3, 4 and 6 have no name, so bit 3 is free to
// be named. States are tried from the first down, and the first whose condition holds wins: "0 !1"
// wants bit 0 set and bit 1 clear, while Idle's empty condition holds for every word and so has to
// stand last.
const std::string LatheFile = "; Lathe 3\n"
                              "[Machine]\nName=Lathe 3\n"
                              "[Bits]\n0=Cycle running\n1=Feed hold\n5=Alarm\n7=Emergency stop\n"
                              "[States]\n1=Emergency stop|7|emergency|#D32F2F\n2=Alarm|5|alarm|#F57C00\n"
                              "3=Feed hold|0 1|hold|#FBC02D\n4=Running|0 !1|running|#388E3C\n5=Idle||idle|#9E9E9E\n"
                              "[Shifts]\n1=06:00-14:00\n2=14:00-22:00\n3=22:00-06:00\n";

// The lathe with reasons, breaks and an alert rule.
const std::string LatheStopsFile = LatheFile + "[Reasons]\n1=Setup|planned\n2=Tool change|unplanned\n"
                                               "[Breaks]\n1=10:00-10:15\n2=12:00-12:30\n[Alerts]\n1=alarm|60\n";

// Each test gets its own temporary folder, status word and record of written profiles, so nothing
// carries over from one test to the next. The editor reaches these only through the callbacks that
// Open puts in its link, and these capture the fixture, so an editor must not outlive its test.
class ProfileEditorTest : public ::testing::Test {
protected:
    std::unique_ptr<ProfileEditor> Open(std::int32_t languageIndex = English, std::string inUse = {})
    {
        // The first callback reads the word at the moment it is called, so a test can change the
        // word after opening the editor. The second records each profile handed on, which lets
        // tests tell a successful save from a refused one.
        ProfileEditorLink link{ProfilePath(), [this] { return word; },
                               [this](const MachineProfile& p) { written.push_back(p); }, std::move(inUse)};
        return std::make_unique<ProfileEditor>(folder.path(), languageIndex, std::move(link));
    }
    std::string ProfilePath() const { return folder.file("Config/Machine.ini"); }
    std::string ProfileFile() const { return folder.readFile("Config/Machine.ini"); }
    void WriteProfile(const std::string& text) const { folder.writeFile("Config/Machine.ini", text); }
    // The table owns the item returned, and Qt gives null for a cell that has no item, so callers
    // must name a cell that exists. Don't keep the pointer once its row may have been removed.
    static QTableWidgetItem* Cell(ProfileEditor& editor, const char* table, int row, int column)
    {
        return Control<QTableWidget>(editor, table).item(row, column);
    }
    static bool OkEnabled(ProfileEditor& editor) { return Control<QPushButton>(editor, "ButtonOK").isEnabled(); }

    TempFolder folder;
    // Empty means that no status word has arrived, which the editor shows differently from a word
    // of 0.
    std::optional<std::uint32_t> word;
    std::vector<MachineProfile> written;
    // Must stay declared before the presenter, which is constructed with it: members are built in
    // the order of declaration and destroyed in reverse.
    std::vector<std::string> boxes;
    ScopedMessagePresenter presenter{boxes};
};

TEST_F(ProfileEditorTest, TextsAreShippedInAllThreeLanguagesAndTheEnglishFileSaysWhatTheProgramSays)
{
    // The captions are read from this folder, so the shipped files have to be there before
    // anything is looked up.
    CopyShippedLanguageFiles(folder);
    ExpectTranslatedInEveryLanguage(folder, ProfileEditorTexts::Section, ProfileEditorTexts::Captions);
    ExpectTranslatedInEveryLanguage(folder, LanguageKeys::TimeSection, std::array{ProfileEditorTexts::Menu});
    const auto english = ProfileEditorCaptions(folder.withSeparator(), English);
    // Compares the shipped English file with the English texts built into the program, so a
    // wording changed in only one of the two places fails here.
    for (const auto& caption : ProfileEditorTexts::Captions)
        EXPECT_EQ(english.at(caption.index), caption.english);

    ExpectTranslatedInEveryLanguage(folder, ProfileEditorTexts::ProblemsSection, ProfileEditorTexts::ProblemTexts);
    const auto patterns = ProfileProblemPatterns(folder.withSeparator(), English);
    // Patterns and built-in texts are matched by position, so the two lists have to keep the same
    // order.
    for (std::size_t i = 0; i < ProfileMistakeTexts.size(); ++i)
        EXPECT_EQ(patterns.at(i), ProfileMistakeTexts[i].English);
}

TEST_F(ProfileEditorTest, ProblemsOfTheFileAndOfTheRowsAreShownInTheWindowsLanguage)
{
    CopyShippedLanguageFiles(folder);
    constexpr std::int32_t Chinese = 0;
    WriteProfile("[States]\n1=Hold|0|holdd|#000000\n2=Rest||idle|#000000\n");
    EXPECT_TRUE(Open(Chinese)->Preview().endsWith(QString::fromStdString(ProfilePath()) + ":2: [States] 1: 未知类别“holdd”"));

    WriteProfile(LatheFile);
    auto editor = Open(Chinese);
    Cell(*editor, "StateTable", 1, 3)->setText("orange");
    EXPECT_EQ(editor->Preview(), "状态 2：颜色“orange”无效（应为 #RRGGBB）");

    // Puts the colour right again, so that the overlong name is the only thing left to stop the
    // save.
    Cell(*editor, "StateTable", 1, 3)->setText("#F57C00");
    // One character more than the longest value allowed, the smallest length that has to be
    // refused.
    const QString longName(MaxProfileValueLength + 1, 'a');
    Cell(*editor, "BitTable", 3, 2)->setText(longName);
    editor->accept();
    EXPECT_EQ(Control<QLabel>(*editor, "PreviewLine").text(), "无法保存配置：“" + longName + "”超过文件能容纳的长度");
    EXPECT_EQ(ProfileFile(), LatheFile);
}

TEST_F(ProfileEditorTest, OkWritesAnEditedBitNameAndNothingElseAndHandsTheProfileOn)
{
    WriteProfile(LatheFile);
    auto editor = Open();
    // In the bit table the row is the bit number, counted from 0; column 1 shows the live value
    // and column 2 holds the name.
    EXPECT_EQ(Cell(*editor, "BitTable", 7, 2)->text(), "Emergency stop");
    EXPECT_EQ(Control<QTableWidget>(*editor, "StateTable").rowCount(), 5);
    Cell(*editor, "BitTable", 3, 2)->setText("Coolant");
    ASSERT_TRUE(OkEnabled(*editor));
    editor->accept();

    EXPECT_EQ(editor->result(), QDialog::Accepted);
    std::string expected = LatheFile;
    // A new key goes at the end of its section, not in number order: 3=Coolant lands after
    // 7=Emergency stop, just before "[States]". Comparing the whole text also proves that the
    // comment line and the other sections are left as they were.
    expected.insert(expected.find("[States]"), "3=Coolant\n");
    EXPECT_EQ(ProfileFile(), expected);
    MachineProfile lathe = LatheProfile();
    lathe.BitNames[3] = "Coolant";
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], lathe);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ProfileEditorTest, AnInstalledCopysProfileInUseIsTheUsersOwnFileOnOkWithItsLinesKept)
{
    folder.writeFile("Shipped/Machine.ini", LatheFile);
    // The user's own file does not exist yet, so what the editor shows comes from the shipped one.
    // OK then creates the user's file from the shipped lines, with the edit added, and leaves the
    // shipped file alone.
    auto editor = Open(English, folder.file("Shipped/Machine.ini"));
    EXPECT_EQ(Cell(*editor, "BitTable", 7, 2)->text(), "Emergency stop");
    Cell(*editor, "BitTable", 3, 2)->setText("Coolant");
    editor->accept();

    std::string expected = LatheFile;
    expected.insert(expected.find("[States]"), "3=Coolant\n");
    EXPECT_EQ(ProfileFile(), expected);
    EXPECT_EQ(folder.readFile("Shipped/Machine.ini"), LatheFile);
}

TEST_F(ProfileEditorTest, CancelWritesNothing)
{
    // Opened with no profile file at all: the tables still have rows to edit, and Cancel must not
    // leave a new file behind.
    auto editor = Open();
    Cell(*editor, "BitTable", 3, 2)->setText("Coolant");
    editor->reject();
    EXPECT_FALSE(folder.exists("Config/Machine.ini"));

    WriteProfile(LatheFile);
    editor = Open();
    Cell(*editor, "StateTable", 0, 0)->setText("E-stop");
    editor->reject();
    EXPECT_EQ(ProfileFile(), LatheFile);
    EXPECT_TRUE(written.empty());
}

TEST_F(ProfileEditorTest, PreviewAndLiveBitsFollowTheWord)
{
    WriteProfile(LatheFile);
    auto editor = Open();
    // 0xA3 has bits 0, 1, 5 and 7 set, so the conditions of Emergency stop, Alarm and Feed hold
    // all hold and the first of them wins. 0x01 has bit 0 without bit 1 and gives Running, 0x03
    // has both and gives Feed hold, and 0x00 meets only the empty condition, Idle.
    const struct {
        std::optional<std::uint32_t> word;
        QString preview;
        QString bit0;
    } cases[] = {
        {std::nullopt, "No status word yet: Link, then operate the machine to see its bits.", "-"},
        {0xA3, "The current word 0x000000A3 gives: Emergency stop", "1"},
        {0x01, "The current word 0x00000001 gives: Running", "1"},
        {0x03, "The current word 0x00000003 gives: Feed hold", "1"},
        {0x00, "The current word 0x00000000 gives: Idle", "0"},
    };
    for (const auto& c : cases) {
        word = c.word;
        // Called directly, so the check doesn't depend on when the editor would next look at the
        // word.
        editor->ShowLiveWord();
        EXPECT_EQ(editor->Preview(), c.preview);
        EXPECT_EQ(Control<QLabel>(*editor, "PreviewLine").text(), c.preview);
        EXPECT_EQ(Cell(*editor, "BitTable", 0, 1)->text(), c.bit0);
    }
    // The preview decides by the profile as edited, not as written.
    Cell(*editor, "StateTable", 4, 0)->setText("Waiting");
    // The word is still 0 from the last case, and ShowLiveWord is not called again: editing the
    // cell is enough to bring the preview up to date.
    EXPECT_EQ(editor->Preview(), "The current word 0x00000000 gives: Waiting");
}

TEST_F(ProfileEditorTest, RowsThatDoNotReadKeepOkOffAndSayWhy)
{
    // Rows and columns count from 0, but the messages count states, shifts, reasons, breaks and
    // alerts from 1, so row 2 of the state table is "State 3". Bits are numbered from 0 in both,
    // so row 3 is "Bit 3". Among the overlaps, 22:00-06:30 runs past midnight and 30 minutes into
    // shift 1, and 10:10-10:20 shares five minutes with break 1.
    const struct {
        const char* table;
        int row, column;
        QString text;
        QString problem;
    } cases[] = {
        {"StateTable", 2, 1, "0 x", "State 3: bit 'x' is not a number"},
        {"StateTable", 2, 1, "0 !0", "State 3: condition '0 !0' wants a bit both set and clear"},
        {"StateTable", 0, 0, "", "State 1: no name"},
        {"StateTable", 0, 0, "E|stop", "State 1: the name 'E|stop' holds '|'"},
        {"StateTable", 1, 2, "alarmed", "State 2: unknown category 'alarmed'"},
        {"StateTable", 1, 3, "orange", "State 2: bad colour 'orange' (wanted #RRGGBB)"},
        {"StateTable", 4, 1, "9", "Some state must have an empty condition, so that every word has a state."},
        {"ShiftTable", 0, 1, "06:00", "Shift 1: wanted HH:MM-HH:MM"},
        {"ShiftTable", 2, 1, "22:00-24:00", "Shift 3: bad time '24:00' (wanted HH:MM)"},
        {"StateTable", 0, 0, "no link", "State 1: 'no link' is the name of a built-in state"},
        {"StateTable", 4, 0, "No Record", "State 5: 'No Record' is the name of a built-in state"},
        {"StateTable", 0, 0, QString("E") + QChar(0x2028) + "stop", "State 1: the name holds U+2028, a control character or separator no name may hold"},
        {"BitTable", 3, 2, QString("Cool") + QChar(0xFEFF) + "ant", "Bit 3: the name holds U+FEFF, a control character or separator no name may hold"},
        {"ShiftTable", 2, 1, "22:00-06:30", "Shift 3: shift 3 (22:00-06:30) overlaps shift 1 (06:00-14:00)"},
        {"ShiftTable", 1, 1, "13:00-22:00", "Shift 2: shift 2 (13:00-22:00) overlaps shift 1 (06:00-14:00)"},
        {"ReasonTable", 0, 1, "", "Reason 1: no name"},
        {"ReasonTable", 0, 1, "Set|up", "Reason 1: the name 'Set|up' holds '|'"},
        {"ReasonTable", 1, 1, "SETUP", "Reason 2: the reason 'SETUP' is given twice"},
        {"BreakTable", 0, 1, "10:00", "Break 1: wanted HH:MM-HH:MM"},
        {"BreakTable", 1, 1, "10:10-10:20", "Break 2: break 2 (10:10-10:20) overlaps break 1 (10:00-10:15)"},
        {"AlertTable", 0, 1, "Alarms", "Alert 1: 'Alarms' is neither a category nor a state of the profile"},
        {"AlertTable", 0, 2, "", "Alert 1: '' is not a positive whole number"},
        {"AlertTable", 0, 3, "0", "Alert 1: 0 is outside 1-10080"},
    };
    for (const auto& c : cases) {
        // The file and the editor are made afresh for each case, so one bad cell can't hide or
        // cause the problem of the next.
        WriteProfile(LatheStopsFile);
        auto editor = Open();
        // Shows that the profile is acceptable before the edit, so that OK going off can only be
        // due to the cell changed below.
        ASSERT_TRUE(OkEnabled(*editor)) << editor->Preview().toStdString();
        Cell(*editor, c.table, c.row, c.column)->setText(c.text);
        EXPECT_FALSE(OkEnabled(*editor)) << c.problem.toStdString();
        EXPECT_EQ(editor->Preview(), c.problem);
        // Calls accept() past the disabled button: the dialog has to refuse by itself, staying
        // open and leaving the file as it was.
        editor->accept();
        EXPECT_NE(editor->result(), QDialog::Accepted);
        EXPECT_EQ(ProfileFile(), LatheStopsFile) << c.problem.toStdString();
    }
    EXPECT_TRUE(written.empty());
}

TEST_F(ProfileEditorTest, AMachineNameThatSplitsLogLinesKeepsOkOff)
{
    WriteProfile(LatheFile);
    auto editor = Open();
    // U+2029 is Unicode's paragraph separator. It is built from its code because it would be
    // invisible in the source.
    Control<QLineEdit>(*editor, "MachineNameEdit").setText(QString("Lathe") + QChar(0x2029) + "3");
    EXPECT_FALSE(OkEnabled(*editor));
    EXPECT_EQ(editor->Preview(), "Machine name: the name holds U+2029, a control character or separator no name may hold");
}

TEST_F(ProfileEditorTest, AStateAfterOneThatAlwaysHoldsIsWarnedOfAndMayStillBeSaved)
{
    WriteProfile(LatheFile);
    auto editor = Open();
    Control<QTableWidget>(*editor, "StateTable").selectRow(4); // Idle, the empty condition, above Running
    // The selection has to move with the row for the second click to carry Idle on, from row 4 to
    // 3 and then to 2. The order is then Emergency stop, Alarm, Idle, Feed hold, Running, which
    // leaves the last two behind a condition that always holds.
    Click(*editor, "MoveUpButton");
    Click(*editor, "MoveUpButton");
    const QString hidden = "State 5 (Running) can never be reached: state 3 (Idle) before it always holds.";
    EXPECT_EQ(editor->Preview(), "No status word yet: Link, then operate the machine to see its bits.\n"
                                 "State 4 (Feed hold) can never be reached: state 3 (Idle) before it always holds.\n" + hidden);
    // This word would give Running in the file's order. Idle now comes first, so the preview shows
    // what the warning means.
    word = 0x01;
    editor->ShowLiveWord();
    EXPECT_TRUE(editor->Preview().startsWith("The current word 0x00000001 gives: Idle\n"));
    ASSERT_TRUE(OkEnabled(*editor));
    editor->accept();
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    EXPECT_EQ(ReadMachineProfile(ProfilePath()).Profile.States[2].Name, "Idle");
}

TEST_F(ProfileEditorTest, TheCategoryListOffersEveryCategoryAndTheTimesTheProfilesLimits)
{
    WriteProfile(LatheFile);
    auto editor = Open();
    auto& states = Control<QTableWidget>(*editor, "StateTable");
    const QModelIndex category = states.model()->index(0, 2);
    // Asks the column's delegate for its editor directly, so no window has to be shown or clicked.
    // The pointer is declared after the dialog and so is destroyed before it; Qt then takes the
    // widget off its parent's list, and it is not deleted twice.
    std::unique_ptr<QWidget> list(states.itemDelegateForColumn(2)->createEditor(&states, {}, category));
    auto* box = qobject_cast<QComboBox*>(list.get());
    ASSERT_NE(box, nullptr);
    QStringList offered;
    for (int item = 0; item < box->count(); ++item)
        offered << box->itemText(item);
    EXPECT_EQ(offered.join(' '), "running hold idle setup alarm emergency off unknown");

    const auto& staleAfter = Control<QSpinBox>(*editor, "StaleAfterBox");
    const auto& keepDays = Control<QSpinBox>(*editor, "KeepDaysBox");
    // With the limits set on the boxes themselves, a value outside the range can't be entered, so
    // no problem text is needed for it.
    EXPECT_EQ(std::pair(staleAfter.minimum(), staleAfter.maximum()), std::pair(MinStaleAfterMs, MaxStaleAfterMs));
    EXPECT_EQ(std::pair(keepDays.minimum(), keepDays.maximum()), std::pair(MinKeepDays, MaxKeepDays));
}

TEST_F(ProfileEditorTest, AProfileThatCannotBeSavedIsSaidAndTheEditorStaysOpen)
{
    // A plain file called Config stands where the folder is needed, so Config/Machine.ini can't be
    // created and the save fails.
    folder.writeFile("Config", "a file where the folder should be");
    auto editor = Open();
    editor->accept();
    EXPECT_NE(editor->result(), QDialog::Accepted);
    const std::string message = "The profile could not be saved: Unable to write to " + ProfilePath();
    EXPECT_EQ(boxes, std::vector<std::string>{message + "."}) << "the error box ends the sentence";
    // After a failed save the two differ: Preview() still gives the text worked out from the word
    // and the rows, while the label shows why the save failed.
    EXPECT_EQ(editor->Preview().toStdString(), "No status word yet: Link, then operate the machine to see its bits.");
    EXPECT_EQ(Control<QLabel>(*editor, "PreviewLine").text().toStdString(), message);
    EXPECT_TRUE(written.empty());
}

TEST_F(ProfileEditorTest, AFileWithProblemsIsShownWithThemAndNeverWritten)
{
    const std::string bad = "[States]\n1=Hold|0|holdd|#000000\n2=Rest||idle|#000000\n";
    WriteProfile(bad);
    auto editor = Open();
    EXPECT_FALSE(OkEnabled(*editor));
    EXPECT_EQ(editor->Preview(), "The profile file has problems; fix them in the file, or remove it, before editing here:\n" +
                                     QString::fromStdString(ProfilePath()) + ":2: [States] 1: unknown category 'holdd'");
    // As the file could not be read in full, writing would replace lines the editor did not
    // understand. accept() therefore has to leave it alone even when called past the disabled
    // button.
    editor->accept();
    EXPECT_EQ(ProfileFile(), bad);
}

TEST_F(ProfileEditorTest, StatesAreAddedRemovedAndMovedInOrderAndShiftsAddedAndRemoved)
{
    WriteProfile(LatheFile);
    auto editor = Open();
    QTableWidget& states = Control<QTableWidget>(*editor, "StateTable");
    QTableWidget& shifts = Control<QTableWidget>(*editor, "ShiftTable");
    // Running goes from row 3 to row 2, above Feed hold. Once Alarm is removed the order is
    // Emergency stop, Running, Feed hold, Idle.
    states.selectRow(3); // Running above Feed hold
    Click(*editor, "MoveUpButton");
    states.selectRow(1); // Alarm away
    Click(*editor, "RemoveStateButton");
    Click(*editor, "AddStateButton");
    EXPECT_FALSE(OkEnabled(*editor)) << "a new state has no name yet";
    // A new state is appended below Idle, where it could never be reached, so it is moved up one
    // row before saving.
    const int added = states.rowCount() - 1;
    states.item(added, 0)->setText("Setup");
    states.item(added, 1)->setText("3");
    states.item(added, 2)->setText("setup");
    states.selectRow(added);
    Click(*editor, "MoveUpButton");
    shifts.selectRow(2);
    Click(*editor, "RemoveShiftButton");
    Click(*editor, "AddShiftButton");
    shifts.item(shifts.rowCount() - 1, 1)->setText("22:00-23:00");
    ASSERT_TRUE(OkEnabled(*editor)) << editor->Preview().toStdString();
    editor->accept();

    MachineProfile expected = LatheProfile();
    const auto& lathe = LatheProfile().States;
    // The condition is a pair of masks, the bits that must be set and those that must be clear:
    // "3" gives 1 << 3 = 0x08 and 0. The colour was never typed, so 0x9E9E9E is the one a new row
    // starts with.
    expected.States = {lathe[0], lathe[3], lathe[2], {"Setup", {0x08, 0}, StateCategory::Setup, 0x9E9E9E}, lathe[4]};
    // The added shift takes the number 3 that the removed one left free. Times are minutes from
    // midnight, so 22:00 is 22 * 60 = 1320.
    expected.Shifts = {expected.Shifts[0], expected.Shifts[1], {3, 22 * 60, 23 * 60}};
    const MachineProfileReading reading = ReadMachineProfile(ProfilePath());
    EXPECT_EQ(reading.Problems, std::vector<std::string>{});
    EXPECT_EQ(reading.Profile, expected);
}

TEST_F(ProfileEditorTest, TheStopsPartsAndAlertsAreEditedSavedAndReadBack)
{
    WriteProfile(LatheFile);
    auto editor = Open();
    Control<QSpinBox>(*editor, "ReasonAfterBox").setValue(120);
    Control<QDoubleSpinBox>(*editor, "IdealCycleBox").setValue(95.5);
    // Entry 0 stands for no bit, so bit n is entry n + 1, and bit 4 is entry 5.
    Control<QComboBox>(*editor, "PartsBitBox").setCurrentIndex(1 + 4);
    Control<QComboBox>(*editor, "PartsEdgeBox").setCurrentIndex(1);
    Click(*editor, "AddReasonButton");
    Cell(*editor, "ReasonTable", 0, 1)->setText("Setup");
    Cell(*editor, "ReasonTable", 0, 2)->setCheckState(Qt::Checked);
    Click(*editor, "AddReasonButton");
    EXPECT_EQ(editor->Preview(), "Reason 2: no name") << "a new reason has no name yet";
    Cell(*editor, "ReasonTable", 1, 1)->setText("Tool change");
    Click(*editor, "AddBreakButton");
    Cell(*editor, "BreakTable", 0, 1)->setText("12:00-12:30");
    Control<QCheckBox>(*editor, "DayOffSun").setChecked(true);
    // Given out of order on purpose: the dates are expected back sorted, both in the profile and
    // in the box when it is opened again.
    Control<QLineEdit>(*editor, "HolidaysEdit").setText("2026-12-25 2026-12-24");
    Click(*editor, "AddAlertButton");
    // Only the last column is filled in, so the category "alarm" and the 60 seconds expected below
    // are what a new alert row starts with.
    Cell(*editor, "AlertTable", 0, 3)->setText("15");
    Click(*editor, "AddAlertButton");
    Cell(*editor, "AlertTable", 1, 1)->setText("Feed hold");
    Cell(*editor, "AlertTable", 1, 2)->setText("300");
    Control<QSpinBox>(*editor, "RearmBox").setValue(90);
    ASSERT_TRUE(OkEnabled(*editor)) << editor->Preview().toStdString();
    editor->accept();

    MachineProfile expected = LatheProfile();
    expected.ReasonAfter = std::chrono::seconds(120);
    // The box takes seconds with a fraction and the profile keeps milliseconds, so 95.5 becomes
    // 95500.
    expected.IdealCycle = std::chrono::milliseconds(95'500);
    expected.Parts = PartCounting{4, BitEdge::Rises};
    expected.Reasons = {{1, "Setup", true}, {2, "Tool change", false}};
    expected.Breaks = {{1, 12 * 60, 12 * 60 + 30}};
    // The week starts on Monday, so Sunday is index 6.
    expected.Calendar.DaysOff[6] = true;
    expected.Calendar.Holidays = {{2026, 12, 24}, {2026, 12, 25}};
    // "alarm" names a category, so the rule carries it; "Feed hold" is the name of a state, so the
    // category stays empty. The last column left blank gives no value, not zero.
    expected.Alerts = {{1, "alarm", StateCategory::Alarm, std::chrono::seconds(60), std::chrono::minutes(15)},
                       {2, "Feed hold", std::nullopt, std::chrono::seconds(300), std::nullopt}};
    expected.AlertRearm = std::chrono::seconds(90);
    const MachineProfileReading reading = ReadMachineProfile(ProfilePath());
    EXPECT_EQ(reading.Problems, std::vector<std::string>{});
    EXPECT_EQ(reading.Profile, expected);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], expected);

    // Shown again as saved; taken away again, the lines go.
    editor = Open();
    EXPECT_EQ(Control<QComboBox>(*editor, "PartsBitBox").currentText(), "4");
    EXPECT_EQ(Cell(*editor, "ReasonTable", 0, 2)->checkState(), Qt::Checked);
    EXPECT_EQ(Control<QLineEdit>(*editor, "HolidaysEdit").text(), "2026-12-24 2026-12-25");
    EXPECT_EQ(Control<QDoubleSpinBox>(*editor, "IdealCycleBox").value(), 95.5);
    Control<QComboBox>(*editor, "PartsBitBox").setCurrentIndex(0);
    Control<QDoubleSpinBox>(*editor, "IdealCycleBox").setValue(0);
    // Reasons and alerts are listed twice because each had two rows: removing row 0 moves the
    // other up into its place.
    const std::pair<const char*, const char*> removals[] = {{"ReasonTable", "RemoveReasonButton"}, {"ReasonTable", "RemoveReasonButton"},
                                                            {"BreakTable", "RemoveBreakButton"}, {"AlertTable", "RemoveAlertButton"},
                                                            {"AlertTable", "RemoveAlertButton"}};
    for (const auto& [table, button] : removals) {
        Control<QTableWidget>(*editor, table).selectRow(0);
        Click(*editor, button);
    }
    Control<QLineEdit>(*editor, "HolidaysEdit").clear();
    editor->accept();
    // Searches for "alarm|60" and not just "alarm", which would still be found as the category of
    // state 2.
    for (const char* gone : {"IdealCycle", "Parts", "Setup", "12:00-12:30", "Holidays", "alarm|60"})
        EXPECT_EQ(ProfileFile().find(gone), std::string::npos) << gone;
}

TEST_F(ProfileEditorTest, BadHolidaysAndAnAlertOnARenamedStateKeepOkOff)
{
    WriteProfile(LatheStopsFile);
    auto editor = Open();
    Control<QLineEdit>(*editor, "HolidaysEdit").setText("2026-12-24 2026-13-01");
    EXPECT_EQ(editor->Preview(), "Holidays: bad date '2026-13-01' (wanted YYYY-MM-DD)");
    EXPECT_FALSE(OkEnabled(*editor));
    // A state an alert watches renamed leaves the rule watching nothing.
    Control<QLineEdit>(*editor, "HolidaysEdit").clear();
    // The alert now watches a state by name, which is accepted as long as that state exists. The
    // rename below breaks the link from the other table, so an edit to the states has to check the
    // alerts again.
    Control<QTableWidget>(*editor, "AlertTable").item(0, 1)->setText("Idle");
    ASSERT_TRUE(OkEnabled(*editor));
    Cell(*editor, "StateTable", 4, 0)->setText("Waiting");
    EXPECT_EQ(editor->Preview(), "Alert 1: 'Idle' is neither a category nor a state of the profile");
}

// The control that has the focus, by the name the editor gave it (a spin box's own line edit
// goes by its box's name).
QString FocusName()
{
    // Null when no window of the program is active, so callers must first wait for the editor's
    // window to become active.
    QWidget* focus = QApplication::focusWidget();
    return focus->objectName().startsWith("qt_") ? focus->parentWidget()->objectName() : focus->objectName();
}

// The controls Tab visits from the one named, by the names FocusName gives them.
std::string TabsFrom(ProfileEditor& editor, const char* start, int tabs)
{
    Control(editor, start).setFocus(Qt::TabFocusReason);
    QStringList visited;
    for (int i = 0; i < tabs; ++i) {
        // The key goes to whatever has the focus now, as each Tab moves it on. Sending every key
        // to the first control would not follow the chain.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << FocusName();
    }
    return visited.join(" ").toStdString();
}

TEST_F(ProfileEditorTest, EveryControlIsReachedAndABitNamedFromTheKeyboard)
{
    WriteProfile(LatheFile);
    auto editor = Open();
    editor->show();
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    // Sixteen Tabs end on the control they began from, so the list is the full circle. Each table
    // takes a single Tab, which shows that Tab leaves a table and does not walk through its cells.
    EXPECT_EQ(TabsFrom(*editor, "MachineNameEdit", 16), "StaleAfterBox KeepDaysBox BitTable StateTable AddStateButton RemoveStateButton "
                                                        "MoveUpButton MoveDownButton PickColourButton ShiftTable AddShiftButton "
                                                        "RemoveShiftButton ButtonOK ButtonCancel Pages MachineNameEdit");

    auto& bits = Control<QTableWidget>(*editor, "BitTable");
    bits.setFocus(Qt::TabFocusReason);
    bits.setCurrentCell(3, 2);
    // F2 opens an edit line inside the cell and gives it the focus, so the keys after it go to the
    // focus widget and not to the table.
    QTest::keyClick(&bits, Qt::Key_F2);
    QTest::keyClicks(QApplication::focusWidget(), "Coolant");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The editor hands its text to the table a moment later.
    EXPECT_TRUE(WaitFor([&] { return bits.item(3, 2)->text() == "Coolant"; }));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::AltModifier);
    EXPECT_TRUE(WaitFor([&] { return Control<QTableWidget>(*editor, "StateTable").rowCount() == 6; })) << "Alt+A adds a state";
    EXPECT_EQ(Control(*editor, "ButtonOK").property("text").toString(), "&OK");
}

TEST_F(ProfileEditorTest, TheStopsPageIsReachedAndAReasonGivenFromTheKeyboard)
{
    WriteProfile(LatheFile);
    auto editor = Open();
    editor->show();
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    Control(*editor, "MachineNameEdit").setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(Control<QTabWidget>(*editor, "Pages").currentIndex(), 1);
    // The edge is off while no bit counts parts.
    EXPECT_EQ(TabsFrom(*editor, "ReasonAfterBox", 24), "IdealCycleBox PartsBitBox ReasonTable AddReasonButton RemoveReasonButton "
                                                       "BreakTable AddBreakButton RemoveBreakButton AlertTable RearmBox AddAlertButton "
                                                       "RemoveAlertButton DayOffMon DayOffTue DayOffWed DayOffThu DayOffFri DayOffSat "
                                                       "DayOffSun HolidaysEdit ButtonOK ButtonCancel Pages ReasonAfterBox");

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::AltModifier);
    auto& reasons = Control<QTableWidget>(*editor, "ReasonTable");
    EXPECT_TRUE(WaitFor([&] { return reasons.rowCount() == 1; })) << "Alt+N adds a reason";
    reasons.setFocus(Qt::TabFocusReason);
    reasons.setCurrentCell(0, 1);
    QTest::keyClick(&reasons, Qt::Key_F2);
    QTest::keyClicks(QApplication::focusWidget(), "Setup");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(WaitFor([&] { return reasons.item(0, 1)->text() == "Setup"; }));
    reasons.setCurrentCell(0, 2);
    QTest::keyClick(&reasons, Qt::Key_Space);
    EXPECT_EQ(reasons.item(0, 2)->checkState(), Qt::Checked);
    editor->accept();
    // The extra parentheses are needed: without them the preprocessor would take the commas inside
    // the braces as separating arguments of the macro.
    EXPECT_EQ(ReadMachineProfile(ProfilePath()).Profile.Reasons, (std::vector<StopReason>{{1, "Setup", true}}));
}

TEST_F(ProfileEditorTest, FitsA1024By600ScreenInEveryLanguage)
{
    CopyShippedLanguageFiles(folder);
    for (std::int32_t languageIndex = 0; languageIndex < 3; ++languageIndex) {
        // Captions differ in length between languages, so a layout that fits in one may not fit in
        // another.
        auto editor = Open(languageIndex);
        // The minimum size is what the contents need, and the window's width and height are what
        // it opens with. Both are checked, since a dialog could be able to shrink enough and still
        // open too large. The limit of 560 leaves 40 of the screen's 600 pixels of height free.
        const QSize needed = editor->minimumSizeHint();
        EXPECT_LE(needed.width(), 1024) << languageIndex;
        EXPECT_LE(needed.height(), 560) << languageIndex;
        EXPECT_LE(editor->width(), 1024);
        EXPECT_LE(editor->height(), 560);
    }
}

}  // namespace
