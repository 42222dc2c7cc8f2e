#include "StateWindow.h"
#include "ReasonGiving.h"
#include "StateExport.h"
#include "QtApplicationTest.h"

#include "LatheProfile.h"
#include "ShippedLanguages.h"
#include "SmallScreen.h"
#include "TempFolder.h"
#include "WaitFor.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QTabWidget>
#include <QRegularExpression>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QtTest/QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

using ::testing::HasSubstr;

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t RunningWord = 0x01;
constexpr std::uint32_t IdleWord = 0x00;

// The lathe with reasons to give its stops and an ideal cycle of a minute.
MachineProfile LatheWithReasons()
{
    MachineProfile profile = LatheProfile();
    profile.Reasons = {{1, "Waiting for material", false}, {2, "Tool change", false}, {3, "Setup", true}};
    profile.IdealCycle = std::chrono::minutes(1);
    return profile;
}

// A window on the clocks alone: no line facts, nothing to write reasons to.
StateWindowFacts ClockFacts(StateClocks clocks)
{
    StateWindowFacts facts;
    facts.Clocks = std::move(clocks);
    return facts;
}

// Both clocks set by hand, shared by the tracker and the window.
struct HandClocks {
    std::chrono::system_clock::time_point wall = std::chrono::system_clock::now();
    std::chrono::steady_clock::time_point steady = std::chrono::steady_clock::now();
    void Advance(std::chrono::milliseconds time)
    {
        wall += time;
        steady += time;
    }
    StateClocks Clocks()
    {
        return {[this] { return wall; }, [this] { return steady; }};
    }
};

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
        return {tracker.Machine(), UtcMs(at), state, category, 0, StateColour(tracker.Profile(), state)};
    }

    ShiftPeriod CurrentPeriod() const { return PeriodAt(LatheProfile().Shifts, clocks.wall); }
    ShiftPeriod PreviousPeriod() const { return ShiftStep(LatheProfile().Shifts, CurrentPeriod(), -1); }
    QWidget* Child(const char* name) const { return window.findChild<QWidget*>(name); }
    static std::chrono::system_clock::time_point Half(const ShiftPeriod& period) { return period.Start + (period.End - period.Start) / 2; }
    // The shift before the current one, running from before it and idle from half way, shown.
    ShiftPeriod ShowHalfRunningPreviousShift()
    {
        const auto previous = PreviousPeriod();
        Record({Change(previous.Start - 1h, "Running", StateCategory::Running), Change(Half(previous), "Idle", StateCategory::Idle)});
        ShowActive();
        QTest::keyClick(&window, Qt::Key_Left);
        return previous;
    }

    // The writer of what the window gives, opened at the first.
    StateHistory& Writer()
    {
        if (!writer)
            writer = std::make_unique<StateHistory>(historyPath, StateHistoryOptions{});
        return *writer;
    }
    QTableWidget* Stops() const { return window.findChild<QTableWidget*>("StopsTable"); }
    // Reads the history again until the listed stop's reason is text: the writer writes on its
    // own thread.
    bool ReasonShows(int row, const QString& text)
    {
        return WaitFor([&] {
            window.Refresh();
            return Stops()->rowCount() > row && Stops()->item(row, 4)->text() == text;
        });
    }
    // Picks the reason menu's item of the selected stop, as a click on it would.
    void ChooseFromReasonMenu(const QString& start)
    {
        // The menus closed before are gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window.PickReason();
        auto* menu = window.findChild<QMenu*>("ReasonMenu");
        ASSERT_NE(menu, nullptr);
        ASSERT_FALSE(menu->isModal());
        for (auto* action : menu->actions())
            if (action->text().startsWith(start)) {
                action->trigger();
                menu->close();
                return;
            }
        FAIL() << "no item " << start.toStdString();
    }

    TempFolder folder;
    const std::string historyPath = folder.file("StateHistory.db");
    HandClocks clocks;
    std::optional<LinkLineFacts> line;
    std::unique_ptr<StateHistory> writer;
    std::optional<StopListOptions> keptOptions;
    MachineStateTracker tracker{"Lathe 3", LatheWithReasons(), clocks.Clocks()};
    StateWindow window{tracker, historyPath, nullptr, WindowFacts()};

private:
    StateWindowFacts WindowFacts()
    {
        StateWindowFacts facts = ClockFacts(clocks.Clocks());
        facts.Line = [this] { return line; };
        facts.History = [this]() -> StateHistory& { return Writer(); };
        facts.StopOptionsChanged = [this](const StopListOptions& options) { keptOptions = options; };
        return facts;
    }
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
    clocks.Advance(5s);
    tracker.Ticked();
    window.Refresh();
    EXPECT_EQ(Text("StateName"), "No reply");
    EXPECT_EQ(Text("LinkHealth"), "No reply for 5 s");

    // The controller drops DSR on the open port: that is the cause told.
    line = LinkLineFacts{true, false};
    tracker.LineChanged({true, false});
    window.Refresh();
    EXPECT_EQ(Text("StateName"), "No link");
    EXPECT_EQ(Text("LinkHealth"), "No link: the controller's DSR line is off");

    // The port is lost: the session tells the failure, then the line gone.
    line = LinkLineFacts{false, false};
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
    const auto previous = ShowHalfRunningPreviousShift();
    const auto half = Half(previous);
    Link();
    Decode(IdleWord);
    EXPECT_EQ(window.ShownPeriod(), previous);
    const auto& segments = window.ShownTimeline().Segments;
    ASSERT_EQ(segments.size(), 2u);
    const auto colour = [&](const char* state) { return std::optional(StateColour(tracker.Profile(), state)); };
    EXPECT_EQ(segments[0], (StateSegment{UtcMs(previous.Start), UtcMs(half), "Running", StateCategory::Running, colour("Running")}));
    EXPECT_EQ(segments[1], (StateSegment{UtcMs(half), UtcMs(previous.End), "Idle", StateCategory::Idle, colour("Idle")}));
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
    EXPECT_EQ(window.ShownPeriod(), CurrentPeriod());
    EXPECT_FALSE(window.findChild<QPushButton*>("NextShiftButton")->isEnabled()) << "nothing after now";
}

// With the strip in focus the arrows go through its segments, newest first, and the shift stays.
TEST_F(StateWindowTest, TheStripsSegmentsAreReachedFromTheKeyboard)
{
    const auto previous = ShowHalfRunningPreviousShift();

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
    const auto now = CurrentPeriod();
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

// A name longer than the screen is wide, in the window and in its totals: every language still
// fits 1024x600, and every button has an access key of its own.
TEST_F(StateWindowTest, FitsASmallScreenWithLongNamesAndKeysForEveryButtonInEveryLanguage)
{
    const std::string longName(150, 'W');
    auto profile = LatheProfile();
    profile.States[3].Name = longName;  // running
    MachineStateTracker named{std::string(80, 'M'), profile, clocks.Clocks()};
    named.LinkBegun();
    named.LineChanged({true, true});
    named.StatusDecoded(RunningWord);
    clocks.Advance(1min);
    for (const std::int32_t language : {0, 1, 2}) {
        SCOPED_TRACE(language);
        StateWindow opened{named, historyPath, nullptr, ClockFacts(clocks.Clocks())};
        opened.ApplyLanguage(SOURCE_DATA_FOLDER "/", language);
        ExpectFitsSmallScreenWithEveryButtonInside(opened);
        EXPECT_EQ(opened.findChild<QLabel*>("StateName")->toolTip().toStdString(), longName);
        std::set<QChar> keys;
        for (const auto* button : opened.findChildren<QPushButton*>()) {
            const auto text = button->text();
            const auto at = text.indexOf(QRegularExpression("&[^&]"));
            ASSERT_GE(at, 0) << button->objectName().toStdString() << ": " << text.toStdString();
            EXPECT_TRUE(keys.insert(text[at + 1].toUpper()).second) << text.toStdString();
        }
    }
}

// Twelve states in a shift: the totals scroll past nine rows rather than push the window taller.
TEST_F(StateWindowTest, TheTotalsScrollPastNineRows)
{
    std::vector<StateChange> changes;
    const auto previous = PreviousPeriod();
    for (int state = 0; state < 12; ++state)
        changes.push_back(Change(previous.Start + state * 10min, "State " , StateCategory::Idle));
    for (int state = 0; state < 12; ++state)
        changes[static_cast<std::size_t>(state)].State += std::to_string(state);
    Record(changes);
    ShowActive();
    QTest::keyClick(&window, Qt::Key_Left);
    auto* totals = window.findChild<QTableWidget*>("TotalsTable");
    ASSERT_EQ(totals->rowCount(), 12);
    QCoreApplication::processEvents();
    EXPECT_GT(totals->verticalScrollBar()->maximum(), 0);
    EXPECT_LE(window.height(), SmallScreenRoom.height());
}

// Tab stops at the totals once and goes on to the buttons below, either way round.
TEST_F(StateWindowTest, TabLeavesTheTotalsForTheButtons)
{
    const auto previous = PreviousPeriod();
    Record({Change(previous.Start, "Running", StateCategory::Running), Change(previous.Start + 1h, "Idle", StateCategory::Idle)});
    ShowActive();
    QTest::keyClick(&window, Qt::Key_Left);
    auto* totals = window.findChild<QTableWidget*>("TotalsTable");
    totals->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), totals);
    totals->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_NE(QApplication::focusWidget(), totals);

    totals->setCurrentCell(0, 0);
    totals->setFocus();
    QTest::keyClick(totals, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(totals->currentColumn(), 0) << "Ctrl+Tab does not go through the cells either";

    totals->setFocus();
    std::set<QString> reached;
    for (int step = 0; step < 12; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.insert(QApplication::focusWidget()->objectName());
    }
    for (const char* button : {"ExportButton", "ReportButton", "CloseButton"})
        EXPECT_TRUE(reached.count(button)) << button;
}

// A segment picked in one shift is not carried to the next one shown.
TEST_F(StateWindowTest, ThePickedSegmentGoesWithItsPeriod)
{
    ShowHalfRunningPreviousShift();
    auto* strip = Child("TimelineStrip");
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_THAT(Text("SegmentLabel").toStdString(), ::testing::StartsWith("Running "));
    QTest::mouseClick(Child("NowButton"), Qt::LeftButton);
    EXPECT_EQ(window.ShownPeriod(), CurrentPeriod());
    EXPECT_EQ(Text("SegmentLabel"), "");
}

// 71 of the shift's first 116 minutes running: the shares and utilisation are of those 116
// minutes, and neither the table nor the CSV has the time still to come.
TEST_F(StateWindowTest, ThePeriodUnderWayCountsOnlyTheTimeElapsed)
{
    const auto period = CurrentPeriod();
    clocks.wall = period.Start + 116min;
    Record({Change(period.Start - 1h, "Running", StateCategory::Running), Change(period.Start + 71min, "Idle", StateCategory::Idle)});
    window.Refresh();
    EXPECT_EQ(Text("UtilisationValue"), "Utilisation: 61.2 %");
    const auto* totals = window.findChild<QTableWidget*>("TotalsTable");
    ASSERT_EQ(totals->rowCount(), 2);
    EXPECT_EQ(totals->item(0, 3)->text(), "61.2 %");
    EXPECT_EQ(totals->item(1, 0)->text(), "Idle");
    EXPECT_EQ(totals->item(1, 1)->text(), "idle");
    window.ExportCsv(folder.file("now.csv"));
    EXPECT_THAT(folder.readFile("now.csv"), ::testing::EndsWith(",2700.000\n")) << "Idle for the 45 minutes gone, no more";
}

// A machine without its own profile is polled into the generic state: no utilisation to tell.
TEST_F(StateWindowTest, WithoutAMachineProfileUtilisationIsNotGuessed)
{
    MachineStateTracker generic{"Lathe 3", GenericMachineProfile(), clocks.Clocks()};
    StateWindow opened{generic, historyPath, nullptr, ClockFacts(clocks.Clocks())};
    generic.LinkBegun();
    generic.LineChanged({true, true});
    generic.StatusDecoded(RunningWord);
    clocks.Advance(10min);
    opened.Refresh();
    EXPECT_EQ(opened.findChild<QLabel*>("UtilisationValue")->text(), QString::fromUtf8("Utilisation: \u2014 (no machine profile)"));
}

// The built-in states and the categories in the window's language; the CSV keeps its names.
TEST_F(StateWindowTest, BuiltInStatesAndCategoriesShowInTheWindowsLanguage)
{
    window.ApplyLanguage(SOURCE_DATA_FOLDER "/", 0);  // simplified Chinese
    EXPECT_EQ(Text("StateName"), QString::fromUtf8("无连接"));
    const auto* totals = window.findChild<QTableWidget*>("TotalsTable");
    ASSERT_EQ(totals->rowCount(), 1);
    EXPECT_EQ(totals->item(0, 0)->text(), QString::fromUtf8("无记录"));
    EXPECT_EQ(totals->item(0, 1)->text(), QString::fromUtf8("关机"));
    window.ExportCsv(folder.file("day.csv"));
    EXPECT_THAT(folder.readFile("day.csv"), HasSubstr("\nNo record,off,"));
}

TEST_F(StateWindowTest, AHistoryThatCannotBeReadIsToldInTheWindow)
{
    folder.writeFile("StateHistory.db", "not a database at all, but long enough to be read as one's header....");
    window.Refresh();
    EXPECT_THAT(Text("LinkHealth").toStdString(), HasSubstr("Cannot read the state history"));
}

// The previous shift idle from half way: its stop, picked a reason for from the list, changed,
// and taken back; Enter on the list asks as the button does.
TEST_F(StateWindowTest, AStopsReasonIsPickedChangedAndTakenBack)
{
    const auto previous = ShowHalfRunningPreviousShift();
    window.findChild<QTabWidget*>("StateTabs")->setCurrentIndex(1);
    ASSERT_EQ(Stops()->rowCount(), 1);
    EXPECT_EQ(Stops()->item(0, 0)->text(), QDateTime::fromMSecsSinceEpoch(UtcMs(Half(previous))).toString("HH:mm:ss"));
    EXPECT_EQ(Stops()->item(0, 2)->text(), QString::fromStdString(DurationText(UtcMs(previous.End) - UtcMs(Half(previous)))));
    EXPECT_EQ(Stops()->item(0, 3)->text(), "Idle");
    EXPECT_EQ(Stops()->item(0, 4)->text(), "");

    ChooseFromReasonMenu("&2");
    ASSERT_TRUE(ReasonShows(0, "Tool change (unplanned)"));
    ShowActive();  // the menu had the focus
    Stops()->setFocus();
    QTest::keyClick(Stops(), Qt::Key_Return);
    ASSERT_NE(window.findChild<QMenu*>("ReasonMenu"), nullptr) << "Enter opens the menu";
    window.findChild<QMenu*>("ReasonMenu")->close();
    ChooseFromReasonMenu("&3");
    ASSERT_TRUE(ReasonShows(0, "Setup (planned)"));
    ChooseFromReasonMenu("No reason");
    ASSERT_TRUE(ReasonShows(0, ""));

    Writer().Stop();
    const auto changes = ReasonChangesBetween(historyPath, "Lathe 3", UtcMs(previous.Start), UtcMs(previous.End));
    ASSERT_EQ(changes.size(), 3u) << "what was changed stays";
    EXPECT_EQ(changes[0].Reason, "Tool change");
    EXPECT_EQ(changes[1].Reason, "Setup");
    EXPECT_TRUE(changes[1].Planned);
    EXPECT_EQ(changes[2].Reason, std::nullopt);
    EXPECT_EQ(changes[0].StopStartMs, UtcMs(Half(previous)));
    EXPECT_EQ(changes[0].By, OperatorName());
}

// A week and more back the stop keeps its reason: no menu offers another.
TEST_F(StateWindowTest, AStopOlderThanAWeekTakesNoReason)
{
    const auto old = DayStep(LatheProfile().Shifts, PreviousPeriod(), -8);
    Record({Change(old.Start - 1h, "Running", StateCategory::Running), Change(Half(old), "Alarm", StateCategory::Alarm)});
    ShowActive();
    QTest::keyClick(&window, Qt::Key_Left);
    for (int day = 0; day < 8; ++day)
        QTest::keyClick(&window, Qt::Key_PageUp);
    ASSERT_EQ(window.ShownPeriod(), old);
    ASSERT_GE(Stops()->rowCount(), 1);
    window.PickReason();
    EXPECT_EQ(window.findChild<QMenu*>("ReasonMenu"), nullptr);
}

// Stops shorter than the threshold go; those closer than the merge gap are one; both are told
// to be kept.
TEST_F(StateWindowTest, TheStopsListHidesShortStopsAndMergesCloseOnes)
{
    const auto previous = PreviousPeriod();
    Record({Change(previous.Start - 1h, "Running", StateCategory::Running), Change(previous.Start + 1h, "Idle", StateCategory::Idle),
            Change(previous.Start + 1h + 30s, "Running", StateCategory::Running), Change(previous.Start + 1h + 40s, "Alarm", StateCategory::Alarm),
            Change(previous.Start + 1h + 100s, "Running", StateCategory::Running), Change(previous.Start + 3h, "Idle", StateCategory::Idle),
            Change(previous.Start + 3h + 5min, "Running", StateCategory::Running)});
    ShowActive();
    QTest::keyClick(&window, Qt::Key_Left);
    EXPECT_EQ(Stops()->rowCount(), 3);
    window.findChild<QSpinBox*>("MinStopSeconds")->setValue(45);
    EXPECT_EQ(Stops()->rowCount(), 2) << "the 30 s stop hidden";
    window.findChild<QSpinBox*>("MergeGapSeconds")->setValue(15);
    ASSERT_EQ(Stops()->rowCount(), 2) << "the two stops 10 s apart are one of 100 s";
    EXPECT_EQ(Stops()->item(0, 2)->text(), "0:01:40");
    ASSERT_TRUE(keptOptions.has_value());
    EXPECT_EQ(keptOptions->MinMs, 45000);
    EXPECT_EQ(keptOptions->MergeGapMs, 15000);
}

// The Scrap button's box is not modal; what it adds counts within the shown shift.
TEST_F(StateWindowTest, ScrapIsAddedForTheShownShift)
{
    const auto previous = ShowHalfRunningPreviousShift();
    window.findChild<QPushButton*>("ScrapButton")->click();
    auto* box = window.findChild<QDialog*>("ScrapDialog");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal());
    box->findChild<QSpinBox*>("ScrapCount")->setValue(3);
    box->findChild<QPushButton*>("ScrapAddButton")->click();
    EXPECT_TRUE(WaitFor([&] { return window.findChild<QDialog*>("ScrapDialog") == nullptr; })) << "the box closes";
    Writer().Stop();
    const auto scrap = ScrapBetween(historyPath, "Lathe 3", UtcMs(previous.Start), UtcMs(previous.End));
    ASSERT_EQ(scrap.size(), 1u);
    EXPECT_EQ(scrap[0].Count, 3);
    EXPECT_EQ(scrap[0].By, OperatorName());
}

// The shift's newest scrap entry can be taken back (and so changed): the older ones stay.
TEST_F(StateWindowTest, TheNewestScrapOfTheShownShiftIsTakenBack)
{
    const auto previous = PreviousPeriod();
    Record({Change(previous.Start - 1h, "Running", StateCategory::Running)});
    {
        StateHistory history(historyPath, {});
        history.AddScrap({0, "Lathe 3", UtcMs(previous.Start + 1h), 5, std::nullopt, "operator", UtcMs(clocks.wall)});
        history.AddScrap({0, "Lathe 3", UtcMs(previous.Start + 2h), 2, std::nullopt, "operator", UtcMs(clocks.wall)});
        history.Stop();
    }
    ShowActive();
    QTest::keyClick(&window, Qt::Key_Left);
    window.findChild<QPushButton*>("ScrapButton")->click();
    auto* takeBack = window.findChild<QPushButton*>("ScrapTakeBackButton");
    ASSERT_NE(takeBack, nullptr);
    EXPECT_EQ(takeBack->text(), "Take back the last 2");
    takeBack->click();
    EXPECT_TRUE(WaitFor([&] { return window.findChild<QDialog*>("ScrapDialog") == nullptr; })) << "the box closes";
    Writer().Stop();
    const auto scrap = ScrapBetween(historyPath, "Lathe 3", UtcMs(previous.Start), UtcMs(previous.End));
    ASSERT_EQ(scrap.size(), 1u);
    EXPECT_EQ(scrap[0].Count, 5);
}

// Half the previous shift running, 200 parts, 20 of them scrap, an ideal minute a part: the
// window's figures are the production report's for the shift, and the hand-worked ones.
TEST_F(StateWindowTest, ShowsTheShiftsOeeAsTheReportHasIt)
{
    const auto previous = PreviousPeriod();
    Record({Change(previous.Start - 1h, "Running", StateCategory::Running), Change(Half(previous), "Idle", StateCategory::Idle)});
    {
        StateHistory history(historyPath, {});
        for (int part = 0; part < 200; ++part)
            history.RecordPart({"Lathe 3", UtcMs(previous.Start + part * 1min + 30s), part == 0 ? std::nullopt : std::optional<std::int64_t>(60000)});
        history.AddScrap({0, "Lathe 3", UtcMs(previous.Start + 1h), 20, std::nullopt, "operator", UtcMs(clocks.wall)});
        history.Stop();
    }
    ShowActive();
    QTest::keyClick(&window, Qt::Key_Left);
    HistoryReader reader(historyPath);
    const auto rows = OeeRows(reader, "Lathe 3", tracker.Profile(), {{UtcMs(previous.Start), UtcMs(previous.End)}}, UtcMs(clocks.wall));
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_TRUE(window.ShownOee().has_value());
    EXPECT_EQ(window.ShownOee()->Inputs.PlannedMs, rows[0].Figures.Inputs.PlannedMs);
    EXPECT_EQ(window.ShownOee()->RunningMs(), rows[0].Figures.RunningMs());
    EXPECT_EQ(window.ShownOee()->Oee, rows[0].Figures.Oee);
    const auto label = [&](const char* name) { return window.findChild<QLabel*>(name)->text().toStdString(); };
    EXPECT_EQ(label("AvailabilityValue"), "50.0 %");   // 4 of 8 hours
    EXPECT_EQ(label("PerformanceValue"), "83.3 %");    // 200 minutes of parts in 240 running
    EXPECT_EQ(label("QualityValue"), "90.0 %");        // 180 good of 200
    EXPECT_EQ(label("OeeValue"), "37.5 %");
    EXPECT_EQ(label("PartsValue"), "200");
    EXPECT_EQ(label("ScrapValue"), "20");
    EXPECT_EQ(label("LastCycleValue"), "0:01:00");
    EXPECT_FALSE(window.findChild<QLabel*>("OeeSoFar")->isVisible()) << "a past shift is whole";

    // The exports carry the same: the OEE file beside the CSV, the report's second page.
    window.ExportCsv(folder.file("shift.csv"));
    EXPECT_EQ(folder.readFile("shift-oee.csv"), std::string(OeeCsvHeader) + CsvLine(rows[0]));
    window.ExportPdf(folder.file("shift.pdf"));
    EXPECT_EQ(folder.readFile("shift.pdf").substr(0, 5), "%PDF-");
}

TEST(StateWindowTexts, ShippedInAllThreeLanguages)
{
    TempFolder folder;
    CopyShippedLanguageFiles(folder);
    ExpectTranslatedInEveryLanguage(folder, StateWindowTexts::Section, StateWindowTexts::Captions);
    ExpectTranslatedInEveryLanguage(folder, LanguageKeys::TimeSection, std::array{StateWindowTexts::Menu});
}

}  // namespace
