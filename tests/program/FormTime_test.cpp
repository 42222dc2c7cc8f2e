/*
 * Drives a real TFormTime window against an in-memory serial line and a temporary program folder,
 * so the tests need neither a controller nor a real port. The usual path is to write the ini
 * files, open the window, set CTS and DSR on the line, then click the link button, trigger a menu
 * action or run a poll tick. The results are read back from the status panels, the line's recorded
 * actions, the files in the folder and the message boxes caught by the presenter. Order matters:
 * settings, captions and machine profile are read while the window opens, so their files must
 * exist before that. The later tests add the real dialog library to the folder and work its
 * dialogs.
 */
#include "FormTime.h"
#include "QtApplicationTest.h"

#include "DialogDriver.h"
#include "DynamicLibrary.h"
#include "ErrorDisplay.h"
#include "LinkMonitor.h"
#include "MemorySerialDevice.h"
#include "ProgramFrames.h"
#include "QtButtonTexts.h"
#include "ReplyFrames.h"
#include "ScopedMessagePresenter.h"
#include "StateWindow.h"
#include "TempFolder.h"
#include "WaitFor.h"

#include <QAction>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>
#include <filesystem>

namespace {

using Action = MemoryLine::Action;

// One message box as the presenter received it. The defaulted comparison lets a test compare the
// whole list of boxes at once; the details text is kept apart, because few tests look at it.
struct Box {
    MessageKind kind;
    std::string text;
    bool operator==(const Box&) const = default;
};

// The texts carry no ampersands, so an access key that shows up in a caption was added by the
// window and not read from the file.
const std::string EnglishTexts =
    "[Time]\r\nForm_Caption=CNC Timer\r\nFile=File\r\nExit=Exit\r\nLanguage=Language\r\nOperate=Operate\r\n"
    "Setup=Comm setup\r\nHelp=Help\r\nAbout=About\r\nLink=Link to CNC\r\n";

// A test's window is a local of the test body, so it is destroyed before the folder, line and
// lists below, which it goes on using until its end. Keep it that way: a window that outlived the
// fixture would call into dead members.
class MainWindow : public ::testing::Test {
protected:
    // Windows opened one after another in a test share the same line, so its recorded actions run
    // on from one to the next unless they are cleared.
    std::unique_ptr<TFormTime> Open()
    {
        auto window = std::make_unique<TFormTime>(folder.path(), line->opener());
        // Replaces the pause between MDI blocks by a note of its length, so a test can check the
        // waits without spending the time.
        window->MdiWait = [this](std::chrono::milliseconds wait) { waits.push_back(wait); };
        return window;
    }

    // Index 0 is the DSR panel, 1 the CTS panel and 2 the port settings. The label is found by its
    // object name and used unchecked, so renaming a panel crashes the tests instead of failing
    // them.
    static QString Panel(const TFormTime& window, int index)
    {
        return window.findChild<QLabel*>(QString("StatusPanel%1").arg(index))->text();
    }
    static QStringList Panels(const TFormTime& window)
    {
        return {Panel(window, 0), Panel(window, 1), Panel(window, 2)};
    }
    // Gives null when no child has both this name and this type. Tests that are the first to look
    // for an item check the result before using it; the others use it directly.
    template <class T>
    static T* Child(const TFormTime& window, const char* name)
    {
        return window.findChild<T*>(name);
    }
    // A real click on the button, so the command runs through the button's signal and has ended
    // when this returns. Not to be confused with the window's own Link(), which gives access to
    // the link session.
    static void Link(TFormTime& window)
    {
        QTest::mouseClick(Child<QPushButton>(window, "ButtonLink"), Qt::LeftButton);
    }
    std::string Settings() const { return folder.readFile("Config/Environment.ini"); }
    // A window linked to a controller with both lines up.
    std::unique_ptr<TFormTime> OpenLinked()
    {
        // Both lines are up before the click, so the clearing program goes out as well as the
        // request program.
        line->setCTS(true);
        line->setDSR(true);
        auto window = Open();
        Link(*window);
        return window;
    }
    // The controller replies with the word, and the poll tick takes it.
    void Reply(TFormTime& window, const char* word)
    {
        // The tick is called by hand, so a test does not wait for the 165 ms timer. The reply is
        // taken only if the window already knows that DSR is on; otherwise it stays in the line.
        line->receive(ReplyFrame(word));
        window.Timer1Timer();
    }

    TempFolder folder;
    // Shared by the test and the windows: the test sets lines and feeds replies on one side while
    // the window's port works on the other.
    std::shared_ptr<MemoryLine> line = MemoryLine::Create();
    // In the order shown, which the tests for a failed open depend on. An empty list at the end of
    // a test means that nothing interrupted the operator.
    std::vector<Box> boxes;
    std::vector<std::string> details;  // of each box
    std::vector<std::chrono::milliseconds> waits;
    // Takes the place of real message boxes, which would stop the test until someone clicked. It
    // is declared last and so destroyed first, while the lists it writes to still exist.
    ScopedMessagePresenter presenter{
        [this](MessageKind kind, const std::string&, const std::string& text, const std::string& shownDetails) {
            boxes.push_back({kind, text});
            details.push_back(shownDetails);
        }};
};

// The folder is empty here, so the values come from the defaults: port 1, 38400 baud, even parity,
// 7 data bits and 2 stop bits, which the third panel joins into one text.
TEST_F(MainWindow, FirstStartShowsDefaultsWithPortClosedAndPollStopped)
{
    auto window = Open();
    EXPECT_EQ(Panels(*window), (QStringList{"DSR OFF", "CTS OFF", "COM1-38400-E-7-2"}));
    EXPECT_FALSE(window->Polling());
    EXPECT_EQ(Child<QTimer>(*window, "Timer1")->interval(), 165);
    EXPECT_FALSE(window->Link().Port().Connected());
    EXPECT_EQ(window->CurrentLineSettings(), LineSettings{});
    EXPECT_EQ(window->CurrentLanguageIndex(), 1);
    EXPECT_FALSE(folder.exists("Config")) << "reading never creates folders";
    EXPECT_TRUE(boxes.empty());
}

// The stored values are indexes, not the quantities themselves: Baud=3 is 28800, Parity=4 is S,
// DataBits=1 is 8 and StopBits=0 is 1. Only the port number is used as it stands, so 12 becomes
// COM12.
TEST_F(MainWindow, StoredSettingsReachThePortAndPanel)
{
    folder.writeFile("Config/Environment.ini", "[Main]\nPort=12\nBaud=3\nParity=4\nDataBits=1\nStopBits=0\n");
    auto window = Open();
    EXPECT_EQ(Panel(*window, 2), "COM12-28800-S-8-1");
    EXPECT_EQ(window->Link().Port().Port, "COM12");
    // 28800 is set as a custom rate, so both the marker and the number have to be right for the
    // port to run at the speed shown in the panel.
    EXPECT_EQ(window->Link().Port().BaudRate, brCustom);
    EXPECT_EQ(window->Link().Port().CustomBaudRate, 28800);
}

TEST_F(MainWindow, CaptionsComeFromTheLanguageFileWithAccessKeysOnlyWhereTheyBelong)
{
    folder.writeFile("Language/English.Ini", EnglishTexts);
    auto window = Open();
    EXPECT_EQ(window->windowTitle(), "CNC Timer");
    EXPECT_EQ(Child<QPushButton>(*window, "ButtonLink")->text(), "Link to CNC");
    // The file says just File; the ampersand comes from the window. The three menu titles and the
    // last two items below get one, while Language, Exit and Comm setup must stay plain.
    EXPECT_EQ(Child<QMenu>(*window, "NFile")->title(), "&File");
    EXPECT_EQ(Child<QMenu>(*window, "NOperate")->title(), "&Operate");
    EXPECT_EQ(Child<QMenu>(*window, "NHelp")->title(), "&Help");
    EXPECT_EQ(Child<QAction>(*window, "N16")->text(), "Language");
    EXPECT_EQ(Child<QAction>(*window, "N5")->text(), "Exit");
    EXPECT_EQ(Child<QAction>(*window, "Comm1")->text(), "Comm setup");
    EXPECT_EQ(Child<QAction>(*window, "N12")->text(), "&Help");
    EXPECT_EQ(Child<QAction>(*window, "N13")->text(), "&About");
}

TEST_F(MainWindow, MissingLanguageFileLeavesEveryCaptionEmptyAndIsCreated)
{
    // The folder exists but the file does not, so opening can create it. The captions then come
    // out empty: for these texts there is no built-in English to fall back on.
    folder.makeFolder("Language");
    auto window = Open();
    EXPECT_TRUE(folder.exists("Language/English.Ini"));
    EXPECT_EQ(window->windowTitle(), "");
    EXPECT_EQ(Child<QPushButton>(*window, "ButtonLink")->text(), "");
    EXPECT_EQ(Child<QAction>(*window, "N5")->text(), "");
}

// Qt's own texts on every box (OK, Show Details...) are in the language of the settings, and
// English again once the window has gone.
TEST_F(MainWindow, QtsOwnButtonTextsAreInTheLanguageOfTheSettings)
{
    // The expected texts come from Qt's own translation files, so without them there is nothing to
    // compare with and the test is skipped, not failed.
    if (const std::string missing = MissingChineseQtTranslations(); !missing.empty())
        GTEST_SKIP() << missing;
    // Index 0 is simplified Chinese, 1 English and 2 traditional Chinese. 7 lies outside the known
    // range and must end in English, not in an error.
    const std::pair<int, QStringList> cases[] = {
        {0, TranslatedButtonTexts("zh_CN")},
        {1, EnglishButtonTexts},
        {2, TranslatedButtonTexts("zh_TW")},
        {7, EnglishButtonTexts},  // no such language
    };
    for (const auto& [languageIndex, expected] : cases) {
        SCOPED_TRACE(languageIndex);
        folder.writeFile("Config/Environment.ini", "[Main]\nlanguage_index=" + std::to_string(languageIndex) + "\n");
        auto window = Open();
        EXPECT_EQ(QtButtonTexts(), expected);
        // Destroyed inside the pass, because the texts belong to the whole application: the next
        // line proves that the window took its translation away again and left nothing for the
        // next pass.
        window.reset();
        EXPECT_EQ(QtButtonTexts(), EnglishButtonTexts);
    }
}

TEST_F(MainWindow, HelpAndAboutAreGreyed)
{
    auto window = Open();
    // The actions and the menu items are separate objects, so greying one does not prove that the
    // other is greyed, and both sets are checked by name.
    for (const char* name : {"ActionHelp", "ActionAbout", "N12", "N13"})
        EXPECT_FALSE(Child<QAction>(*window, name)->isEnabled()) << name;
    for (const char* name : {"ActionExit", "ActionSetup", "ActionLanguage", "N16", "N5", "Comm1"})
        EXPECT_TRUE(Child<QAction>(*window, name)->isEnabled()) << name;
}

TEST_F(MainWindow, ExitCloseBoxAndMenuItemAllCloseThePortAndWriteTheSettings)
{
    // The ways an operator can leave the program. Calling close() stands for the close box of the
    // window frame.
    const std::function<void(TFormTime&)> roads[] = {
        [](TFormTime& window) { Child<QAction>(window, "ActionExit")->trigger(); },
        [](TFormTime& window) { Child<QAction>(window, "N5")->trigger(); },
        [](TFormTime& window) { window.close(); },
    };
    for (const auto& road : roads) {
        // Without this, the settings found after a later pass could be those the first pass wrote.
        std::filesystem::remove_all(folder.file("Config"));
        auto window = Open();
        window->show();
        Link(*window);
        // Raised after the click, so the panel has to follow a change on the open port. That comes
        // through the event loop, which is why it is waited for.
        line->setDSR(true);
        ASSERT_TRUE(WaitFor([&] { return Panel(*window, 0) == "DSR ON"; }));
        road(*window);
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(window->Link().Port().Connected());
        // DSR is still up on the line at this point, so OFF in the panel comes from the closed
        // port and not from the controller.
        EXPECT_EQ(Panels(*window).mid(0, 2), (QStringList{"DSR OFF", "CTS OFF"}));
        const std::string settings = Settings();
        // Each search starts where the last key was found, so a key that is present but out of
        // order is reported as missing.
        std::size_t position = settings.find("[Main]");
        ASSERT_NE(position, std::string::npos);
        for (const char* key : {"Port=1", "Baud=4", "Parity=2", "DataBits=0", "StopBits=1", "language_index=1",
                                "sleep_time=3000"}) {
            const std::size_t next = settings.find(key, position);
            ASSERT_NE(next, std::string::npos) << key << " in order";
            position = next;
        }
        // Puts DSR down for the next pass; otherwise the link click alone could turn the panel on
        // and the change would not be tested.
        line->setDSR(false);
    }
}

TEST_F(MainWindow, SettingsThatCannotBeWrittenKeepTheWindowOpen)
{
    folder.writeFile("Config/Environment.ini", "[Main]\nPort=3\n");
    // Read-only for its owner: opening the window can still load the settings, but writing them
    // back on exit fails.
    std::filesystem::permissions(folder.file("Config/Environment.ini"), std::filesystem::perms::owner_read);
    auto window = Open();
    window->show();
    Child<QAction>(*window, "ActionExit")->trigger();
    // The failed save refuses the close, so the operator sees the error and loses nothing. The
    // file must also be unchanged, which shows that the attempt did not cut it short.
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(boxes, (std::vector<Box>{{MessageKind::Error, "Unable to write to " + folder.file("Config/Environment.ini") + "."}}));
    EXPECT_EQ(Settings(), "[Main]\nPort=3\n");
}

// The gate itself (which frames go out for which lines) is the link session's, tested there;
// here the button drives it and the panels and the poll follow.
TEST_F(MainWindow, LinkOpensSendsAndPollsWithThePanelsShowingTheLines)
{
    const struct {
        bool cts, dsr;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "CTS " << c.cts << " DSR " << c.dsr);
        line->setCTS(c.cts);
        line->setDSR(c.dsr);
        // Leaves only this pass's actions, so the first one must be the open and the last one the
        // request program, whichever lines are up.
        line->clearActions();
        auto window = Open();
        Link(*window);
        EXPECT_EQ(line->actions().front(), (Action{Action::Open, ""}));
        EXPECT_EQ(line->actions().back(), (Action{Action::Write, RequestProgram(LinkRequestText())}));
        EXPECT_TRUE(window->Polling());
        EXPECT_EQ(Panel(*window, 0), c.dsr ? "DSR ON" : "DSR OFF");
        EXPECT_EQ(Panel(*window, 1), c.cts ? "CTS ON" : "CTS OFF");
        EXPECT_EQ(window->CurrentLineStatus(), (LineStatus{.CTS = c.cts, .DSR = c.dsr}));
        window.reset();
    }
    EXPECT_TRUE(boxes.empty());
}

// What a monitor sees when it attaches to the window's link.
struct FrameLog : LinkObserver {
    void FrameSent(const std::string& frame, std::size_t) override { frames.push_back(frame); }
    std::vector<std::string> frames;
};

TEST_F(MainWindow, AnObserverOfTheWindowsLinkSeesWhatTheLinkCommandSends)
{
    line->setCTS(true);
    line->setDSR(true);
    auto window = Open();
    FrameLog log;
    window->Link().AddObserver(log);
    Link(*window);
    // The log is declared after the window and so is destroyed before it. It has to come off the
    // link first, or the link would keep an observer that no longer exists.
    window->Link().RemoveObserver(log);
    // The observer sees frames only; the open and the purge appear just in the line's own record.
    // The purge comes before the request, so it cannot throw away the answer to that request.
    EXPECT_EQ(log.frames, (std::vector<std::string>{ClearingProgram(), RequestProgram(LinkRequestText())}));
    EXPECT_EQ(line->actions(), (std::vector<Action>{{Action::Open, ""},
                                                    {Action::Write, ClearingProgram()},
                                                    {Action::PurgeInput, ""},
                                                    {Action::Write, RequestProgram(LinkRequestText())}}));
}

TEST_F(MainWindow, LinkWhileDsrIsOnDoesNotReopenAndSendsBothProgramsAgain)
{
    line->setCTS(true);
    line->setDSR(true);
    auto window = Open();
    Link(*window);
    // Drops the first link's actions. The list after the second click must then start with a
    // write, which shows that the open port was used again.
    line->clearActions();
    Link(*window);
    EXPECT_EQ(line->actions(), (std::vector<Action>{{Action::Write, ClearingProgram()},
                                                    {Action::PurgeInput, ""},
                                                    {Action::Write, RequestProgram(LinkRequestText())}}));
    EXPECT_TRUE(window->Polling());
}

TEST_F(MainWindow, FailedOpenShowsOneBoxThenTheWriteErrorAndLeavesThePollOff)
{
    // The number in the box is the system's own error number: ENOENT is 2 and EACCES is 13 on
    // Linux, though the text calls it a win error code.
    line->failOpenWith(ENOENT);
    auto window = Open();
    Link(*window);
    // The command does not stop at the failed open. It still tries to write, and the closed port
    // makes that fail too, hence a second box of a different kind.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], (Box{MessageKind::Information, "Comm: Unable to open com port (win error code: 2)"}));
    EXPECT_EQ(boxes[1].kind, MessageKind::Error);
    // Finding the text at position 0 makes this a test of how the message begins; the number after
    // it is left open.
    EXPECT_EQ(boxes[1].text.rfind("WriteFile function failed (win error code: ", 0), 0u) << boxes[1].text;
    EXPECT_FALSE(window->Polling());
    EXPECT_FALSE(window->Link().Port().Connected());
}

// The command line's Link goes through RunCommand: a close asked for while its box is up (a
// termination signal) waits until the command has ended, as it does for the button.
TEST_F(MainWindow, ACloseAskedForDuringACommandsBoxWaitsUntilTheCommandHasEnded)
{
    line->failOpenWith(ENOENT);
    auto window = Open();
    window->show();
    int boxesShown = 0;
    bool visibleAfterTheBox = false;
    // Takes over from the fixture's presenter until the test ends, so these boxes are counted here
    // and do not reach the fixture's list.
    const ScopedMessagePresenter boxWithALoop([&](MessageKind, const std::string&, const std::string&, const std::string&) {
        // Only the first box runs an event loop. The second one is just counted, as the close has
        // been asked for by then.
        if (boxesShown++ > 0)
            return;
        // Stands in for the loop a real modal box runs. The timer asks for the close from inside
        // that loop, while the link command is still waiting further down the stack.
        QEventLoop box;
        QTimer::singleShot(0, &box, [&] {
            window->close();
            box.quit();
        });
        box.exec();
        // Read after the close was asked for but before the command has ended. A window already
        // hidden here would mean that the close cut into a running command.
        visibleAfterTheBox = window->isVisible();
    });
    window->RunCommand(&TFormTime::ButtonLinkClick);
    EXPECT_TRUE(visibleAfterTheBox);
    EXPECT_EQ(boxesShown, 2) << "the command went on to its write error";
    // The postponed close comes through the event loop after the command has returned, so it is
    // waited for and not checked at once.
    EXPECT_TRUE(WaitFor([&] { return !window->isVisible(); }));
}

TEST_F(MainWindow, ErrorBoxesCarryTheDetailsOfThePort)
{
    // Maps COM1 to a device, so the details can show which one was really tried. The device need
    // not exist, as the line refuses the open itself.
    folder.writeFile("Config/Ports.ini", "[Ports]\nCOM1=/dev/ttyUSB7\n");
    // EACCES is a refusal for lack of rights, so the first box's details give the command that
    // adds the user to the dialout group.
    line->failOpenWith(EACCES);
    auto window = Open();
    Link(*window);
    ASSERT_EQ(details.size(), 2u);
    EXPECT_THAT(details[0], ::testing::HasSubstr("Port: COM1 = /dev/ttyUSB7\n"));
    EXPECT_THAT(details[0], ::testing::HasSubstr("sudo usermod -aG dialout \"$USER\""));
    EXPECT_THAT(details[1], ::testing::HasSubstr("Failed while sending to the controller\n"));
    EXPECT_THAT(details[1], ::testing::HasSubstr("The port is not open"));
}

// The component's errors reach the log category with the device's own words, and only when a
// technician has turned the category on.
TEST_F(MainWindow, ComponentErrorsAreLoggedWithTheDevicesWordsWhenTheCategoryIsOn)
{
    // Static because a Qt message handler is a plain function pointer, and its lambda cannot
    // capture a local. Since it outlives the test, it is emptied first in case the test runs again
    // in the same process.
    static std::vector<std::string> logged;
    logged.clear();
    // The handler serves the whole process and drops messages of other categories while it is
    // installed, so the previous one is kept to be put back.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext& context, const QString& message) {
            if (std::string(context.category) == "cnc.timer.link")
                logged.push_back(message.toStdString());
        });
    line->failOpenWith(EACCES);
    auto window = Open();
    Link(*window);
    EXPECT_THAT(logged, ::testing::IsEmpty()) << "off by default";

    QLoggingCategory::setFilterRules("cnc.timer.link.warning=true");
    line->failOpenWith(EACCES);
    Link(*window);
    // Filter rules and handler are both process-wide and are restored before the first ASSERT. An
    // ASSERT that failed earlier would leave the function at once and let them leak into later
    // tests.
    QLoggingCategory::setFilterRules({});
    qInstallMessageHandler(previous);
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged[0], "Unable to open com port (win error code: 13) - open: failed");
}

TEST_F(MainWindow, OperateMenuOpensTheLinkMonitorOverTheWindowsRecording)
{
    line->setCTS(true);
    line->setDSR(true);
    auto window = Open();
    auto* item = Child<QAction>(*window, "ActionMonitor");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "Link Monitor") << "a language file without the key shows the English text";
    EXPECT_TRUE(Child<QMenu>(*window, "NOperate")->actions().contains(item));

    item->trigger();
    auto* monitor = window->findChild<LinkMonitor*>("LinkMonitor");
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(monitor->isVisible());
    EXPECT_EQ(monitor->windowTitle(), "Link Monitor");
    Link(*window);
    EXPECT_EQ(monitor->Recorder().Count().framesOut, 2u) << "clearing and request programs";

    // Closing only hides the monitor: the object stays a child of the window, which is why
    // triggering the item again shows the same one. The recording belongs to the window, so it
    // counts the next reply meanwhile.
    monitor->close();
    Reply(*window, "00000001");
    EXPECT_EQ(window->Recording().Traffic().Count().repliesDecoded, 1u) << "closed, the recording goes on";
    item->trigger();
    EXPECT_EQ(window->findChildren<LinkMonitor*>().size(), 1) << "the same monitor shows again";
    EXPECT_TRUE(monitor->isVisible());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindow, OperateMenuOpensTheMachineStateWindow)
{
    auto window = Open();
    auto* item = Child<QAction>(*window, "ActionState");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "Machine state") << "a language file without the key shows the English text";
    EXPECT_TRUE(Child<QMenu>(*window, "NOperate")->actions().contains(item));

    item->trigger();
    auto* states = window->findChild<StateWindow*>("StateWindow");
    ASSERT_NE(states, nullptr);
    EXPECT_TRUE(states->isVisible());
    EXPECT_TRUE(states->windowTitle().startsWith("Machine state - ")) << "the machine named after the computer without a profile";
    EXPECT_EQ(states->findChild<QLabel*>("StateName")->text(), "No link");
    item->trigger();
    EXPECT_EQ(window->findChildren<StateWindow*>().size(), 1) << "the same window shows again";
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindow, OperateMenuOpensTheProfileEditorOnTheMachineIniBesideTheSettings)
{
    auto window = Open();
    auto* item = Child<QAction>(*window, "ActionProfileEditor");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "Machine profile...") << "a language file without the key shows the English text";
    EXPECT_TRUE(Child<QMenu>(*window, "NOperate")->actions().contains(item));
    // The first lambda works the editor once it shows; the second is the command that brings it
    // up.
    WhileDialogShows(
        [](QDialog& editor) {
            EXPECT_EQ(editor.windowTitle(), "Machine profile");
            Control<QTableWidget>(editor, "BitTable").item(2, 2)->setText("Door open");
            Click(editor, "ButtonOK");
        },
        [&] { item->trigger(); });
    // The file did not exist before. Saving writes the complete profile, so the generic Polling
    // state is written out too, although only a bit name was edited.
    EXPECT_EQ(folder.readFile("Config/Machine.ini"), "[Bits]\n2=Door open\n[States]\n1=Polling||unknown|#78909C\n");
    EXPECT_TRUE(boxes.empty());
}

// The monitor's last error is what made a Link fail (the refused open), not the write that
// followed from it; the next Link's failure replaces it.
TEST_F(MainWindow, TheMonitorKeepsTheFailureThatStartedAFailedLinkAsItsLastError)
{
    auto window = Open();
    Child<QAction>(*window, "ActionMonitor")->trigger();
    // Kept as a reference across the passes, so each check reads the counters as the latest link
    // left them.
    const auto& count = window->findChild<LinkMonitor*>("LinkMonitor")->Recorder().Count();
    const struct {
        int openError;
        const char* lastError;
    } links[] = {{EACCES, "Unable to open com port (win error code: 13)"},
                 {ENOENT, "Unable to open com port (win error code: 2)"}};
    for (const auto& link : links) {
        SCOPED_TRACE(link.lastError);
        line->failOpenWith(link.openError);
        Link(*window);
        EXPECT_THAT(count.lastError, ::testing::StartsWith(link.lastError));
    }
    // Two links with two boxes each, one for the open and one for the write that followed. The
    // counters keep just the first failure, but the operator is still told of both.
    EXPECT_EQ(boxes.size(), 4u) << "each Link still shows its two boxes";
}

// A state line holds name, bit conditions, kind and colour; an exclamation mark asks for a bit to
// be off. Word 00000001 has bit 0 alone and gives Running through 0 !1, while 00000003 has bits 0
// and 1 and gives Feed hold. Idle has no condition and comes last, for words that fit none of the
// others.
const std::string LatheMachineFile =
    "[Machine]\nName=Lathe 3\n[Bits]\n0=Cycle running\n1=Feed hold\n5=Alarm\n7=Emergency stop\n[States]\n"
    "1=Emergency stop|7|emergency|#D32F2F\n2=Alarm|5|alarm|#F57C00\n3=Feed hold|0 1|hold|#FBC02D\n"
    "4=Running|0 !1|running|#388E3C\n5=Idle||idle|#9E9E9E\n";

// The machine and state of each row of the history database, in time order.
std::vector<std::pair<std::string, std::string>> HistoryRows(const std::string& path)
{
    sqlite3* database = nullptr;
    std::vector<std::pair<std::string, std::string>> rows;
    // Opened read-only, so a missing database is not created by looking at it; a failed open gives
    // an empty list. Changes within the same millisecond are put in order by their sequence
    // number.
    if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        sqlite3_exec(
            database,
            "SELECT m.name, s.name FROM state_changes c JOIN machines m ON m.id = c.machine JOIN states s ON s.id = c.state"
            " ORDER BY c.time_ms, c.sequence",
            [](void* found, int, char** values, char**) {
                // SQLite calls back through a plain function pointer, so the list travels as the
                // untyped argument. Returning 0 asks for the next row; another value would stop
                // the query.
                static_cast<decltype(rows)*>(found)->emplace_back(values[0], values[1]);
                return 0;
            },
            &rows, nullptr);
    // Runs after a failed open too: SQLite usually hands out a handle even then, and closing a
    // null one does nothing.
    sqlite3_close(database);
    return rows;
}

// No monitor is ever opened: the states are decided and written from the Link on all the same,
// the closing of the port included.
TEST_F(MainWindow, TheLinkIsRecordedFromLinkOnWithNoWindowOpen)
{
    folder.writeFile("Config/Machine.ini", LatheMachineFile);
    auto window = OpenLinked();
    EXPECT_EQ(window->HistoryPath(), folder.file("Config/StateHistory.db"));
    EXPECT_EQ(window->MachineProfileFileToRead(), folder.file("Config/Machine.ini"));
    for (const char* word : {"00000001", "00000003"})
        Reply(*window, word);
    EXPECT_EQ(window->StateTracker().CurrentDefinition().Name, "Feed hold");
    EXPECT_EQ(window->Recording().Traffic().Count().repliesDecoded, 2u);
    EXPECT_EQ(window->Recording().Traffic().History().back().state, "Feed hold");
    EXPECT_EQ(window->findChild<LinkMonitor*>(), nullptr);
    // The database is read only once the window is gone, as its end closes the port and so adds
    // the last row.
    window.reset();

    using Row = std::pair<std::string, std::string>;
    // Two replies give four rows, because the time before the first reply and the closing of the
    // port are states as well.
    EXPECT_EQ(HistoryRows(folder.file("Config/StateHistory.db")),
              (std::vector<Row>{{"Lathe 3", "No link"},
                                 {"Lathe 3", "Running"},
                                 {"Lathe 3", "Feed hold"},
                                 {"Lathe 3", "No link"}}));
    EXPECT_EQ(folder.readFile("Config/Machine.ini"), LatheMachineFile) << "never written";
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindow, AMonitorOpenedAfterLinkShowsAllSinceLinkAndItsAppendGoesOnWhenClosed)
{
    auto window = OpenLinked();
    Reply(*window, "00000001");

    Child<QAction>(*window, "ActionMonitor")->trigger();
    auto* monitor = window->findChild<LinkMonitor*>("LinkMonitor");
    // Found through the main window, since the monitor is its child. The 2 counts the clearing and
    // request programs, both sent before the monitor existed.
    EXPECT_EQ(Child<QLabel>(*window, "FramesOutValue")->text(), "2");
    EXPECT_EQ(Child<QLabel>(*window, "RepliesValue")->text(), "1");
    EXPECT_EQ(Child<QLabel>(*window, "StatusWordValue")->text(), "00000001");
    monitor->AppendHistory(folder.file("appended.csv"));
    monitor->close();
    Reply(*window, "00000002");
    // The row may reach the file some time after the tick, so the file is read again until its
    // last line is the expected one.
    EXPECT_TRUE(WaitFor([&] { return folder.readFile("appended.csv").ends_with(",00000002,00000003,Polling\n"); }))
        << folder.readFile("appended.csv");
}

// A profile with problems: they are told, once, beside the window and on standard error, without
// a box that holds the program up; the generic profile is used and the file left as it is. Put
// right and read again, it decides the state at once.
TEST_F(MainWindow, AProfileWithProblemsIsToldWithoutHoldingTheProgramAndReadAgainOnAsking)
{
    // The fourth line names the kind idel, which is not a known one. Counting the section headers,
    // that is where the 4 in the expected message comes from.
    const std::string bad = "[Machine]\nName=Lathe 3\n[States]\n1=Idle||idel|#9E9E9E\n";
    folder.writeFile("Config/Machine.ini", bad);
    auto window = OpenLinked();
    auto* notice = window->findChild<QMessageBox*>("RecordingNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isVisible()) << "it waits for the main window";
    window->show();
    EXPECT_TRUE(notice->isVisible());
    EXPECT_LE(std::abs(notice->frameGeometry().top() - window->frameGeometry().top()), 4) << "level with the window";
    EXPECT_TRUE(window->screen()->availableGeometry().contains(notice->frameGeometry())) << "on the screen";
    EXPECT_FALSE(notice->isModal());
    EXPECT_THAT(notice->text().toStdString(), ::testing::StartsWith(folder.file("Config/Machine.ini") + ":4: "));
    // One line break means two lines of text: the problem, and what is done about it.
    EXPECT_EQ(notice->text().count('\n'), 1) << "one problem, told once, and what the recording goes on with";
    EXPECT_THAT(notice->text().toStdString(), ::testing::HasSubstr("DID NOT LOAD; Lathe 3 is recorded with the generic profile"));
    EXPECT_EQ(window->StateTracker().Profile(), GenericMachineProfile());
    EXPECT_EQ(folder.readFile("Config/Machine.ini"), bad);

    Reply(*window, "00000001");
    EXPECT_EQ(window->StateTracker().CurrentDefinition().Name, "Polling");
    folder.writeFile("Config/Machine.ini", LatheMachineFile);
    window->ReloadMachineProfile();
    // No reply has come since the reload. The last word, 00000001, is judged again by the new
    // profile, and its bit 0 turns Polling into Running.
    EXPECT_EQ(window->StateTracker().CurrentDefinition().Name, "Running");
    EXPECT_EQ(window->StateTracker().Profile().BitName(5), "Alarm");
    EXPECT_TRUE(boxes.empty());
}

// The state window is told the link's lines by the recording: DSR off is why there is no link.
TEST_F(MainWindow, TheStateWindowSaysTheDsrLineIsOffWhenThatIsWhyThereIsNoLink)
{
    auto window = OpenLinked();
    Reply(*window, "00000001");
    // The state window is opened only after DSR has dropped and one more tick has run, so it must
    // give the reason for something that happened before it existed.
    line->setDSR(false);
    ASSERT_TRUE(WaitFor([&] { return Panel(*window, 0) == "DSR OFF"; }));
    window->Timer1Timer();
    Child<QAction>(*window, "ActionState")->trigger();
    EXPECT_THAT(Child<QLabel>(*window, "LinkHealth")->text().toStdString(), ::testing::HasSubstr("DSR line is off"));
}

// A damaged history is told with an offer to start a new one; taken, the damaged file is kept
// aside under a dated name and the states go to a new one.
TEST_F(MainWindow, ACorruptHistoryCanBeMovedAsideForANewOne)
{
    // A SQLite file starts with a fixed header. 8192 times the letter x has none, so the file is
    // there but cannot be read as a database.
    folder.writeFile("Config/StateHistory.db", std::string(8192, 'x'));
    auto window = OpenLinked();
    window->show();
    QPushButton* offer = nullptr;
    // The damage is reported some time after opening, so the test waits for the button and keeps
    // the pointer it found.
    ASSERT_TRUE(WaitFor([&] { return (offer = window->findChild<QPushButton*>("NewHistoryButton")) != nullptr; }));
    EXPECT_EQ(offer->text(), "Start a new history");
    offer->click();
    Reply(*window, "00000001");
    // Only the beginning of the name is compared, because the rest changes with the date.
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& entry : std::filesystem::directory_iterator(folder.file("Config")))
            if (entry.path().filename().string().starts_with("StateHistory-corrupt-"))
                return true;
        return false;
    })) << "kept aside";
    // Ends the window first, so that what it still had to write is in the new file before that is
    // read.
    window.reset();
    EXPECT_FALSE(MachinesInHistory(folder.file("Config/StateHistory.db")).empty()) << "a new history, written";
}

// A history that cannot be written is told, and the link goes on.
TEST_F(MainWindow, AHistoryThatCannotBeOpenedIsToldAndTheLinkGoesOn)
{
    // A folder with the database's name takes its place, so SQLite cannot open or create the file
    // there.
    folder.makeFolder("Config/StateHistory.db");
    auto window = OpenLinked();
    window->show();
    // Gives an empty text both when there is no notice and when it is still hidden, so waiting for
    // a text means waiting until the operator can see it.
    const auto noticeText = [&] {
        auto* notice = window->findChild<QMessageBox*>("RecordingNotice");
        return notice && notice->isVisible() ? notice->text().toStdString() : std::string();
    };
    ASSERT_TRUE(WaitFor([&] { return !noticeText().empty(); }));
    EXPECT_THAT(noticeText(), ::testing::HasSubstr("StateHistory.db"));
    Reply(*window, "00000001");
    EXPECT_EQ(window->StateTracker().CurrentDefinition().Name, "Polling");
    EXPECT_TRUE(window->Polling());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindow, CommSetupWithoutTheLibraryClosesThePortAndWritesTheSettings)
{
    line->setCTS(true);
    line->setDSR(true);
    auto window = Open();
    Link(*window);
    ASSERT_TRUE(window->Link().Port().Connected());
    Child<QAction>(*window, "Comm1")->trigger();
    // There is no library in the folder, so no dialog comes up, yet the command still closes the
    // port and saves. The poll is not touched and simply finds a closed port.
    EXPECT_FALSE(window->Link().Port().Connected());
    EXPECT_EQ(Panels(*window), (QStringList{"DSR OFF", "CTS OFF", "COM1-38400-E-7-2"}));
    EXPECT_TRUE(window->Polling()) << "the poll keeps its state";
    EXPECT_TRUE(folder.exists("Config/Environment.ini"));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindow, LanguageCommandWithoutTheLibraryReadsTheCaptionsAgain)
{
    folder.writeFile("Language/English.Ini", EnglishTexts);
    auto window = Open();
    folder.writeFile("Language/English.Ini", "[Time]\nLink=Connect\n");
    Child<QAction>(*window, "N16")->trigger();
    EXPECT_EQ(Child<QPushButton>(*window, "ButtonLink")->text(), "Connect");
    // The new file has no Form_Caption, and the title turns empty. Rereading replaces the captions
    // as a whole and keeps no old text for a missing key.
    EXPECT_EQ(window->windowTitle(), "");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindow, PollDecodesTheNewestReplyOnlyWhileDsrIsOn)
{
    // CTS alone is enough for the link command to open the port and start the poll, so the ticks
    // below are held back by DSR only.
    line->setCTS(true);
    auto window = Open();
    Link(*window);
    // The digits above 9 are the characters that follow 9 in ASCII, not letters: a colon is 0x3A,
    // and less 0x30 that is 10. So 1234:;<= reads as 1234ABCD.
    line->receive(ReplyFrame("1234:;<="));
    window->Timer1Timer();
    EXPECT_EQ(window->Replies().WritePos(), 0) << "DSR off: nothing is read";

    line->setDSR(true);
    ASSERT_TRUE(WaitFor([&] { return window->CurrentLineStatus().DSR; }));
    // No new reply was fed in. The one that came while DSR was off was still in the line, and this
    // tick takes it.
    window->Timer1Timer();
    EXPECT_EQ(window->Replies().ControllerStatusWord(), 0x1234ABCDu);
    line->receive(ReplyFrame("?>=<;:98"));
    window->Timer1Timer();
    EXPECT_EQ(window->Replies().ControllerStatusWord(), 0xFEDCBA98u);
}

TEST_F(MainWindow, MdiBlocksWaitTheIntervalAfterEveryBlockEvenWhenSkipped)
{
    folder.writeFile("Config/Environment.ini", "[Main]\nsleep_time=700\n");
    auto window = Open();
    // The port was never opened, so nothing can be sent, yet two blocks still give two waits of
    // the 700 ms read from the settings.
    window->SendMdiBlocks({"G0 X1", "G0 X2"});
    EXPECT_TRUE(line->written().empty()) << "flags clear: nothing goes out";
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(700), std::chrono::milliseconds(700)}));

    line->setCTS(true);
    line->setDSR(true);
    Link(*window);
    line->clearActions();
    window->SendMdiBlocks({"G0 X1"});
    // With both lines up the block goes out, and nothing but that block's program is written.
    EXPECT_EQ(line->written(), MdiBlockProgram("G0 X1"));
}

// The dialog commands with the real library beside the program, driven as an operator does.
class MainWindowWithLibrary : public MainWindow {
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        // The library has to lie in the program folder under its Linux name before a command looks
        // for it; without it the commands run with no dialog, as the tests above show.
        folder.copyIn(RS232_LIBRARY_FILE, DynamicLibrary::LinuxFileName("RS232.dll"));
        folder.writeFile("Language/English.Ini", EnglishTexts);
    }
};

TEST_F(MainWindowWithLibrary, CommSetupOkAppliesAndSavesTheNewSettings)
{
    line->setCTS(true);
    line->setDSR(true);
    auto window = Open();
    Link(*window);
    WhileDialogShows(
        [](QDialog& dialog) {
            // Index 6 is 115200 baud, and the same 6 is what the settings file must hold
            // afterwards. The other fields are left alone and keep their defaults.
            Control<QComboBox>(dialog, "ComboBoxBaud").setCurrentIndex(6);
            Click(dialog, "BitBtn1");
        },
        [&] { Child<QAction>(*window, "Comm1")->trigger(); });
    EXPECT_FALSE(window->Link().Port().Connected());
    EXPECT_EQ(Panels(*window), (QStringList{"DSR OFF", "CTS OFF", "COM1-115200-E-7-2"}));
    EXPECT_NE(Settings().find("Baud=6"), std::string::npos);
}

TEST_F(MainWindowWithLibrary, CommSetupCancelStillClosesThePortAndKeepsTheSettings)
{
    // Port 0 is out of range and 100 is not the default pause, so a cancel that corrected or reset
    // the settings would show in the final comparison.
    folder.writeFile("Config/Environment.ini", "[Main]\nPort=0\nsleep_time=100\n");
    line->setCTS(true);
    line->setDSR(true);
    auto window = Open();
    Link(*window);
    WhileDialogShows([](QDialog& dialog) { Click(dialog, "BitBtn2"); },
                     [&] { Child<QAction>(*window, "Comm1")->trigger(); });
    EXPECT_FALSE(window->Link().Port().Connected());
    EXPECT_EQ(Panels(*window).mid(0, 2), (QStringList{"DSR OFF", "CTS OFF"}));
    EXPECT_EQ(window->CurrentLineSettings(), (LineSettings{.Port = 0, .SleepTime = 100})) << "out of range, untouched";
}

TEST_F(MainWindowWithLibrary, LanguageChosenReachesTheCaptionsAndTheSettingsAtTheNextClose)
{
    // The escapes are the UTF-8 bytes of the text. The space before CNC also ends the last escape;
    // without it the C would be read as another hex digit.
    folder.writeFile("Language/Chinese.Ini", "[Time]\nLink=\xe8\xbf\x9e\xe6\x8e\xa5 CNC\n");
    auto window = Open();
    WhileDialogShows(
        [](QDialog& dialog) {
            Click(dialog, "RGLanguageItem0");
            Click(dialog, "ButtonOK");
        },
        [&] { Child<QAction>(*window, "N16")->trigger(); });
    EXPECT_EQ(window->CurrentLanguageIndex(), 0);
    EXPECT_EQ(Child<QPushButton>(*window, "ButtonLink")->text(), QString::fromUtf8("\xe8\xbf\x9e\xe6\x8e\xa5 CNC"));
    EXPECT_FALSE(folder.exists("Config/Environment.ini")) << "not written by the language command";
    // Until now the choice lived only in the window. Closing it is what writes the new index to
    // the file.
    Child<QAction>(*window, "ActionExit")->trigger();
    EXPECT_NE(Settings().find("language_index=0"), std::string::npos);
}

TEST_F(MainWindowWithLibrary, QtsOwnButtonTextsFollowTheLanguageChosen)
{
    if (const std::string missing = MissingChineseQtTranslations(); !missing.empty())
        GTEST_SKIP() << missing;
    folder.writeFile("Config/Environment.ini", "[Main]\nlanguage_index=0\n");
    auto window = Open();
    ASSERT_EQ(QtButtonTexts(), TranslatedButtonTexts("zh_CN"));
    // Starting from index 0, each choice differs from the one before it, so every pass has to
    // bring about a real change of the button texts while the window stays open.
    const std::pair<const char*, QStringList> choices[] = {
        {"RGLanguageItem1", EnglishButtonTexts},
        {"RGLanguageItem2", TranslatedButtonTexts("zh_TW")},
        {"RGLanguageItem0", TranslatedButtonTexts("zh_CN")},
    };
    for (const auto& [item, expected] : choices) {
        SCOPED_TRACE(item);
        WhileDialogShows(
            [item = item](QDialog& dialog) {
                Click(dialog, item);
                Click(dialog, "ButtonOK");
            },
            [&] { Child<QAction>(*window, "N16")->trigger(); });
        EXPECT_EQ(QtButtonTexts(), expected);
    }
}

}  // namespace
