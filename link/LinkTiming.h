#pragma once
// How often a link polls its controller and how long it waits before trying again after a
// failure. The program's window, the headless service and its broker client all keep this
// one rhythm.

#include <chrono>

// The poll tick: the line is drained into the reply ring and the status word decoded.
inline constexpr std::chrono::milliseconds PollInterval{165};

// The wait before the first retry after a failure, and the longest wait: it doubles between them.
inline constexpr std::chrono::seconds FirstRelinkDelay{1};
inline constexpr std::chrono::seconds LongestRelinkDelay{30};

// The wait before relinking after the given number of failures in a row (1 for the first):
// FirstRelinkDelay, doubling, at most LongestRelinkDelay.
std::chrono::milliseconds RelinkDelay(int failures);
