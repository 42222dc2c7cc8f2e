#include "WaitFor.h"

#include <QApplication>
#include <gtest/gtest.h>

void RunPendingEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// One QApplication for every test program, offscreen unless told otherwise, so windows,
// timers and queued hand-overs from worker threads work the way they do in the program.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", "offscreen").toUtf8());
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
