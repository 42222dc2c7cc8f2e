#include "StateWindow.h"
#include "QtApplicationTest.h"

#include "LatheProfile.h"
#include "ShippedLanguages.h"
#include "SmallScreen.h"
#include "TempFolder.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest/QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

using ::testing::HasSubstr;

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t RunningWord = 0x01;
constexpr std::uint32_t IdleWord = 0x00;

class StateWindowTest : public ::testing::Test {
protected:
    void ShowActive()
    {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    QString Text(const char* name) const { return window.findChild<QLabel*>(name)->text(); }
    // As the session reports a Link whose port opened with DSR on.
    void Link()
    {
        tracker.LinkBegun();
        tracker.LineChanged({true, true});
    }
    void Decode(std::uint32_t word)
    {
        tracker.StatusDecoded(word);
        tracker.Ticked();
        window.Refresh();
    }
    // Writes the changes to the history file the window reads, and waits until they are in.
    void Record(const std::vector<StateChange>& changes)
    {
        StateHistory history(historyPath, {});
        for (const auto& change : changes)
            history.Record(change);
        history.Stop();
        ASSERT_EQ(history.Written(), changes.size());
    }
    StateChange Change(std::chrono::system_clock::time_point at, const char* state, StateCategory category) const
    {
        return {tracker.Machine(), UtcMs(at), state, category, 0};
    }

    TempFolder folder;
    const std::string historyPath = folder.file("StateHistory.db");
    MachineStateTracker tracker{"Lathe 3", LatheProfile()};
    StateWindow window{tracker, historyPath};
};

TEST_F(StateWindowTest, ShowsTheCurrentStateInItsColourAndTheLinkHealthLoud)
{
    window.Refresh();
    EXPECT_EQ(Text("StateName"), "No link");
    EXPECT_THAT(Text("LinkHealth").toStdString(), HasSubstr("Not linked yet"));

    Link();
    Decode(RunningWord);
    EXPECT_EQ(Text("StateName"), "Running");
    EXPECT_THAT(window.findChild<QLabel*>("StateName")->styleSheet().toStdString(), HasSubstr("#388e3c"));
    EXPECT_THAT(Text("StateSince").toStdString(), HasSubstr("Since"));
    EXPECT_EQ(Text("LinkHealth"), "");

    // Replies stop: after StaleAfter the state is "No reply", and the window says for how long.
    auto profile = LatheProfile();
    profile.StaleAfter = 20ms;
    tracker.SetProfile(profile);
    std::this_thread::sleep_for(1100ms);
    tracker.Ticked();
    window.Refresh();
    EXPECT_EQ(Text("StateName"), "No reply");
    EXPECT_THAT(Text("LinkHealth").toStdString(), ::testing::MatchesRegex("No reply for [1-9][0-9]* s"));

    // The port is lost: the session tells the failure, then the line gone.
    tracker.LinkFailed("Unable to open com port", "open: failed");
    tracker.LineChanged({false, false});
    window.Refresh();
    EXPECT_EQ(Text("StateName"), "No link");
    EXPECT_THAT(Text("LinkHealth").toStdString(), HasSubstr("No link: Unable to open com port"));
}

// The shift before the current one, from the history: the state in force at its start, a change
// half way; its totals, utilisation and CSV follow.
TEST_F(StateWindowTest, ShowsAPastShiftFromTheHistoryAndExportsIt)
{
    const auto previous = ShiftStep(LatheProfile().Shifts, PeriodAt(LatheProfile().Shifts, std::chrono::system_clock::now()), -1);
    const auto half = previous.Start + (previous.End - previous.Start) / 2;
    Record({Change(previous.Start - 1h, "Running", StateCategory::Running), Change(half, "Idle", StateCategory::Idle)});
    Link();
    Decode(IdleWord);

    ShowActive();
    QTest::keyClick(&window, Qt::Key_Left);
    EXPECT_EQ(window.ShownPeriod(), previous);
    const auto& segments = window.ShownTimeline().Segments;
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0], (StateSegment{UtcMs(previous.Start), UtcMs(half), "Running", StateCategory::Running}));
    EXPECT_EQ(segments[1], (StateSegment{UtcMs(half), UtcMs(previous.End), "Idle", StateCategory::Idle}));
    EXPECT_THAT(Text("UtilisationValue").toStdString(), HasSubstr("50.0 %"));
    const auto* totals = window.findChild<QTableWidget*>("TotalsTable");
    ASSERT_EQ(totals->rowCount(), 2);
    EXPECT_EQ(totals->item(0, 0)->text(), "Running");
    EXPECT_EQ(totals->item(0, 3)->text(), "50.0 %");
    EXPECT_TRUE(window.findChild<QPushButton*>("NextShiftButton")->isEnabled());

    window.ExportCsv(folder.file("shift.csv"));
    const auto csv = folder.readFile("shift.csv");
    EXPECT_THAT(csv, ::testing::StartsWith("state,category,start,end,seconds\nRunning,running,"));
    EXPECT_THAT(csv, ::testing::ContainsRegex("\nIdle,idle,[0-9-]+T[0-9:.]+Z,[0-9-]+T[0-9:.]+Z,[0-9]+\\.000\n$"));

    window.ExportPdf(folder.file("shift.pdf"));
    EXPECT_EQ(folder.readFile("shift.pdf").substr(0, 5), "%PDF-");

    QTest::keyClick(&window, Qt::Key_Home);
    EXPECT_EQ(window.ShownPeriod(), PeriodAt(LatheProfile().Shifts, std::chrono::system_clock::now()));
    EXPECT_FALSE(window.findChild<QPushButton*>("NextShiftButton")->isEnabled()) << "nothing after now";
}

// With the strip in focus the arrows go through its segments, newest first, and the shift stays.
TEST_F(StateWindowTest, TheStripsSegmentsAreReachedFromTheKeyboard)
{
    const auto previous = ShiftStep(LatheProfile().Shifts, PeriodAt(LatheProfile().Shifts, std::chrono::system_clock::now()), -1);
    const auto half = previous.Start + (previous.End - previous.Start) / 2;
    Record({Change(previous.Start - 1h, "Running", StateCategory::Running), Change(half, "Idle", StateCategory::Idle)});
    ShowActive();
    QTest::keyClick(&window, Qt::Key_Left);
    ASSERT_EQ(window.ShownPeriod(), previous);

    auto* strip = window.findChild<QWidget*>("TimelineStrip");
    strip->setFocus();
    EXPECT_THAT(Text("SegmentLabel").toStdString(), ::testing::StartsWith("Idle "));
    QTest::keyClick(strip, Qt::Key_Left);
    EXPECT_THAT(Text("SegmentLabel").toStdString(), ::testing::StartsWith("Running "));
    QTest::keyClick(strip, Qt::Key_Left);
    EXPECT_THAT(Text("SegmentLabel").toStdString(), ::testing::StartsWith("Running ")) << "the first segment is the end";
    QTest::keyClick(strip, Qt::Key_Right);
    EXPECT_THAT(Text("SegmentLabel").toStdString(), ::testing::StartsWith("Idle "));
    EXPECT_EQ(window.ShownPeriod(), previous);
}

TEST_F(StateWindowTest, KeysStepByShiftAndByDay)
{
    const auto& shifts = LatheProfile().Shifts;
    const auto now = PeriodAt(shifts, std::chrono::system_clock::now());
    const struct {
        Qt::Key key;
        ShiftPeriod expected;
    } steps[] = {
        {Qt::Key_Right, now},     // nothing is shown of a shift still to come
        {Qt::Key_PageDown, now},
        {Qt::Key_Left, ShiftStep(shifts, now, -1)},
        {Qt::Key_PageUp, DayStep(shifts, ShiftStep(shifts, now, -1), -1)},
        {Qt::Key_Right, ShiftStep(shifts, DayStep(shifts, ShiftStep(shifts, now, -1), -1), 1)},
        {Qt::Key_PageDown, DayStep(shifts, ShiftStep(shifts, DayStep(shifts, ShiftStep(shifts, now, -1), -1), 1), 1)},
        {Qt::Key_Home, now},
    };
    ShowActive();
    for (const auto& step : steps) {
        QTest::keyClick(&window, step.key);
        EXPECT_EQ(window.ShownPeriod(), step.expected) << step.key;
    }
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(StateWindowTest, FitsASmallScreenInEveryLanguage)
{
    for (const std::int32_t language : {0, 1, 2}) {
        SCOPED_TRACE(language);
        StateWindow opened{tracker, historyPath};
        opened.ApplyLanguage(SOURCE_DATA_FOLDER "/", language);
        ExpectFitsSmallScreenWithEveryButtonInside(opened);
    }
}

TEST_F(StateWindowTest, AHistoryThatCannotBeReadIsToldInTheWindow)
{
    folder.writeFile("StateHistory.db", "not a database at all, but long enough to be read as one's header....");
    window.Refresh();
    EXPECT_THAT(Text("LinkHealth").toStdString(), HasSubstr("Cannot read the state history"));
}

TEST(StateWindowTexts, ShippedInAllThreeLanguages)
{
    TempFolder folder;
    CopyShippedLanguageFiles(folder);
    ExpectTranslatedInEveryLanguage(folder, StateWindowTexts::Section, StateWindowTexts::Captions);
    ExpectTranslatedInEveryLanguage(folder, LanguageKeys::TimeSection, std::array{StateWindowTexts::Menu});
}

}  // namespace
