// Timer, the window program: the main window (FormTime.h, where its threads are written down)
// linked to one controller.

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
    const CommandLine commandLine = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), CNC_TIMER_VERSION);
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
