#pragma once
// The machine's state on a poll tick, from the profile, the link and the newest status word.
// Runs every tick, so the profile's conditions are laid out once, side by side, and a decision
// only compares masks: no allocation, no text.

#include "MachineProfile.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// A state: an index into the profile's States, or one of the two the program adds itself.
using MachineStateId = int;
inline constexpr MachineStateId NoLinkState = -1;  // the port is not open, or the link was lost
inline constexpr MachineStateId NoReplyState = -2; // linked, but no reply decoded for too long

// The definition of a state: the profile's, or the built-in one ("No link", "No reply").
const MachineStateDefinition& MachineStateDefinitionOf(const MachineProfile& profile, MachineStateId state);
// One of the two built-in states, whatever the profile.
const MachineStateDefinition& BuiltInState(MachineStateId state);
// Whether name is one of the built-in states' (a profile may not name a state so).
bool IsBuiltInStateName(std::string_view name);

class MachineStateDecision {
public:
    explicit MachineStateDecision(const MachineProfile& profile);

    // sinceNewestReply: how long ago the newest reply was decoded, nothing when none was.
    MachineStateId Decide(bool linked, std::optional<std::chrono::milliseconds> sinceNewestReply, std::uint32_t statusWord) const;

private:
    std::vector<BitCondition> conditions_;
    std::chrono::milliseconds staleAfter_;
};
