#pragma once
// Which processes hold a file open, as /proc shows them: asked when a device is busy, to name
// the program in the way.

#include <string>
#include <vector>

// "pid (name)" of every process with a file descriptor open on path; empty when none can be seen
// (other users' processes are hidden from an ordinary user) or path does not exist.
std::vector<std::string> ProcessesHolding(const std::string& path);
