#pragma once
// The recording's events for the operator at the PC, handed to the windows: a stop that wants its
// reason, an alert that fired, repeated or cleared.

#include "LinkRecording.h"

#include <functional>

class OperatorSink : public RecordingSink {
public:
    std::function<void(std::int64_t stopStartUtcMs, const std::string& state)> OnReasonWanted;
    std::function<void(const AlertEvent& event)> OnAlertChanged;

    void ReasonWanted(std::int64_t stopStartUtcMs, const std::string& state) override
    {
        if (OnReasonWanted)
            OnReasonWanted(stopStartUtcMs, state);
    }
    void AlertChanged(const AlertEvent& event) override
    {
        if (OnAlertChanged)
            OnAlertChanged(event);
    }
};
