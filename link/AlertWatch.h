#pragma once
// The profile's alert rules over the machine's states, without spam: a rule fires once its state
// or category has lasted its seconds, once per episode (an episode that ends and starts again
// within the rearm time is the same one), again every repeat minutes while it lasts, and says
// when it cleared. Times come from the caller, so a test drives it with its own clock.

#include "MachineProfile.h"

#include <cstdint>
#include <string>
#include <vector>

struct AlertEvent {
    int Rule = 0;              // the rule's key
    std::string Subject;       // the rule's category or state
    std::string State;         // the state the machine is (or, cleared, was) in
    std::int64_t SinceUtcMs = 0;   // the episode's start
    std::int64_t AtUtcMs = 0;      // when this was decided
    std::int64_t Seconds = 0;      // how long the episode had lasted at AtUtcMs
    bool Repeat = false;
    bool Cleared = false;
    bool operator==(const AlertEvent&) const = default;
};

class AlertWatch {
public:
    explicit AlertWatch(const MachineProfile& profile);
    void SetProfile(const MachineProfile& profile);
    // The machine entered state (of category) at utcMs.
    void StateEntered(const std::string& state, StateCategory category, std::int64_t utcMs);
    // What is due at nowUtcMs: rules that fired, repeated or cleared since the previous call.
    std::vector<AlertEvent> Due(std::int64_t nowUtcMs);
};
