#pragma once
// A desktop session that ends, or a script that stops the program, sends SIGTERM (or SIGINT,
// SIGHUP). Left to the default, the program would die without its close steps and the
// operator's settings would be lost; instead each signal is turned into a byte on a descriptor
// that the program's event loop watches, so the close runs the ordinary way.

// Installs the handlers (once) and returns the descriptor that becomes readable when a
// termination signal arrives; -1 when no descriptor could be made (the signals keep their default).
int TerminationSignalDescriptor();

// Takes one arrival off the descriptor, so that it is not reported twice, and returns which
// signal it was (SIGTERM, SIGINT or SIGHUP); 0 when there was none.
int AcknowledgeTerminationSignal();
