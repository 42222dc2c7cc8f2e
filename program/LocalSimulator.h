#pragma once
// A controller simulator (cnc-sim) on this machine, for linking without a controller: started
// on a free loopback port, it runs until it is stopped or the application ends.

#include <string>

// Starts program (the cnc-sim beside ours) listening on 127.0.0.1 at a port it picks, waits until
// it listens and returns its address "rfc2217://127.0.0.1:<port>". Throws std::runtime_error with
// what went wrong when it cannot be started or does not listen within a few seconds. Needs the
// application object, which owns the process.
std::string StartLocalSimulator(const std::string& program);

// Stops the simulator started at address; nothing when none runs there.
void StopLocalSimulator(const std::string& address);
