#include "ErrorDisplay.h"
#include "FileSystem.h"
#include "FormTime.h"
#include "PortMap.h"
#include "CloseOnTerminationSignals.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName("Timer");
    try {
        const std::string folder = ProgramFolder();
        TFormTime FormTime(folder, SystemDeviceOpener(folder));
        CloseOnTerminationSignals(FormTime);
        FormTime.show();
        return QApplication::exec();
    } catch (...) {
        // Start-up failed: show why, then end.
        ShowCurrentException();
        return 1;
    }
}
