// The yardstick for the program's start-up: a bare Qt main window of the same make (menu bar,
// status bar, one button), shown. bench/startup.sh times both to their first frame.
#include "FirstFrame.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.menuBar()->addMenu("File")->addAction("Exit");
    window.statusBar()->showMessage("Ready");
    window.setCentralWidget(new QPushButton("Link"));
    ReportFirstFrameWhenAsked(window);
    window.show();
    return QApplication::exec();
}
