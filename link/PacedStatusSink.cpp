/*
 * Calls that carry a word tell the pacing first, and its answer decides whether a lone word
 * reaches the target.
 */
#include "PacedStatusSink.h"

void PacedStatusSink::StateChanged(const StateChange& change)
{
    pacing_.SentWithChange(change.TimeUtcMs);
    target_.StateChanged(change);
}

void PacedStatusSink::StatusDecoded(std::uint32_t word, std::int64_t decodedUtcMs)
{
    if (pacing_.Decoded(word, decodedUtcMs))
        target_.StatusDecoded(word, decodedUtcMs);
}

void PacedStatusSink::ConditionChanged(LinkCondition condition, const std::string& error)
{
    target_.ConditionChanged(condition, error);
}

void PacedStatusSink::Alive(std::int64_t nowUtcMs)
{
    // The held word precedes the tick and carries the tick's time, not its decoding time.
    if (pacing_.Ticked(nowUtcMs))
        target_.StatusDecoded(*pacing_.Published(), nowUtcMs);
    target_.Alive(nowUtcMs);
}
