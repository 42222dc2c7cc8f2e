// The language chooser, through the built library as the program calls it.

#include "LibraryDriver.h"
#include "QtApplicationTest.h"

#include <QDir>
#include <QPushButton>
#include <QRadioButton>

#include <vector>

namespace {

// Checks the language chooser by calling Show_Language_Form with an index and operating the dialog
// while the call blocks. One table covers how the dialog is left and which index comes back,
// another the texts and the selected item; single tests cover keys, tab order and texts that must
// not switch. What the lambda sees goes into locals that are compared after the library is freed.
// A position in Items is also the language index of that button.
const char* const Items[] = {"RGLanguageItem0", "RGLanguageItem1", "RGLanguageItem2"};

// ---- What goes back -----------------------------------------------------------------------

struct ChoiceCase {
    const char* name;
    std::int32_t handedIn;
    std::function<void(QDialog&)> operate;  // must close the dialog
    std::int32_t expected;
};

void PressOk(QDialog& dialog)
{
    Click(dialog, "ButtonOK");
}

// OK writes the selected item back, or -1 when none is selected: 7 opens with the last item and
// returns 2, -5 opens with none and returns -1. Cancel and the close box leave the index as it was
// handed in, even 7 or -5.
const ChoiceCase ChoiceCases[] = {
    {"CancelKeepsOutOfRangeIndex", 7, [](QDialog& d) { Click(d, "ButtonCancel"); }, 7},
    {"CloseBoxKeepsIndex", 1, [](QDialog& d) { d.close(); }, 1},
    {"CloseBoxKeepsNegativeIndex", -5, [](QDialog& d) { d.close(); }, -5},
    {"OkKeepsZero", 0, PressOk, 0},
    {"OkKeepsOne", 1, PressOk, 1},
    {"OkKeepsTwo", 2, PressOk, 2},
    {"OkTurnsSevenIntoTwo", 7, PressOk, 2},
    {"OkTurnsMinusFiveIntoNone", -5, PressOk, -1},
    {"OkTurnsMinusOneIntoNone", -1, PressOk, -1},
    {"ChoiceOfEnglish",
     0,
     [](QDialog& d) {
         Click(d, "RGLanguageItem1");
         PressOk(d);
     },
     1},
    {"ChoiceAfterNoneSelected",
     -1,
     [](QDialog& d) {
         Click(d, "RGLanguageItem2");
         PressOk(d);
     },
     2},
    {"ArrowKeyMovesTheSelection",
     0,
     [](QDialog& d) {
         // The arrow keys act on the focused item; two presses go from 0 over 1 to 2.
         Control(d, "RGLanguageItem0").setFocus(Qt::TabFocusReason);
         PressKey(Qt::Key_Down);
         PressKey(Qt::Key_Down);
         PressOk(d);
     },
     2},
    {"EnterPressesFocusedOk",
     2,
     [](QDialog& d) {
         // Picks an item other than the one handed in, so that 0 coming back shows Enter reached
         // OK, while the same pick in the next case must be dropped.
         Click(d, "RGLanguageItem0");
         Control(d, "ButtonOK").setFocus(Qt::TabFocusReason);
         PressKey(Qt::Key_Return);
     },
     0},
    {"EnterPressesFocusedCancel",
     2,
     [](QDialog& d) {
         Click(d, "RGLanguageItem0");
         Control(d, "ButtonCancel").setFocus(Qt::TabFocusReason);
         PressKey(Qt::Key_Enter);
     },
     2},
};

class ChoiceTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoiceTest, HostIndexAfterTheChooserCloses)
{
    const ChoiceCase& c = GetParam();
    LibraryFolder folder;
    folder.copyShippedLanguageFiles();
    bool closed = false;

    const std::int32_t result = ShowLanguageForm(folder, c.handedIn, [&](QDialog& dialog) {
        c.operate(dialog);
        closed = !dialog.isVisible();
    });

    // The index alone cannot show this: where it is kept, a dialog that stayed open would look the
    // same.
    EXPECT_TRUE(closed);
    EXPECT_EQ(result, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChoiceTest, testing::ValuesIn(ChoiceCases),
                         [](const auto& info) { return info.param.name; });

// Neither Enter away from the buttons nor Esc closes the chooser.
TEST(LanguageChooser, EnterOnAnItemAndEscPressNothing)
{
    LibraryFolder folder;
    folder.copyShippedLanguageFiles();
    std::vector<bool> openAfterEachKey;

    const std::int32_t result = ShowLanguageForm(folder, 0, [&](QDialog& dialog) {
        // Selects an item other than the one handed in, so the 0 at the end also shows that none
        // of the keys confirmed the choice.
        Click(dialog, "RGLanguageItem1");
        for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            PressKey(key);
            openAfterEachKey.push_back(dialog.isVisible());
        }
        // Esc is tried on the button as well; in the port-settings dialog the same key on OK
        // closes the dialog.
        Control(dialog, "ButtonOK").setFocus(Qt::TabFocusReason);
        PressKey(Qt::Key_Escape);
        openAfterEachKey.push_back(dialog.isVisible());
        Click(dialog, "ButtonCancel");
    });

    EXPECT_EQ(openAfterEachKey, std::vector<bool>(4, true));
    EXPECT_EQ(result, 0);
}

// The radio group is one stop of the keyboard order, at its selected item.
TEST(LanguageChooser, TabGoesThroughGroupOkCancel)
{
    LibraryFolder folder;
    QStringList visited;

    ShowLanguageForm(folder, 1, [&](QDialog& dialog) {
        visited << FocusedControl(dialog);
        // Three Tabs close the circle, because items 0 and 2 take no stop of their own.
        for (int i = 0; i < 3; ++i) {
            PressKey(Qt::Key_Tab);
            visited << FocusedControl(dialog);
        }
    });

    EXPECT_EQ(visited.join(' ').toStdString(), "RGLanguageItem1 ButtonOK ButtonCancel RGLanguageItem1");
}

// ---- Texts --------------------------------------------------------------------------------

struct TextCase {
    const char* name;
    std::int32_t handedIn;
    bool shippedFiles;
    const char* englishFile;  // content of Language/English.Ini when not shipped; nullptr: none
    const char* expectedTexts;  // title, three items, OK, Cancel, joined by "|"
    std::int32_t expectedSelection;
    const char* languageFolderAfterwards;
};

// Six empty texts joined give five bars. Index 7 selects the last item but reads no texts: the
// selection is clamped, the choice of file is not. A missing file for index 1 is created, for
// index 7 nothing is.
const TextCase TextCases[] = {
    {"ShippedEnglish", 1, true, nullptr, "Language|Simplified Chinese|English|Traditional Chinese|OK|Cancel", 1,
     "Chinese.Ini ChineseF.Ini English.Ini"},
    {"ShippedSimplifiedChinese", 0, true, nullptr, "语言选择|简体中文|英文|繁体中文|确定|取消", 0,
     "Chinese.Ini ChineseF.Ini English.Ini"},
    {"ShippedTraditionalChinese", 2, true, nullptr, "語言選擇|簡體中文|英文|繁體中文|確定|取消", 2,
     "Chinese.Ini ChineseF.Ini English.Ini"},
    {"FileWithoutSectionLanguage", 1, false, "[Comm]\nForm_Caption=Comm\n", "|||||", 1, "English.Ini"},
    {"MissingFileCreatedEmpty", 1, false, nullptr, "|||||", 1, "English.Ini"},
    {"IndexSevenReadsAndCreatesNothing", 7, false, nullptr, "|||||", 2, ""},
};

class TextTest : public testing::TestWithParam<TextCase> {};

TEST_P(TextTest, TextsOfTheLanguageInForceAndItsSelection)
{
    const TextCase& c = GetParam();
    LibraryFolder folder;
    // No case asks for both steps: the shipped files already include an English.Ini.
    if (c.shippedFiles)
        folder.copyShippedLanguageFiles();
    if (c.englishFile)
        folder.writeFile("Language/English.Ini", c.englishFile);
    QStringList texts;
    // Stays -1 when no item is checked.
    std::int32_t selection = -1;

    ShowLanguageForm(folder, c.handedIn, [&](QDialog& dialog) {
        texts << dialog.windowTitle();
        ExpectTitleShown(dialog);
        for (std::int32_t i = 0; i < 3; ++i) {
            auto& item = Control<QRadioButton>(dialog, Items[i]);
            texts << item.text();
            if (item.isChecked())
                selection = i;
        }
        texts << Control<QPushButton>(dialog, "ButtonOK").text() << Control<QPushButton>(dialog, "ButtonCancel").text();
    });

    EXPECT_EQ(texts.join('|').toStdString(), c.expectedTexts);
    EXPECT_EQ(selection, c.expectedSelection);
    EXPECT_EQ(QDir(QString::fromStdString(folder.file("Language"))).entryList(QDir::Files).join(' ').toStdString(),
              c.languageFolderAfterwards);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextTest, testing::ValuesIn(TextCases),
                         [](const auto& info) { return info.param.name; });

// The chooser speaks the language in force, not the one being picked.
TEST(LanguageChooser, TextsStayInTheLanguageItOpenedWith)
{
    LibraryFolder folder;
    folder.copyShippedLanguageFiles();
    QString titleAfterChoice, itemAfterChoice;

    const std::int32_t result = ShowLanguageForm(folder, 0, [&](QDialog& dialog) {
        Click(dialog, "RGLanguageItem1");
        // Read after the pick but before OK, while the dialog is still there to show a wrong
        // switch.
        titleAfterChoice = dialog.windowTitle();
        itemAfterChoice = Control<QRadioButton>(dialog, "RGLanguageItem1").text();
        Click(dialog, "ButtonOK");
    });

    EXPECT_EQ(titleAfterChoice.toStdString(), "语言选择");
    EXPECT_EQ(itemAfterChoice.toStdString(), "英文");
    // The pick still goes back to the caller, although the texts did not change.
    EXPECT_EQ(result, 1);
}

}  // namespace
