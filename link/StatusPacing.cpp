/*
 * Keeps the newest word and the published one apart, and lets a word out only when the two differ.
 */
#include "StatusPacing.h"

StatusPacing::StatusPacing(std::chrono::milliseconds interval) : interval_(interval) {}

bool StatusPacing::Decoded(std::uint32_t word, std::int64_t nowMs)
{
    newest_ = word;
    return Ticked(nowMs);
}

bool StatusPacing::Ticked(std::int64_t nowMs)
{
    if (newest_ == published_ || !IntervalPassed(nowMs))
        return false;
    Send(nowMs);
    return true;
}

void StatusPacing::SentWithChange(std::int64_t nowMs)
{
    if (newest_ != published_)
        Send(nowMs);
}

void StatusPacing::Send(std::int64_t nowMs)
{
    published_ = newest_;
    sentAt_ = nowMs;
}

bool StatusPacing::IntervalPassed(std::int64_t nowMs) const
{
    // With an interval of 500 and a word sent at 1000, 1499 is refused and 1500 passes.
    return !sentAt_ || nowMs - *sentAt_ >= interval_.count();
}
