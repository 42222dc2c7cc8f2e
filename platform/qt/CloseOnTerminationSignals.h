#pragma once
// Termination signals (TerminationSignals.h) end the session: open modal dialogs close as if
// Cancel were pressed, messages go to standard error from then on (ErrorDisplay.h), and the
// window is closed the ordinary way, as its close box does, on the main thread, so that its
// close steps run. A window whose close then fails ends the program with a non-zero status.

class QWidget;

void CloseOnTerminationSignals(QWidget& window);
