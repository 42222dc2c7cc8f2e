#include "StateBoard.h"

#include <array>
#include <cstdio>

std::string_view LinkConditionText(LinkCondition condition)
{
    static constexpr std::array<std::string_view, 4> Texts{"polling", "waiting", "lost", "refused"};
    return Texts.at(static_cast<std::size_t>(condition));
}

std::string ServiceTopic(std::string_view topicPrefix)
{
    return std::string(topicPrefix) + "/service";
}

StateBoard::StateBoard(std::string topicPrefix, BrokerClient& broker, Limits limits, Log log)
    : prefix_(std::move(topicPrefix)), broker_(broker), limits_(limits), log_(std::move(log))
{
}

template <class Value>
void StateBoard::Update(const std::string& name, std::optional<Value> Link::*field, Value value,
                        void (StateBoard::*enqueue)(const Link&))
{
    Link& link = Find(name);
    if (link.*field == value)
        return;
    link.*field = std::move(value);
    (this->*enqueue)(link);
    Drain();
}

void StateBoard::SetLink(const std::string& name, LinkCondition condition, const std::string& error)
{
    Update(name, &Link::Condition, std::make_pair(condition, error), &StateBoard::EnqueueLinkCondition);
}

void StateBoard::SetStatus(const std::string& name, std::uint32_t word)
{
    Update(name, &Link::Status, word, &StateBoard::EnqueueStatus);
}

void StateBoard::SetMachineState(const std::string& name, const std::string& state, const std::string& category)
{
    Update(name, &Link::MachineState, std::make_pair(state, category), &StateBoard::EnqueueMachineState);
}

void StateBoard::BrokerConnected()
{
    connected_ = true;
    inFlight_ = 0; // what the last connection left unacknowledged the client sends again itself
    EnqueueRetainedState();
    Drain();
}

void StateBoard::BrokerDisconnected()
{
    connected_ = false;
}

void StateBoard::Delivered()
{
    if (inFlight_ > 0)
        --inFlight_;
    Drain();
}

StateBoard::Link& StateBoard::Find(const std::string& name)
{
    // By name through an index: every decoded reply of every link comes here.
    const auto [at, added] = byName_.try_emplace(name, links_.size());
    if (added)
        links_.push_back(Link{name, std::nullopt, std::nullopt, std::nullopt});
    return links_[at->second];
}

std::string StateBoard::Topic(const Link& link, std::string_view leaf) const
{
    return prefix_ + "/" + link.Name + "/" + std::string(leaf);
}

void StateBoard::Enqueue(std::string topic, std::string payload)
{
    // The whole state always goes in: it is bounded by the links, and dropping part of it would
    // have it queued again, without end, once a fleet's state outgrows the limit.
    if (queue_.size() >= limits_.Queued && !enqueuingState_) {
        queue_.pop_front();
        ++dropped_;
        stateLost_ = true;
    }
    queue_.emplace_back(std::move(topic), std::move(payload));
}

void StateBoard::EnqueueRetainedState()
{
    stateLost_ = false;  // the whole state makes up for whatever was dropped
    enqueuingState_ = true;
    Enqueue(ServiceTopic(prefix_), std::string(ServiceOnline));
    for (const Link& link : links_) {
        EnqueueLinkCondition(link);
        EnqueueStatus(link);
        EnqueueMachineState(link);
    }
    enqueuingState_ = false;
}

void StateBoard::EnqueueLinkCondition(const Link& link)
{
    if (!link.Condition)
        return;
    Enqueue(Topic(link, "link"), std::string(LinkConditionText(link.Condition->first)));
    Enqueue(Topic(link, "error"), link.Condition->second);
}

void StateBoard::EnqueueStatus(const Link& link)
{
    if (!link.Status)
        return;
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(*link.Status));
    Enqueue(Topic(link, "status"), text);
}

void StateBoard::EnqueueMachineState(const Link& link)
{
    if (!link.MachineState)
        return;
    Enqueue(Topic(link, "state"), link.MachineState->first);
    Enqueue(Topic(link, "category"), link.MachineState->second);
}

void StateBoard::Drain()
{
    while (connected_ && inFlight_ < limits_.InFlight && !queue_.empty()) {
        const auto& [topic, payload] = queue_.front();
        const PublishResult result = broker_.Publish(topic, payload);
        if (result.Outcome == PublishResult::Later)
            return;
        if (result.Outcome == PublishResult::Refused)
            log_("broker: dropped the message on " + topic + " (" + result.Refusal + ")");
        else
            ++inFlight_;
        queue_.pop_front();
        if (queue_.empty() && stateLost_)
            EnqueueRetainedState();
    }
}
