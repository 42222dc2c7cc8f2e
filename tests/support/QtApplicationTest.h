#pragma once
// Included by every test program that needs the application object: windows, timers, hand-overs
// from worker threads to the main thread, or Qt resident in the process. tests/CMakeLists.txt
// reads this include from the test's file and gives that program the Qt main (which owns the
// QApplication) and its folder's Qt libraries; a test without it links no Qt at all.

#include <QApplication>
