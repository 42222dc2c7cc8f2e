/*
 * Holds the bit's level, the running clock and the count behind the inline Decoded, which calls
 * Count at a counting edge.
 */
#include "PartCounter.h"

PartCounter::PartCounter(std::optional<PartCounting> counting) : counting_(counting) {}

void PartCounter::SetCounting(std::optional<PartCounting> counting)
{
    if (counting == counting_)
        return;
    counting_ = counting;
    level_.reset();  // another bit: its level is not known yet
}

void PartCounter::Restart()
{
    level_.reset();
    havePrevious_ = false;
    ranMs_ = 0;
}

void PartCounter::RunningChanged(bool running, std::int64_t utcMs)
{
    if (running == running_)
        return;
    if (running_)
        ranMs_ += utcMs - runningSinceMs_;
    else
        runningSinceMs_ = utcMs;
    running_ = running;
}

CountedPart PartCounter::Count(std::int64_t utcMs)
{
    CountedPart part{utcMs, std::nullopt};
    // With 3000 ms in closed stretches and 500 ms in the open one, the cycle is 3500.
    if (havePrevious_)
        part.CycleMs = ranMs_ + (running_ ? utcMs - runningSinceMs_ : 0);
    havePrevious_ = true;
    ranMs_ = 0;
    // An open stretch restarts here, or the next cycle would count it again.
    runningSinceMs_ = utcMs;
    ++counted_;
    return part;
}
