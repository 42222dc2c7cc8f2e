#pragma once
// Termination signals (TerminationSignals.h) close a window the ordinary way, as its close box
// does, on the main thread, so that its close steps run.

class QWidget;

void CloseOnTerminationSignals(QWidget& window);
