/*
 * Turns link status, reply age and status word into a state id, and ids back into definitions.
 * Negative ids stand for the two built-in states, ids from 0 index the profile's States. RepliesAt
 * gives the age that Decide takes; an id from Decide is only meaningful with the profile it was
 * built from.
 */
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
    // An id past the end, say 4 with four states, throws std::out_of_range.
    return profile.States.at(static_cast<std::size_t>(state));
}

ReplyAge RepliesAt(std::optional<std::chrono::steady_clock::time_point> newestReply,
                  std::chrono::steady_clock::time_point linkedSince, std::chrono::steady_clock::time_point now,
                  std::chrono::milliseconds staleAfter)
{
    // Before any reply, silence counts from link-up. With staleAfter 5000 ms, exactly 5000 is not
    // yet Overdue, 5001 is.
    const auto quiet = now - newestReply.value_or(linkedSince);
    if (quiet > staleAfter)
        return ReplyAge::Overdue;
    return newestReply ? ReplyAge::Fresh : ReplyAge::Awaited;
}

MachineStateDecision::MachineStateDecision(const MachineProfile& profile)
{
    // Order is kept, so a position here is the state's id.
    for (const MachineStateDefinition& state : profile.States)
        conditions_.push_back(state.Condition);
    // The reader guarantees a state that always holds; a profile built by hand must too.
    if (std::ranges::none_of(conditions_, [](const BitCondition& c) { return c == BitCondition{}; }))
        throw std::invalid_argument("Machine profile has no state with an empty condition");
}

MachineStateId MachineStateDecision::Decide(bool linked, ReplyAge replies, std::uint32_t statusWord) const
{
    if (!linked || replies == ReplyAge::Awaited)
        return NoLinkState;
    if (replies == ReplyAge::Overdue)
        return NoReplyState;
    MachineStateId state = 0;
    // Needs no bounds check: the empty condition the constructor demands ends the search, and
    // states after it are never reached.
    while (!conditions_[static_cast<std::size_t>(state)].HoldsFor(statusWord))
        ++state;
    return state;
}
