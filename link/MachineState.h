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

// How the replies of a linked controller stand. A link that has just come up is given StaleAfter
// for its first reply before it counts as silent, so that a Link does not record "No reply" for
// the moment its request takes to be answered.
enum class ReplyAge {
    Awaited,  // none decoded yet since the link came up, and StaleAfter has not passed
    Fresh,    // the newest decoded within StaleAfter
    Overdue,  // none decoded for longer than StaleAfter (since the newest, or since the link came up)
};

// The one rule for how long a controller may stay silent. newestReply: when the newest reply
// was decoded, none when none was since the link came up at linkedSince.
ReplyAge RepliesAt(std::optional<std::chrono::steady_clock::time_point> newestReply,
                  std::chrono::steady_clock::time_point linkedSince, std::chrono::steady_clock::time_point now,
                  std::chrono::milliseconds staleAfter);

class MachineStateDecision {
public:
    explicit MachineStateDecision(const MachineProfile& profile);

    // Not linked, or linked and the first reply awaited: "No link"; replies overdue: "No reply";
    // else the profile's first state whose condition holds for the word.
    MachineStateId Decide(bool linked, ReplyAge replies, std::uint32_t statusWord) const;

private:
    std::vector<BitCondition> conditions_;
};
