#pragma once
// TFormTime: the main window. It owns the link session, the poll timer and the line settings,
// and wires the commands to them; the work itself lives in the plain C++ pieces beside it
// (settings file, port configuration, the link session with its frames and reply ring). The
// window shows what the session reports.
//
// It also owns the recording of the link for the whole run, whatever windows are open
// (LinkRecording.h: the machine's states by the profile of Config/Machine.ini, the counters,
// traffic log and status history the monitor shows) and the state history it feeds
// (Config/StateHistory.db beside the settings). Problems of the recording (a bad profile, a
// history or an append file that cannot be written) go to standard error and to a notice that
// does not hold the program up.
//
// The threads of Timer, written down here, with the window that owns what starts them, as the
// service's are in its EventLoop.h; and what each may touch:
//
//   The GUI thread (main)        Owns everything: the windows, the link session with its port,
//                                the link's recording (LinkRecording.h) and the settings.
//                                Every change of state happens here. Work from the other threads
//                                comes through the application's event queue (QtMainThreadPost,
//                                MainThread.h, and queued calls), the one way in.
//   The port's line watcher      One while a port is open (ComPort.h): sleeps on the device's
//                                modem lines (a network line's on its socket), posts each change
//                                and waits until the GUI thread has run it. The port's Close()
//                                stops and joins it.
//   The history's writer         The state history's own thread (StateHistory.h), from the first
//                                change of state: writes the changes the GUI thread queues, under
//                                the history's lock; tells its problems to standard error and
//                                queues the notice for the GUI thread.
//   The status CSV's appender    One while the monitor's status history is appended to a CSV
//                                file (LinkRecorder.h): writes the rows the GUI thread queues,
//                                whole or not at all, and posts its failure back.
//   A name look-up thread        One per open of a network line (NetworkSerialDevice.h): it
//                                waits in the system's resolver and hands the answer to the open,
//                                which waits for it only up to its time limit. Detached, as the
//                                service's are: one that hangs is left behind at exit, which it
//                                never holds up, and its answer dropped.
//
// Beyond the event queue, only these are used from two threads, each made for it: an open port's
// device (the watcher's wait and its interrupt, SerialDevice.h), a look-up's answer, under its own
// lock, the state history's queue, the appender's queue and standard error (whole lines).

#include "CloseRequests.h"
#include "LineSettings.h"
#include "LinkRecording.h"
#include "OperatorSink.h"
#include "StopList.h"
#include "LinkSession.h"
#include "ProfileChoice.h"
#include "QtOwnTexts.h"
#include "StateHistory.h"

#include <QMainWindow>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DesktopNotifier;
class LinkMonitor;
class ReasonPrompt;
class StateWindow;
class QAction;
class QLabel;
class QMessageBox;
class QTimer;
namespace Ui {
class FormTime;
}

class TFormTime : public QMainWindow {
    Q_OBJECT

public:
    // programFolder: the folder that holds the program, without a trailing separator; settings
    // and language files are found there. openDevice: the device layer behind the link's port.
    TFormTime(std::string programFolder, TComPort::DeviceOpener openDevice, QWidget* parent = nullptr);
    ~TFormTime() override;

    // The link the window drives: its port (settings, Connected()), flags and reply ring; a
    // monitor attaches its observer here.
    LinkSession& Link() { return Session; }
    const LinkSession& Link() const { return Session; }
    // Whether the poll timer Timer1 runs (from the first Link command on).
    bool Polling() const;

    const LineSettings& CurrentLineSettings() const { return Line; }
    std::int32_t CurrentLanguageIndex() const { return LanguageIndex; }
    const LineStatus& CurrentLineStatus() const { return Session.Status(); }
    const ReplyRing& Replies() const { return Session.Replies(); }

    // The recording of the link, from the window's start to its end.
    const LinkRecording& Recording() const { return *Recorded; }
    const MachineStateTracker& StateTracker() const { return Recorded->States(); }
    // The profile file read at start and by ReloadMachineProfile, and the one an editor writes
    // (the per-user store of an installed copy; SettingsLocation.h). The program never writes it.
    std::string MachineProfileFileToRead() const;
    std::string MachineProfileFileToWrite() const;
    // Reads the profile file again and hands it to the recording, which decides the state at once;
    // its problems are shown as at start, and the generic profile is used. The machine's name
    // and the history's KeepDays stay as they were at start.
    void ReloadMachineProfile();
    // The state history database (Config/StateHistory.db beside Environment.ini).
    std::string HistoryPath() const;

    // The pause between MDI blocks; tests replace it to watch the waits.
    std::function<void(std::chrono::milliseconds)> MdiWait;

    // Runs one of the commands below the way the window's own buttons and menu items do: its
    // errors are shown, and a close asked for meanwhile waits until it has ended.
    void RunCommand(void (TFormTime::*command)());

    // Commands and event handlers.
    void FormCreate();
    void FormClose();
    void ActionExitExecute();
    void ActionSetupExecute();
    void ActionLanguageExecute();
    // Opens the link monitor (Operate menu), or brings it to the front.
    void ActionMonitorExecute();
    // Opens the machine state window (Operate menu), or brings it to the front.
    void ActionStateExecute();
    void ActionPortMapExecute();
    // Opens the machine profile editor (Operate menu) on the Machine.ini beside the settings.
    void ActionProfileEditorExecute();
    void ButtonLinkClick();
    void Timer1Timer();
    void ComPortCTSChange(bool OnOff);
    void ComPortDSRChange(bool OnOff);

    // Operations.
    void ReadEnvironment();
    void WriteEnvironment();
    void ApplyLanguage(std::int32_t languageIndex);
    void ApplyLineSettings();
    void OpenComPort();
    void CloseComPort();
    void SendClearProgram();
    void SendRequestProgram(std::string request);
    void SendMdiBlock(std::string block);
    // Sends each block in turn and waits the MDI interval after every one, the last included.
    void SendMdiBlocks(const std::vector<std::string>& blocks);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildStatusPanels();
    void BindCommands();
    // An item added at the end of the Operate menu, running handler as a command.
    QAction* AddOperateCommand(const char* objectName, void (TFormTime::*handler)());
    void ShowPictures();
    void RefreshMenuItems();
    std::string ProgramFolderWithSeparator() const;
    // The profile file's reading; its problems are shown.
    ProfileInForce ReadProfileShowingProblems();
    StateHistory& OpenHistory();
    // The history opened once, for the recording and for the reasons and scrap given.
    StateHistory& HistoryForWriting();
    // The recording's news for the operator: the reason prompt, the alerts' notifications.
    void WatchForOperator();
    // To standard error and to the notice window, which gathers them until it is closed.
    void ShowRecordingProblem(const std::string& text);
    void ShowNotice(const std::string& text);
    void PresentNotice();
    void OfferNewHistory();
    template <class Function, class... Arguments>
    void CallLibraryExport(const char* exportName, Arguments... arguments);

    LinkSession Session;
    QTimer* Timer1;
    std::unique_ptr<Ui::FormTime> ui;
    QAction* ActionPortMap;
    std::vector<QLabel*> Panels;
    const std::string ProgramFolder;
    LineSettings Line;
    std::int32_t LanguageIndex = 1;
    // The address the port was last opened on (the port map's entry at that moment).
    std::string OpenedAddress;
    QtOwnTexts QtTexts;  // follows the language, read only for a language other than English
    QAction* ActionMonitor = nullptr;
    QAction* ActionState = nullptr;
    QAction* ActionProfileEditor = nullptr;
    // The history, and the recording that feeds it (which goes first).
    std::unique_ptr<StateHistory> History;  // opened at the first thing to record
    HistorySink HistoryWriter{[this]() -> StateHistory& { return HistoryForWriting(); }};
    OperatorSink OperatorEvents;
    StopListOptions StopOptions;  // the state window's, kept in the settings file
    ReasonPrompt* Prompt = nullptr;
    DesktopNotifier* Notifier = nullptr;
    std::unique_ptr<LinkRecording> Recorded;
    QMessageBox* Notice = nullptr;           // made at the first problem
    bool NoticePending = false;              // told before the window showed
    // The windows on the recording, made at their first use; they go before it.
    std::unique_ptr<LinkMonitor> Monitor;
    std::unique_ptr<StateWindow> States;
    CloseRequests Requests{*this};
};
