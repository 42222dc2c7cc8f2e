/*
 * Drives a link monitor window from end to end: a test puts reply frames on a memory line, the
 * session reads them in its tick, the recording observes the session, and a refresh or a show
 * brings the recorded state into widgets that the tests find by object name. Staleness is measured
 * on a clock the tests move themselves, so silence on the line costs no real waiting. The display
 * tests open or link the session, receive, refresh and then compare texts. Others cover saving and
 * appending to files, captions in three languages, and closing and moving about from the keyboard.
 */
#include "LinkMonitor.h"
#include "QtApplicationTest.h"

#include "DialogDriver.h"
#include "LatheProfile.h"
#include "MainThread.h"
#include "MemorySerialDevice.h"
#include "ProgramFrames.h"
#include "ReplyFrames.h"
#include "ScopedEnvironmentVariable.h"
#include "ShippedLanguages.h"
#include "SmallScreen.h"
#include "TempFolder.h"
#include "WaitFor.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest/QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using namespace std::chrono_literals;

namespace {

// The monitor over a recording such as the main window keeps (the generic profile, on a monotonic
// clock the test moves), observing the session from the start.
class Monitor : public ::testing::Test {
protected:
    // CTS and DSR go on before a test opens the line, so that the session gets past the request
    // program and polls. The recording is attached ahead of all traffic, which is what lets the
    // tests check its counters as totals.
    void SetUp() override
    {
        line->setCTS(true);
        line->setDSR(true);
        session.AddObserver(recording);
    }
    // The recording is declared after the session and is therefore destroyed before it. Detaching
    // it here, while both still exist, keeps the session from holding an observer that is gone.
    void TearDown() override { session.RemoveObserver(recording); }
    void Link()
    {
        session.BeginLink();
        session.Open();
        session.SendRequestProgram(LinkRequestText());
    }
    // Wraps the eight characters of the word in a whole reply frame and ticks once, so the session
    // has taken it in when this returns. The session must be open by then. Nothing here redraws
    // the monitor; a test calls Refresh or shows the window to see the effect.
    void Receive(const std::string& word)
    {
        line->receive(ControllerReply(word));
        session.Tick();
    }
    // Looks for a label of that name first and falls back to a plain text view, so one helper
    // serves values and logs alike. The name must belong to one of the two, because the second
    // lookup is dereferenced unchecked.
    QString Text(const char* name) const
    {
        if (auto* label = monitor.findChild<QLabel*>(name))
            return label->text();
        return monitor.findChild<QPlainTextEdit*>(name)->toPlainText();
    }
    QPushButton* Button(const char* name) const { return monitor.findChild<QPushButton*>(name); }
    QPlainTextEdit* Log(const char* name) const { return monitor.findChild<QPlainTextEdit*>(name); }
    // The assertion needs a helper that returns void, and on failure it leaves this helper, not
    // the test that called it. Qt sends shortcuts such as Alt with a letter to the active window,
    // so being visible is not enough.
    void ShowActive()
    {
        monitor.show();
        monitor.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&monitor));
    }
    // The log's lines numbered [from, to) as the recorder gives them.
    QString LogLines(std::uint64_t from, std::uint64_t to, bool hex)
    {
        QStringList lines;
        for (auto number = from; number < to; ++number)
            lines.append(QString::fromStdString(monitor.Recorder().LogText(number, hex, TimeShown::Local)));
        // There is no newline after the last line, so the result can be compared whole with the
        // plain text of the log view.
        return lines.join('\n');
    }
    // The order of the names here is the order in which the caption lists of the access key test
    // are written; change both together.
    QStringList ButtonTexts() const
    {
        QStringList texts;
        for (const char* name : {"PauseButton", "ClearButton", "SaveButton", "HexButton", "ExportButton",
                                 "AppendButton", "CloseButton"})
            texts.append(Button(name)->text());
        return texts;
    }
    // Goes from Bit31 down to Bit0, so the string reads as the word in binary: a word starting
    // with the digits 12 gives 00010010 first.
    QString Bits() const
    {
        QString bits;
        for (int bit = 31; bit >= 0; --bit)
            bits += Text(QString("Bit%1").arg(bit).toLatin1().constData());
        return bits;
    }
    // Same order as Bits, so the two strings line up character by character. The mark is a dynamic
    // property of each label, and a label without it counts as unmarked.
    QString MarkedBits() const
    {
        QString marked;
        for (int bit = 31; bit >= 0; --bit)
            marked += monitor.findChild<QLabel*>(QString("Bit%1").arg(bit))->property("marked").toBool() ? "^" : ".";
        return marked;
    }

    QLabel* Label(const QString& name) const { return monitor.findChild<QLabel*>(name); }

    std::shared_ptr<MemoryLine> line = MemoryLine::Create();
    LinkSession session{line->opener(), QtMainThreadPost()};
    // The recording and the monitor both read this member through their lambdas, so a test that
    // moves it moves time for both at once. It is declared ahead of them so that it has its value
    // before either can ask.
    std::chrono::steady_clock::time_point steadyNow = std::chrono::steady_clock::time_point{} + 1h;
    // History and log times come from the real system clock; the steady clock is the one under the
    // test's control.
    LinkRecording recording{"Lathe 3", GenericMachineProfile(), QtMainThreadPost(),
                            {std::chrono::system_clock::now, [this] { return steadyNow; }}};
    // Declared last and so destroyed first, while the recording it was built on is still there.
    LinkMonitor monitor{recording, nullptr, [this] { return steadyNow; }};
};

// The digits of a word run on from '0' in character code, so after '9' come ':' for A, ';' for B,
// '<' for C and '=' for D: "1234:;<=" is 1234ABCD. The same digits appear undecoded in the traffic
// log and decoded in the status word.
TEST_F(Monitor, ShowsTheWordItsBitsTheStateCountersTrafficAndHistory)
{
    EXPECT_EQ(Text("StateValue"), "Port closed");
    EXPECT_EQ(Text("StatusWordValue"), "--------");
    monitor.show();
    Link();
    Receive("1234:;<=");
    monitor.Refresh();

    EXPECT_EQ(Text("StateValue"), "Polling");
    EXPECT_EQ(Text("StatusWordValue"), "1234ABCD");
    EXPECT_EQ(Bits(), "00010010001101001010101111001101");
    EXPECT_EQ(MarkedBits(), "...^..^...^^.^..^.^.^.^^^^..^^.^") << "changed from nothing: the ones";
    // The two frames out are the request program of 24 bytes and the poll that follows it, whose
    // 15 bytes are listed in hex further down: 24 + 15 = 39. The one reply has 37 bytes, counting
    // its control characters.
    EXPECT_EQ(Text("FramesOutValue"), "2");
    EXPECT_EQ(Text("RepliesValue"), "1");
    EXPECT_EQ(Text("BytesInValue"), "37");
    EXPECT_EQ(Text("BytesOutValue"), "39");
    EXPECT_THAT(Text("SinceReplyValue").toStdString(), HasSubstr(" s"));
    EXPECT_THAT(Text("TrafficLog").toStdString(), HasSubstr("OUT  <DC2>%<CR>O9000<CR>N0<CR>v1<CR>D10831<CR>%<DC4>\n"));
    EXPECT_THAT(Text("TrafficLog").toStdString(), HasSubstr("IN   <DC2>%<CR>O9000<CR>H00000001<CR>N001d1234:;<=<CR>d<CR>%<DC4>"));
    // Rows are separated by newlines with none at the end, so n rows contain n - 1 of them.
    EXPECT_EQ(Text("HistoryLog").count('\n'), 0) << "one row";

    // The same word again: no row; one bit changed: one row, and that bit marked.
    Receive("1234:;<=");
    // Going from D (1101) to E (1110) flips bits 1 and 0, hence the change mask 00000003 in the
    // new row. Bit 0 was marked already as one of the first word's ones and keeps its mark though
    // it is now 0, so bit 1 is the only new mark.
    Receive("1234:;<>");
    monitor.Refresh();
    EXPECT_EQ(Text("StatusWordValue"), "1234ABCE");
    EXPECT_THAT(Text("HistoryLog").toStdString(), ::testing::ContainsRegex("  1234ABCE +00000003 +Polling$"));
    EXPECT_EQ(Text("HistoryLog").count('\n'), 1) << "two rows";
    EXPECT_EQ(MarkedBits(), "...^..^...^^.^..^.^.^.^^^^..^^^^") << "bit 1 joins the marked ones";

    // Switching to hex renders lines already in the log anew, so the poll sent earlier shows up in
    // hex without any further traffic.
    QTest::mouseClick(Button("HexButton"), Qt::LeftButton);
    EXPECT_THAT(Text("TrafficLog").toStdString(), HasSubstr("OUT  14 12 25 0D 4F 39 30 30 30 0D 4E 31 0D 25 14\n"));
    QTest::mouseClick(Button("ClearButton"), Qt::LeftButton);
    EXPECT_EQ(Text("TrafficLog"), "");
}

TEST_F(Monitor, PausedTheLogHoldsStillAndCatchesUpAfter)
{
    monitor.show();
    session.Open();
    Receive("00000002");
    monitor.Refresh();
    // LogEnd is one past the newest line, so this is where the paused view has to stop. It must be
    // read before the next reply adds lines.
    const auto frozenEnd = monitor.Recorder().LogEnd();
    QTest::mouseClick(Button("PauseButton"), Qt::LeftButton);
    const QString before = Text("TrafficLog");
    Receive("00000001");
    monitor.Refresh();
    EXPECT_EQ(Text("TrafficLog"), before);
    EXPECT_EQ(Text("StatusWordValue"), "00000001") << "the rest goes on";

    // Hex while paused shows the same lines again in hex, none of the newer ones.
    const auto begin = monitor.Recorder().LogBegin();
    QTest::mouseClick(Button("HexButton"), Qt::LeftButton);
    EXPECT_EQ(Text("TrafficLog").toStdString(), LogLines(begin, frozenEnd, true).toStdString());
    QTest::mouseClick(Button("HexButton"), Qt::LeftButton);
    EXPECT_EQ(Text("TrafficLog").toStdString(), before.toStdString());

    // Resuming brings the held back lines in with the click itself; no Refresh is called before
    // the comparison.
    QTest::mouseClick(Button("PauseButton"), Qt::LeftButton);
    EXPECT_THAT(Text("TrafficLog").toStdString(), HasSubstr("N001d00000001"));
    EXPECT_EQ(Text("TrafficLog").toStdString(), LogLines(begin, monitor.Recorder().LogEnd(), false).toStdString());
}

// Lines wider than the view bring the horizontal bar after they are added (a failure's line, say):
// the view still ends on the newest line. Scrolled away by the operator, it stays; End or Clear
// makes it follow again.
TEST_F(Monitor, TheTrafficFollowsTheNewestLineUntilTheOperatorScrollsAway)
{
    ShowActive();
    session.Open();
    QScrollBar* bar = Log("TrafficLog")->verticalScrollBar();
    // Events are processed after the refresh so that layout and scroll bar ranges are up to date
    // before a test reads them.
    const auto replies = [&](int count) {
        for (int i = 0; i < count; ++i)
            Receive("00000001");
        monitor.Refresh();
        QCoreApplication::processEvents();
    };
    // This also holds for a view with nothing to scroll, where value and maximum are both 0. The
    // check that the maximum is above 0 keeps the later results from passing for that reason.
    const auto atEnd = [&] { return bar->value() == bar->maximum(); };
    replies(30);
    // A failing call makes the tick throw, and the failure leaves a long line in the log, which is
    // what brings the horizontal bar. That bar takes height from the view, so the vertical maximum
    // grows after the line was added. Error 0 lets the line work again.
    line->failCallsWith(EIO);
    EXPECT_THROW(session.Tick(), EComPort);
    line->failCallsWith(0);
    replies(1);
    ASSERT_TRUE(Log("TrafficLog")->horizontalScrollBar()->isVisible()) << "a line wider than the view";
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_TRUE(atEnd());
    replies(3);
    EXPECT_TRUE(atEnd());

    QTest::keyClick(Log("TrafficLog"), Qt::Key_PageUp);
    const int scrolledTo = bar->value();
    EXPECT_FALSE(atEnd());
    replies(3);
    EXPECT_EQ(bar->value(), scrolledTo) << "it stays where the operator left it";

    QTest::keyClick(Log("TrafficLog"), Qt::Key_End);
    replies(3);
    EXPECT_TRUE(atEnd());

    QTest::keyClick(Log("TrafficLog"), Qt::Key_PageUp);
    QTest::mouseClick(Button("ClearButton"), Qt::LeftButton);
    // More replies than the first batch, so that the emptied log fills the view again and being at
    // the end means something.
    replies(40);
    EXPECT_TRUE(atEnd());
}

// Closed, it redraws nothing; the recording it shows goes on, and shown again it has all of it.
TEST_F(Monitor, ClosedItStopsRedrawingWhileTheRecordingGoesOn)
{
    monitor.show();
    Link();
    monitor.close();
    EXPECT_FALSE(monitor.findChild<QTimer*>("RefreshTimer")->isActive());
    Receive("00000001");
    // The reply has reached the recording but the closed window keeps its old text. The show below
    // brings the new values without a call to Refresh.
    EXPECT_EQ(Text("StatusWordValue"), "--------");
    monitor.show();
    EXPECT_EQ(Text("RepliesValue"), "1");
    EXPECT_EQ(Text("StatusWordValue"), "00000001");
}

// The bits by the profile's names, the state by the tracker: when replies stop, "No reply" and
// the last word no longer in bold; without the port, what stands in the way of a link.
TEST_F(Monitor, NamesTheBitsAndTheMachineStateAndSaysWhenRepliesStop)
{
    EXPECT_EQ(Label("Bit5")->toolTip(), "Bit 5");
    // The profile is changed after the monitor was built, so the names must be taken from the
    // recording again and not kept from construction.
    recording.SetProfile(LatheProfile());
    monitor.show();
    Link();
    // 00000021 has bits 5 and 0 set. The lathe profile names bit 5, while bit 4 has no name there
    // and keeps its number as the tool tip.
    Receive("00000021");
    monitor.Refresh();
    EXPECT_EQ(Label("Bit5")->toolTip(), "Alarm");
    EXPECT_EQ(Label("Bit4")->toolTip(), "Bit 4");
    EXPECT_EQ(Text("StateValue"), "Alarm");
    EXPECT_THAT(Label("StateValue")->styleSheet().toStdString(), HasSubstr("#f57c00")) << "in its colour";
    EXPECT_TRUE(Label("StatusWordValue")->font().bold());

    // One millisecond past the limit is enough to count as stale. The tick and the refresh then
    // let the session and the display see the moved clock.
    steadyNow += recording.Profile().StaleAfter + 1ms;
    session.Tick();
    monitor.Refresh();
    EXPECT_EQ(Text("StateValue"), "No reply");
    EXPECT_EQ(Text("StatusWordValue"), "00000021") << "the last word, shown as no longer current";
    EXPECT_FALSE(Label("StatusWordValue")->font().bold());
    EXPECT_FALSE(Label("StatusWordValue")->isEnabled());

    session.Close();
    monitor.Refresh();
    EXPECT_EQ(Text("StateValue"), "Port closed");
}

// The history's titles stand over their columns in every language, whatever the width its
// script takes; the rows are in local time.
TEST_F(Monitor, TheHistoryRowsStandUnderTheirTitles)
{
    monitor.show();
    Link();
    // As the first word, 00000001 is also its own change mask, so the row holds the same text
    // twice: the first match starts the word's column and the last match the mask's.
    Receive("00000001");
    for (const std::int32_t languageIndex : {0, 1, 2}) {
        SCOPED_TRACE(languageIndex);
        monitor.ApplyLanguage(SOURCE_DATA_FOLDER "/", languageIndex);
        // Layout changes are carried out by posted events; without this the titles could still
        // have the positions of the previous language.
        QCoreApplication::processEvents();
        const QString row = Text("HistoryLog");
        EXPECT_THAT(row.toStdString(), MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]{12} +00000001 +00000001 +.+"));
        EXPECT_TRUE(row.endsWith(Text("StateValue"))) << row.toStdString();
        // Everything before the state is plain ASCII in a font whose characters are as wide as a
        // space, so a column's start in pixels is its character index times this width. Positions
        // are taken relative to the first title, which leaves out the margin.
        const qreal cell = QFontMetricsF(Log("HistoryLog")->font()).horizontalAdvance(' ');
        const int columnStarts[] = {0, static_cast<int>(row.indexOf("00000001")),
                                    static_cast<int>(row.lastIndexOf("00000001")),
                                    static_cast<int>(row.indexOf(Text("StateValue")))};
        for (int column = 1; column < 4; ++column)
            EXPECT_EQ(Label(QString("HistoryTitle%1").arg(column))->x() - Label("HistoryTitle0")->x(),
                      qRound(columnStarts[column] * cell))
                << Text(QString("HistoryTitle%1").arg(column).toLatin1().constData()).toStdString();
    }
}

TEST_F(Monitor, SavesTheLogAndTheHistoryAndAppendsChangesToAFile)
{
    TempFolder folder;
    monitor.show();
    session.Open();
    // Appending starts before the first reply, so that the file can end up equal to the whole
    // history exported as CSV.
    monitor.AppendHistory(folder.file("appended.csv"));
    EXPECT_TRUE(Button("AppendButton")->isChecked());
    Receive("00000001");
    monitor.SaveLog(folder.file("traffic.txt"));
    monitor.ExportHistory(folder.file("history.csv"));

    EXPECT_EQ(folder.readFile("traffic.txt"), monitor.Recorder().LogFileText(false));
    EXPECT_EQ(folder.readFile("history.csv"), monitor.Recorder().HistoryCsv());
    // The appended file is written apart from this thread's calls, so its content is waited for,
    // whereas the two saved files are complete on return.
    EXPECT_TRUE(WaitFor([&] { return folder.readFile("appended.csv") == monitor.Recorder().HistoryCsv(); }))
        << folder.readFile("appended.csv");
    EXPECT_THROW(monitor.SaveLog(folder.file("missing/traffic.txt")), std::runtime_error);

    // A file that cannot be written: one message, the history goes on.
    monitor.AppendHistory("/dev/full");
    Receive("00000002");
    EXPECT_TRUE(WaitFor([&] { return !monitor.Recorder().AppendingHistory(); })) << "the writer's failure handed over";
    monitor.Refresh();
    EXPECT_FALSE(Button("AppendButton")->isChecked());
    EXPECT_THAT(Text("HistoryFileMessage").toStdString(), HasSubstr("cannot write /dev/full"));
    EXPECT_EQ(Text("StatusWordValue"), "00000002");
}

TEST_F(Monitor, CaptionsComeFromTheLanguageFileWithEnglishForMissingKeys)
{
    TempFolder folder;
    // Language 0 reads Chinese.Ini. With two keys given, the other captions and the state text
    // have to come from the English defaults.
    folder.writeFile("Language/Chinese.Ini", "[Monitor]\nForm_Caption=连接监视器\nPause=暂停\n");
    monitor.ApplyLanguage(folder.withSeparator(), 0);
    EXPECT_EQ(monitor.windowTitle(), QString::fromUtf8("连接监视器"));
    EXPECT_EQ(Button("PauseButton")->text(), QString::fromUtf8("暂停"));
    EXPECT_EQ(Button("ClearButton")->text(), "&Clear");
    EXPECT_EQ(Text("StateValue"), "Port closed");

    monitor.ApplyLanguage(SOURCE_DATA_FOLDER "/", 2);
    EXPECT_EQ(monitor.windowTitle(), QString::fromUtf8("連線監視器"));
}

// A caption in Chinese gets a key only where it contains Latin letters, as with CSV. In English
// the seven letters P, C, S, H, E, A and L all differ; Close uses its l because Clear has the C.
TEST_F(Monitor, EveryButtonHasItsOwnAccessKeyWhereItsCaptionHasALetter)
{
    const struct {
        std::int32_t languageIndex;
        QStringList buttons;
    } languages[] = {
        {0, {"暂停", "清除", "保存...", "十六进制", "导出 &CSV...", "追加到文件...", "关闭"}},
        {1, {"&Pause", "&Clear", "&Save...", "&Hex", "&Export CSV...", "&Append to file...", "C&lose"}},
        {2, {"暫停", "清除", "儲存...", "十六進位", "匯出 &CSV...", "附加到檔案...", "關閉"}},
    };
    for (const auto& language : languages) {
        SCOPED_TRACE(language.languageIndex);
        monitor.ApplyLanguage(SOURCE_DATA_FOLDER "/", language.languageIndex);
        EXPECT_THAT(ButtonTexts(), ElementsAreArray(language.buttons));
    }
}

TEST_F(Monitor, EscapeTheCloseButtonAndItsKeyCloseIt)
{
    const struct {
        const char* way;
        std::function<void()> close;
    } ways[] = {
        {"Escape", [this] { QTest::keyClick(&monitor, Qt::Key_Escape); }},
        {"Close button", [this] { QTest::mouseClick(Button("CloseButton"), Qt::LeftButton); }},
        {"Alt+L", [this] { QTest::keyClick(&monitor, Qt::Key_L, Qt::AltModifier); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        // Each way starts from a shown and active window, since the way before it closed the same
        // monitor. Alt+L relies on the English captions the monitor has before any language is
        // applied.
        ShowActive();
        way.close();
        // An access key clicks its button the way Qt shows a click: pressed, released soon after.
        EXPECT_TRUE(WaitFor([this] { return !monitor.isVisible(); }));
    }
    EXPECT_FALSE(monitor.findChild<QTimer*>("RefreshTimer")->isActive()) << "closed, it redraws nothing";
}

TEST_F(Monitor, TabGoesThroughEachLogAndThenItsButtons)
{
    ShowActive();
    Log("TrafficLog")->setFocus();
    QStringList order;
    // Eight stops lie between leaving the traffic log and coming back to it, so the ninth press
    // proves that the round is closed. Each key goes to whichever widget has the focus at that
    // moment.
    for (int i = 0; i < 9; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.append(QApplication::focusWidget()->objectName());
    }
    EXPECT_EQ(order, (QStringList{"PauseButton", "ClearButton", "SaveButton", "HexButton", "HistoryLog",
                                  "ExportButton", "AppendButton", "CloseButton", "TrafficLog"}));
}

TEST_F(Monitor, OpensAndShrinksToASmallScreenWithEveryButtonInside)
{
    monitor.ApplyLanguage(SOURCE_DATA_FOLDER "/", 1);
    ExpectFitsSmallScreenWithEveryButtonInside(monitor);
}

// Each dialog suggests a dated name with its extension; a name typed without one gets it.
TEST_F(Monitor, FileDialogsSuggestADatedNameAndAddTheExtension)
{
    TempFolder folder;
    // The file dialog keeps its places in the user's settings: here, in the test's folder.
    const ScopedEnvironmentVariable settings("XDG_CONFIG_HOME", folder.path());
    const struct {
        const char* button;
        const char* stem;
        const char* extension;
    } commands[] = {
        {"SaveButton", "traffic", "txt"},
        {"ExportButton", "status-history", "csv"},
        {"AppendButton", "status-history", "csv"},
    };
    monitor.show();
    for (const auto& command : commands) {
        SCOPED_TRACE(command.button);
        QString suggested;
        // The typed name is the button's name without an extension, so each command leaves its own
        // file, for example SaveButton.txt.
        const std::string typed = folder.file(command.button);
        WhileDialogShows(
            [&](QDialog& dialog) {
                auto& files = dynamic_cast<QFileDialog&>(dialog);
                suggested = QFileInfo(files.selectedFiles().value(0)).fileName();
                Control<QLineEdit>(dialog, "fileNameEdit").setText(QString::fromStdString(typed));
                // The call goes through QDialog, where accept is public; being virtual, it still
                // runs the file dialog's version, which is protected there.
                dialog.accept();  // QFileDialog's own accept, as its Save button
            },
            [&] { QTest::mouseClick(Button(command.button), Qt::LeftButton); });
        EXPECT_THAT(suggested.toStdString(), MatchesRegex(std::string(command.stem) +
                                                          "-[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{6}\\." +
                                                          command.extension));
        EXPECT_TRUE(folder.exists(std::string(command.button) + "." + command.extension));
    }
    EXPECT_TRUE(Button("AppendButton")->isChecked());
}

TEST(MonitorTexts, ShippedInAllThreeLanguages)
{
    TempFolder folder;
    CopyShippedLanguageFiles(folder);
    ExpectTranslatedInEveryLanguage(folder, MonitorTexts::Section, MonitorTexts::Captions);
    // The menu caption lives in another section than the window's own texts, so it is checked by
    // itself, wrapped in an array because the helper takes a list of captions.
    ExpectTranslatedInEveryLanguage(folder, LanguageKeys::TimeSection, std::array{MonitorTexts::Menu});
}

}  // namespace
