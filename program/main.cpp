#include "CommandLine.h"
#include "ErrorDisplay.h"
#include "FileSystem.h"
#include "FormTime.h"
#include "PortMap.h"
#include "CloseOnTerminationSignals.h"

#include <QApplication>
#include <QTimer>

#include <iostream>
#include <string>
#include <vector>

namespace {

CommandLine ReadCommandLine(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return ParseCommandLine(arguments, TIMER_VERSION);
}

int EndAsAsked(const CommandLine& commandLine)
{
    std::cout << commandLine.Output << std::flush;
    std::cerr << commandLine.Error << std::flush;
    return *commandLine.ExitStatus;
}

}  // namespace

int main(int argc, char** argv)
{
    // --help and --version answer before the application object exists, so they work where no
    // display is; anything else waits until Qt has taken out its own options.
    if (const CommandLine early = ReadCommandLine(argc, argv); early.ExitStatus == 0)
        return EndAsAsked(early);

    QApplication application(argc, argv);
    QApplication::setApplicationName("Timer");
    const CommandLine commandLine = ReadCommandLine(argc, argv);
    if (commandLine.ExitStatus)
        return EndAsAsked(commandLine);
    try {
        const std::string folder = ProgramFolder();
        TFormTime FormTime(folder, SystemDeviceOpener(folder));
        CloseOnTerminationSignals(FormTime);
        FormTime.show();
        if (commandLine.Monitor)
            FormTime.ActionMonitorExecute();
        if (commandLine.Link)
            QTimer::singleShot(0, &FormTime, [&FormTime] { RunGuarded([&] { FormTime.ButtonLinkClick(); }); });
        return QApplication::exec();
    } catch (...) {
        // Start-up failed: show why, then end.
        ShowCurrentException();
        return 1;
    }
}
