#pragma once
// A broker client that keeps what it is given, in order, for the state board's tests and the
// links' tests.

#include "StateBoard.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

using Messages = std::vector<std::pair<std::string, std::string>>;

// Takes every message while "up"; puts them off (as a client that lost its connection) when not.
// A message on refusedTopic it refuses as such, as a client refuses a malformed topic.
struct FakeBroker : BrokerClient {
    PublishResult Publish(const std::string& topic, const std::string& payload, bool retained = true) override
    {
        if (topic == refusedTopic)
            return {PublishResult::Refused, "Malformed UTF-8"};
        if (!takes)
            return {PublishResult::Later, {}};
        sent.emplace_back(topic, payload);
        if (!retained)
            unretained.push_back(topic);
        return {};
    }
    Messages Take() { return std::exchange(sent, {}); }
    // The newest payload sent on topic, if any.
    std::optional<std::string> Newest(const std::string& topic) const
    {
        for (auto message = sent.rbegin(); message != sent.rend(); ++message)
            if (message->first == topic)
                return message->second;
        return std::nullopt;
    }
    bool takes = true;
    std::string refusedTopic;
    Messages sent;
    std::vector<std::string> unretained;  // the topics of the messages sent not retained, in order
};
