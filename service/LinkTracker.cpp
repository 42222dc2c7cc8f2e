#include "LinkTracker.h"

#include "ComPort.h"

#include <algorithm>

LinkTracker::LinkTracker(std::string name, StateBoard& board) : name_(std::move(name)), board_(board) {}

void LinkTracker::Opened()
{
    lastFailure_.clear();
    Set(LinkCondition::Waiting);
}

void LinkTracker::Ticked()
{
    if (!dsr_)
        Set(LinkCondition::Waiting);
}

void LinkTracker::Failed(LinkCondition condition, const std::string& text)
{
    Set(condition, text);
}

void LinkTracker::StatusDecoded(std::uint32_t word)
{
    board_.SetStatus(name_, word);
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
    board_.SetLink(name_, condition, error);
    if (condition_ == condition)
        return;
    condition_ = condition;
    if (OnChange)
        OnChange(condition);
}
