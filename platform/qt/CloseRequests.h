#pragma once
// Close requests that arrive while a command of the window runs (a write waiting on a slow
// server, a dialog or a message box open) are kept, and carried out once the command and its
// boxes have ended, instead of closing the window under the command or being lost.

#include "ErrorDisplay.h"

class QWidget;

class CloseRequests {
public:
    explicit CloseRequests(QWidget& window) : window_(window) {}

    // Runs a command or event handler of the window (its exceptions go to the standard error
    // display); a close kept meanwhile is carried out after the outermost one has returned.
    template <class Handler>
    void RunCommand(Handler&& handler)
    {
        Started();
        RunGuarded(handler);
        Ended();
    }

    // For the window's close event: true when the request came from an event loop that runs
    // inside a command (its dialog's, its box's); the request is then kept and the event is to
    // be ignored. A close the command itself makes (Exit) goes ahead at once.
    bool KeepWhileCommandRuns();

private:
    void Started();
    void Ended();

    QWidget& window_;
    int running_ = 0;
    int loopLevelOfCommand_ = 0;
    bool kept_ = false;
};
