#pragma once
// A window's first frame: the moment it has been drawn and handed to the display.

#include <functional>

class QWidget;

// Runs work once, after window's first frame: for start-up work the window does not need to
// show itself. Nothing runs while the window is never shown.
void AfterFirstFrame(QWidget& window, std::function<void()> work);

// Start-up timing from outside: with the environment variable TIMER_FIRST_FRAME_REPORT set (to
// anything), window's first frame prints
// "first-frame <microseconds since 1970> <microseconds on a processor so far>" on standard output
// and ends the application. bench/startup.sh compares the program with a bare window this way;
// unset, nothing is watched.
inline constexpr const char* FirstFrameReportVariable = "TIMER_FIRST_FRAME_REPORT";
void ReportFirstFrameWhenAsked(QWidget& window);
