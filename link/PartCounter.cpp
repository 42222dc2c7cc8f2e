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

std::optional<CountedPart> PartCounter::Decoded(std::uint32_t word, std::int64_t utcMs)
{
    if (!counting_)
        return std::nullopt;
    const bool level = ((word >> counting_->Bit) & 1U) != 0;
    const bool counts = level_ && *level_ != level && level == (counting_->Edge == BitEdge::Rises);
    level_ = level;
    if (!counts)
        return std::nullopt;
    CountedPart part{utcMs, std::nullopt};
    if (havePrevious_)
        part.CycleMs = ranMs_ + (running_ ? utcMs - runningSinceMs_ : 0);
    havePrevious_ = true;
    ranMs_ = 0;
    runningSinceMs_ = utcMs;
    ++counted_;
    return part;
}
