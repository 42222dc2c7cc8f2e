// The port-settings dialog, through the built library as the program calls it.

#include "LibraryDriver.h"
#include "QtApplicationTest.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>

#include <vector>

namespace {

// Checks the port-settings dialog by calling Show_Form with six values and working the controls
// while the call blocks. Tables of cases feed parameterized tests for leaving with OK, leaving
// without it, editing the spin fields and the captions; the tab order has a test of its own. Each
// test hands ShowForm a lambda that copies what it sees into locals. Apart from ExpectTitleShown,
// the checks wait until ShowForm has returned, when only those locals and the six values are left
// to compare.
constexpr std::int32_t English = 1;

// Every key below is pressed where the focus is; ClickUp clicks the field's upper spin button.
constexpr int ClickUp = -1;

// ---- OK: what goes back -------------------------------------------------------------------

struct ConfirmCase {
    const char* name;
    // The first value belongs to CSpinEditCom and the last to CSpinEdit1; the four between are
    // list indices.
    LineSettingValues handedIn;
    // Texts put into spin fields before OK, as if pasted.
    std::vector<std::pair<const char*, const char*>> pasted;
    bool enterOnList;  // OK pressed with Enter while a closed list has the focus, not clicked
    LineSettingValues expected;
};

// OK brings the first value into 1 to 10000 and the last into 600 to 5000, so 20000 comes back as
// 10000 and 100 as 600. An index a list does not have is not clamped but turns into -1, as 9 does
// for the second value.
const ConfirmCase ConfirmCases[] = {
    {"ValidValuesUnchanged", {3, 6, 3, 1, 0, 3000}, {}, false, {3, 6, 3, 1, 0, 3000}},
    {"LowValuesClamped", {0, 0, 0, 0, 0, 100}, {}, false, {1, 0, 0, 0, 0, 600}},
    {"HighValuesClampedUnknownIndicesUnselected", {20000, 9, 5, 2, 2, 9000}, {}, false, {10000, -1, -1, -1, -1, 5000}},
    {"NegativeIndicesUnselected", {10000, -1, -7, -1, -1, 5000}, {}, false, {10000, -1, -1, -1, -1, 5000}},
    {"SpaceParityKept", {1, 4, 4, 0, 1, 600}, {}, false, {1, 4, 4, 0, 1, 600}},
    {"TextThatIsNoNumberReadsAsMinimum", {77, 4, 2, 0, 1, 4000}, {{"CSpinEditCom", "abc"}, {"CSpinEdit1", "-"}}, false,
     {1, 4, 2, 0, 1, 600}},
    {"EnterOnClosedListPressesOk", {0, 1, 2, 1, 0, 9000}, {}, true, {1, 1, 2, 1, 0, 5000}},
};

class ConfirmTest : public testing::TestWithParam<ConfirmCase> {};

TEST_P(ConfirmTest, WritesTheShownValuesBack)
{
    const ConfirmCase& c = GetParam();
    LibraryFolder folder;
    LineSettingValues values = c.handedIn;
    bool closedByOk = false;

    ShowForm(folder, values, English, [&](QDialog& dialog) {
        // setText bypasses the checks that typing meets, so letters get into the field; a typed A
        // is refused there, as PortLettersRefused shows.
        for (const auto& [field, text] : c.pasted)
            FieldText(dialog, field).setText(QString::fromLatin1(text));
        if (c.enterOnList) {
            Control(dialog, "ComboBoxData").setFocus(Qt::TabFocusReason);
            PressKey(Qt::Key_Return);
        } else {
            Click(dialog, "BitBtn1");
        }
        // Read before the lambda ends, while the dialog still exists. A hidden dialog alone would
        // not do, since Cancel hides it too; the result tells OK apart.
        closedByOk = !dialog.isVisible() && dialog.result() == QDialog::Accepted;
    });

    EXPECT_TRUE(closedByOk);
    EXPECT_EQ(values, c.expected);
}

// Each name becomes the suffix of a test's name, so it must be unique in its table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ConfirmTest, testing::ValuesIn(ConfirmCases),
                         [](const auto& info) { return info.param.name; });

// ---- Leaving without OK: nothing goes back ------------------------------------------------

struct LeaveCase {
    const char* name;
    std::function<void(QDialog&)> leave;
};

// Esc closes the dialog from a list or from the OK button, but not from a spin field:
// IntervalEscStays and PortEscStays below expect it to stay open.
const LeaveCase LeaveCases[] = {
    {"CancelButton", [](QDialog& dialog) { Click(dialog, "BitBtn2"); }},
    {"CloseBox", [](QDialog& dialog) { dialog.close(); }},
    {"EscOnClosedList",
     [](QDialog& dialog) {
         // The edits before this left the focus in CSpinEditCom, where Esc would not close the
         // dialog.
         Control(dialog, "ComboBoxStop").setFocus(Qt::TabFocusReason);
         PressKey(Qt::Key_Escape);
     }},
    {"EscOnOkButton",
     [](QDialog& dialog) {
         Control(dialog, "BitBtn1").setFocus(Qt::TabFocusReason);
         PressKey(Qt::Key_Escape);
     }},
};

class LeaveTest : public testing::TestWithParam<LeaveCase> {};

TEST_P(LeaveTest, KeepsEveryValueEvenOutOfRange)
{
    // Values that OK would change, such as 0 into 1 and 100 into 600, so a write-back on the way
    // out could not go unnoticed.
    const LineSettingValues handedIn = {0, 9, -3, 2, 7, 100};
    LibraryFolder folder;
    LineSettingValues values = handedIn;
    bool closed = false;

    ShowForm(folder, values, English, [&](QDialog& dialog) {
        Retype(dialog, "CSpinEditCom", "42");
        Control<QComboBox>(dialog, "ComboBoxBaud").setCurrentIndex(2);
        GetParam().leave(dialog);
        closed = !dialog.isVisible();
    });

    EXPECT_TRUE(closed);
    EXPECT_EQ(values, handedIn);
}

INSTANTIATE_TEST_SUITE_P(Cases, LeaveTest, testing::ValuesIn(LeaveCases),
                         [](const auto& info) { return info.param.name; });

// ---- Editing the spin fields --------------------------------------------------------------

struct EditCase {
    const char* name;
    const char* field;
    const char* typed;  // typed into the emptied field, key by key
    // Pressed in order after the typing; ClickUp can share the list because the Qt keys used here
    // are positive.
    std::vector<int> keys;
    const char* expectedText;
};

// For CSpinEdit1, Enter first cuts to four digits and then clamps: 12345 ends as 1234, while
// clamping first would give 5000. CSpinEditCom is put right before a key takes effect: 12345678 is
// cut to 1234567 and the 9 then makes 12345679, and 0 becomes 1 so that 5 makes 15. It is clamped
// on leaving, which is how the same long text ends as 10000.
const EditCase EditCases[] = {
    {"IntervalEnterCutsThenClampsHigh", "CSpinEdit1", "70000", {Qt::Key_Return}, "5000"},
    {"IntervalEnterCutsToFourDigits", "CSpinEdit1", "12345", {Qt::Key_Return}, "1234"},
    {"IntervalEnterClampsLow", "CSpinEdit1", "599", {Qt::Key_Enter}, "600"},
    {"IntervalOtherKeysDoNotClamp", "CSpinEdit1", "599", {Qt::Key_Home, Qt::Key_End}, "599"},
    {"IntervalEmptiedAndLeft", "CSpinEdit1", "", {Qt::Key_Tab}, "600"},
    {"IntervalLeftAboveRange", "CSpinEdit1", "9999", {Qt::Key_Tab}, "5000"},
    {"IntervalEscStays", "CSpinEdit1", "700", {Qt::Key_Escape}, "700"},
    {"IntervalUpKey", "CSpinEdit1", "600", {Qt::Key_Up, Qt::Key_Up}, "602"},
    {"IntervalDownKeyStopsAtMinimum", "CSpinEdit1", "601", {Qt::Key_Down, Qt::Key_Down}, "600"},
    {"PortCutToSevenBeforeTheKey", "CSpinEditCom", "12345678", {Qt::Key_9}, "12345679"},
    {"PortLongTextClampedOnLeaving", "CSpinEditCom", "12345678", {Qt::Key_9, Qt::Key_Tab}, "10000"},
    {"PortZeroBecomesOneBeforeTheKey", "CSpinEditCom", "0", {Qt::Key_5}, "15"},
    {"PortZeroLeft", "CSpinEditCom", "0", {Qt::Key_Tab}, "1"},
    {"PortEmptiedAndLeft", "CSpinEditCom", "", {Qt::Key_Tab}, "1"},
    {"PortLettersRefused", "CSpinEditCom", "12", {Qt::Key_A, Qt::Key_Plus, Qt::Key_Space}, "12"},
    {"PortEnterStays", "CSpinEditCom", "42", {Qt::Key_Return}, "42"},
    {"PortEscStays", "CSpinEditCom", "42", {Qt::Key_Escape}, "42"},
    {"PortDownKeyStopsAtOne", "CSpinEditCom", "2", {Qt::Key_Down, Qt::Key_Down}, "1"},
    {"PortSpinButton", "CSpinEditCom", "5", {ClickUp, ClickUp}, "7"},
};

class EditTest : public testing::TestWithParam<EditCase> {};

TEST_P(EditTest, FieldTextAfterKeysAndDialogStillOpen)
{
    const EditCase& c = GetParam();
    LibraryFolder folder;
    LineSettingValues values = {1, 4, 2, 0, 1, 600};
    QString text;
    bool stillOpen = false;

    ShowForm(folder, values, English, [&](QDialog& dialog) {
        // Leaves the focus in the field, with the cursor behind the typed text, so the keys below
        // act there.
        Retype(dialog, c.field, QString::fromLatin1(c.typed));
        for (int key : c.keys) {
            if (key == ClickUp)
                Click(Control(dialog, c.field), "UpButton");
            else
                PressKey(key);
        }
        // Found by name, since a Tab among the keys has moved the focus to another control.
        text = FieldText(dialog, c.field).text();
        stillOpen = dialog.isVisible();
    });

    EXPECT_EQ(text.toStdString(), c.expectedText);
    EXPECT_TRUE(stillOpen);
}

INSTANTIATE_TEST_SUITE_P(Cases, EditTest, testing::ValuesIn(EditCases),
                         [](const auto& info) { return info.param.name; });

// ---- Keyboard order -----------------------------------------------------------------------

TEST(PortDialog, TabGoesThroughTheControlsInOrder)
{
    LibraryFolder folder;
    LineSettingValues values = {1, 4, 2, 0, 1, 600};
    QStringList visited;

    ShowForm(folder, values, English, [&](QDialog& dialog) {
        visited << FocusedControl(dialog);
        // Eight controls take the focus, so the eighth Tab must come back to the first, and the
        // list below has nine names.
        for (int i = 0; i < 8; ++i) {
            PressKey(Qt::Key_Tab);
            visited << FocusedControl(dialog);
        }
    });

    EXPECT_EQ(visited.join(' ').toStdString(),
              "ComboBoxBaud ComboBoxParity ComboBoxData ComboBoxStop CSpinEditCom CSpinEdit1 BitBtn1 BitBtn2 "
              "ComboBoxBaud");
}

// ---- Captions -----------------------------------------------------------------------------

struct CaptionCase {
    const char* name;
    std::int32_t languageIndex;
    const char* englishFile;  // content of Language/English.Ini; nullptr: no such file
    const char* expectedTitle;
    const char* expectedIntervalLabel;
    const char* languageFolderAfterwards;  // the files in it
};

// Section and key are found whatever their case, as [comm] and SLEEPTIME show, and a key counts
// only in its section: Form_Caption under [Time] leaves the title empty. Index 1 leaves an
// English.Ini behind even where none was there, index 5 does not.
const CaptionCase CaptionCases[] = {
    {"FromTheLanguageFile", English, "[comm]\nform_caption=Port settings\nSLEEPTIME=Pause:\n", "Port settings", "Pause:",
     "English.Ini"},
    {"FileWithoutSectionComm", English, "[Time]\nForm_Caption=Timer\n", "", "", "English.Ini"},
    {"MissingFileCreatedEmpty", English, nullptr, "", "", "English.Ini"},
    {"IndexOutOfRangeReadsAndCreatesNothing", 5, nullptr, "", "", ""},
};

class CaptionTest : public testing::TestWithParam<CaptionCase> {};

TEST_P(CaptionTest, TitleAndIntervalLabelFromFileOtherTextsFixed)
{
    const CaptionCase& c = GetParam();
    LibraryFolder folder;
    if (c.englishFile)
        folder.writeFile("Language/English.Ini", c.englishFile);
    LineSettingValues values = {1, 4, 2, 0, 1, 600};
    QString title, intervalLabel;
    QStringList fixedTexts;

    ShowForm(folder, values, c.languageIndex, [&](QDialog& dialog) {
        title = dialog.windowTitle();
        // Has to run here, because it asks for the window handle of the live dialog.
        ExpectTitleShown(dialog);
        intervalLabel = Control<QLabel>(dialog, "LabelSleepTime").text();
        for (const char* name : {"Label1", "Label2", "Label3", "Label4", "Label5"})
            fixedTexts << Control<QLabel>(dialog, name).text();
        for (const char* name : {"BitBtn1", "BitBtn2"})
            fixedTexts << Control<QPushButton>(dialog, name).text();
    });

    EXPECT_EQ(title.toStdString(), c.expectedTitle);
    EXPECT_EQ(intervalLabel.toStdString(), c.expectedIntervalLabel);
    EXPECT_EQ(fixedTexts.join('|').toStdString(), "CommPort:|BaudRate:|ParityCheck:|DataBits:|StopBits:|OK|Cancel");
    // Listed after the call, so a file the library created counts too.
    EXPECT_EQ(QDir(QString::fromStdString(folder.file("Language"))).entryList(QDir::Files).join(' ').toStdString(),
              c.languageFolderAfterwards);
}

INSTANTIATE_TEST_SUITE_P(Cases, CaptionTest, testing::ValuesIn(CaptionCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
