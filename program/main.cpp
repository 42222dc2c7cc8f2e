// Timer, the window program: the main window (FormTime.h) linked to one controller. Its threads
// are written down here, at the root of all that starts them, as the service's are in its
// EventLoop.h; and what each may touch:
//
//   The GUI thread (main)        Owns everything: the windows, the link session with its port,
//                                the machine state tracker, the recorder and the settings.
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
//   A name look-up thread        One per open of a network line (NetworkSerialDevice.h): it
//                                waits in the system's resolver and hands the answer to the open,
//                                which waits for it only up to its time limit. Detached, as the
//                                service's are: one that hangs is left behind at exit, which it
//                                never holds up, and its answer dropped.
//
// Beyond the event queue, only these are used from two threads, each made for it: an open port's
// device (the watcher's wait and its interrupt, SerialDevice.h), a look-up's answer, under its own
// lock, the state history's queue and standard error (whole lines).

#include "CommandLine.h"
#include "ErrorDisplay.h"
#include "FileSystem.h"
#include "FirstFrame.h"
#include "FormTime.h"
#include "LinkRecorder.h"
#include "PortMap.h"
#include "CloseOnTerminationSignals.h"

#include <QApplication>
#include <QTimer>

#include <iostream>
#include <string>
#include <vector>

namespace {

int EndAsAsked(const CommandLine& commandLine)
{
    std::cout << commandLine.Output << std::flush;
    std::cerr << commandLine.Error << std::flush;
    return *commandLine.ExitStatus;
}

}  // namespace

int main(int argc, char** argv)
{
    // A status history appended to a pipe whose reader leaves must not end the program before
    // its settings are saved: the write is told EPIPE and the appending stops with a message.
    IgnoreBrokenPipes();
    // Judged before the application object exists, so --help, --version and a mistyped option
    // are answered where no display is.
    const CommandLine commandLine = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), TIMER_VERSION);
    if (commandLine.ExitStatus)
        return EndAsAsked(commandLine);

    QApplication application(argc, argv);
    QApplication::setApplicationName("Timer");
    try {
        const std::string folder = ProgramFolder();
        TFormTime FormTime(folder, SystemDeviceOpener(folder));
        CloseOnTerminationSignals(FormTime);
        ReportFirstFrameWhenAsked(FormTime);
        FormTime.show();
        // Run as the menu item and the button run them, so that a close asked for meanwhile
        // waits until the command and its boxes have ended.
        if (commandLine.Monitor)
            FormTime.RunCommand(&TFormTime::ActionMonitorExecute);
        if (commandLine.State)
            FormTime.RunCommand(&TFormTime::ActionStateExecute);
        if (commandLine.Link)
            QTimer::singleShot(0, &FormTime, [&FormTime] { FormTime.RunCommand(&TFormTime::ButtonLinkClick); });
        // After Link, so that the editor's live bits come from a link already asked for.
        if (commandLine.ProfileEditor)
            QTimer::singleShot(0, &FormTime, [&FormTime] { FormTime.RunCommand(&TFormTime::ActionProfileEditorExecute); });
        return QApplication::exec();
    } catch (...) {
        // Start-up failed: show why, then end.
        ShowCurrentException();
        return 1;
    }
}
