#pragma once
// The profile's alert rules over the machine's states, without spam: a rule fires once its state
// or category has lasted its seconds, once per episode (an episode that ends and starts again
// within the rearm time is the same one), again every repeat minutes while it lasts, and says
// when it cleared. Times come from the caller, so a test drives it with its own clock.
//
// An episode is a stretch the rule's subject holds. One that ends before it has lasted the
// rule's seconds is forgotten: the next stretch starts anew. One that fired and ends waits out
// the rearm time: if the subject comes back within it, it is the same episode (no new fire, the
// repeats go on); if not, the episode is cleared then, once, as lasting until it ended. A rule
// that goes with a new profile clears its fired episode at the next Due().

#include "MachineProfile.h"
#include "MachineState.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct AlertEvent {
    int Rule = 0;              // the rule's key
    std::string Subject;       // the rule's category or state
    std::string State;         // the state the machine is (or, cleared, was) in
    std::int64_t SinceUtcMs = 0;   // the episode's start
    std::int64_t AtUtcMs = 0;      // when this was decided; for Cleared, when the episode ended
    std::int64_t Seconds = 0;      // how long the episode had lasted at AtUtcMs, whole seconds
    bool Repeat = false;
    bool Cleared = false;
    bool operator==(const AlertEvent&) const = default;
};

class AlertWatch {
public:
    explicit AlertWatch(const MachineProfile& profile);
    void SetProfile(const MachineProfile& profile);
    // The machine entered a state of the profile (or a built-in one) at utcMs. By its index, as
    // the state tracker knows it: a change costs a look at the few rules it starts or ends.
    void StateEntered(MachineStateId state, std::int64_t utcMs);
    // What is due at nowUtcMs: rules that fired, repeated or cleared since the previous call.
    // Costs a comparison while nothing is.
    std::vector<AlertEvent> Due(std::int64_t nowUtcMs)
    {
        if (nowUtcMs < nextDueMs_ && pending_.empty())
            return {};
        return DecideDue(nowUtcMs);
    }

private:
    static constexpr std::int64_t Never = std::numeric_limits<std::int64_t>::max();
    struct Watched {
        AlertRule Rule;
        int SubjectName = -1;     // for a rule on a state: its name's index
        bool Holds = false;       // the subject holds now
        bool Fired = false;       // in the episode under way (or waiting out the rearm time)
        bool Retired = false;     // gone with a new profile
        std::int64_t SinceMs = 0;
        std::int64_t EndedMs = 0;
        std::int64_t NextRepeatMs = Never;
        std::int64_t DueMs = Never;  // its next fire, repeat or clear
        int LastState = -1;          // the name's index of the state it was last in, once it ended
    };
    struct Current {
        int Name = -1;
        StateCategory Category = StateCategory::Off;
        std::int64_t SinceMs = 0;
        std::optional<MachineStateId> State;  // none when a new profile has no state of its name
    };
    // A state of the profile, and the rules that hold while the machine is in it.
    struct StateRules {
        int Name = -1;
        StateCategory Category = StateCategory::Off;
        std::vector<std::size_t> Rules;
    };
    // Names are numbered once; each state lists the rules that hold in it.
    int NameIndex(const std::string& name);
    void IndexRules();
    bool Holds(const Watched& watched) const;
    void Enter(Watched& watched, std::int64_t utcMs);
    void Leave(Watched& watched, std::int64_t utcMs, int state);
    std::vector<AlertEvent> DecideDue(std::int64_t nowUtcMs);
    // The watched's due event at nowUtcMs, and its next due time.
    AlertEvent Decide(Watched& watched, std::int64_t nowUtcMs);

    std::vector<Watched> watched_;
    std::vector<AlertEvent> pending_;  // decided between two calls of Due()
    std::unordered_map<std::string, int> nameIndexes_;
    std::vector<std::string> names_;
    std::vector<StateRules> states_;  // by MachineStateId, the built-in ones first
    std::int64_t rearmMs_ = 0;
    std::int64_t nextDueMs_ = Never;  // the earliest of the watched's DueMs, or earlier
    std::int64_t latestMs_ = 0;       // the latest time told
    std::optional<Current> current_;
};
