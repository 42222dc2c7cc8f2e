#include "LinkTiming.h"

#include <algorithm>

std::chrono::milliseconds RelinkDelay(int failures)
{
    const std::chrono::milliseconds first = FirstRelinkDelay;
    const std::chrono::milliseconds longest = LongestRelinkDelay;
    // Five doublings already pass the longest wait; clamping first keeps the shift small.
    const int doublings = std::clamp(failures - 1, 0, 5);
    return std::min(first * (1 << doublings), longest);
}
