#pragma once
// A desktop session that ends, or a script that stops the program, sends SIGTERM (or SIGINT,
// SIGHUP). Left to the default, the program would die without its close steps and the
// operator's settings would be lost; instead the signal closes the window the ordinary way.

class QWidget;

// From now on each termination signal closes window (as its close box does), on the main thread.
void CloseOnTerminationSignals(QWidget& window);
