/*
 * Folds a session's events and the owner's calls into one link condition, which reaches the board
 * and OnChange through Set.
 */
#include "LinkTracker.h"

#include "ComPort.h"

#include <algorithm>

using namespace std::chrono;

LinkTracker::LinkTracker(std::string name, StateBoard& board, milliseconds staleAfter, StateClocks clocks)
    : name_(std::move(name)), board_(board), staleAfter_(staleAfter), clocks_(std::move(clocks))
{
}

void LinkTracker::Opened()
{
    lastFailure_.clear();
    Set(LinkCondition::Waiting);
}

void LinkTracker::Ticked()
{
    // Stale is reached from Polling alone, so a link still waiting for its first reply after an
    // open never counts as overdue.
    if (!dsr_)
        Set(LinkCondition::Waiting);
    else if (condition_ == LinkCondition::Polling && clocks_.Steady() - newestReply_ > staleAfter_)
        Set(LinkCondition::Stale);
}

void LinkTracker::Failed(LinkCondition condition, const std::string& text)
{
    Set(condition, text);
}

void LinkTracker::Closed()
{
    Set(LinkCondition::Closed);
}

void LinkTracker::StatusDecoded(std::uint32_t word)
{
    newestReply_ = clocks_.Steady();
    board_.SetStatus(name_, word, duration_cast<milliseconds>(clocks_.Wall().time_since_epoch()).count());
    if (dsr_)
        Set(LinkCondition::Polling);
}

void LinkTracker::LineChanged(const LineStatus& status)
{
    dsr_ = status.DSR;
}

void LinkTracker::LinkFailed(const std::string& message, const std::string& detail)
{
    lastFailure_ = TextWithDetail(message, detail);
}

void LinkTracker::Set(LinkCondition condition, const std::string& error)
{
    // The board is told on each call, so that a new error text is handed on even while the
    // condition holds; OnChange hears changes only.
    board_.SetLink(name_, condition, error);
    if (condition_ == condition)
        return;
    condition_ = condition;
    if (OnChange)
        OnChange(condition);
}
