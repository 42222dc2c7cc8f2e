#include "MachineState.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

const MachineStateDefinition NoLink{"No link", {}, StateCategory::Off, 0x616161};
const MachineStateDefinition NoReply{"No reply", {}, StateCategory::Off, 0xBDBDBD};

} // namespace

const MachineStateDefinition& BuiltInState(MachineStateId state)
{
    if (state == NoLinkState)
        return NoLink;
    if (state == NoReplyState)
        return NoReply;
    throw std::out_of_range("Not a built-in machine state: " + std::to_string(state));
}

bool IsBuiltInStateName(std::string_view name)
{
    return name == NoLink.Name || name == NoReply.Name;
}

const MachineStateDefinition& MachineStateDefinitionOf(const MachineProfile& profile, MachineStateId state)
{
    if (state < 0)
        return BuiltInState(state);
    return profile.States.at(static_cast<std::size_t>(state));
}

MachineStateDecision::MachineStateDecision(const MachineProfile& profile) : staleAfter_(profile.StaleAfter)
{
    for (const MachineStateDefinition& state : profile.States)
        conditions_.push_back(state.Condition);
    // The reader guarantees a state that always holds; a profile built by hand must too.
    if (std::ranges::none_of(conditions_, [](const BitCondition& c) { return c == BitCondition{}; }))
        throw std::invalid_argument("Machine profile has no state with an empty condition");
}

MachineStateId MachineStateDecision::Decide(bool linked, std::optional<std::chrono::milliseconds> sinceNewestReply, std::uint32_t statusWord) const
{
    if (!linked)
        return NoLinkState;
    if (!sinceNewestReply || *sinceNewestReply > staleAfter_)
        return NoReplyState;
    MachineStateId state = 0;
    while (!conditions_[static_cast<std::size_t>(state)].HoldsFor(statusWord))
        ++state;
    return state;
}
