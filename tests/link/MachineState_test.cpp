/*
 * Checks how a machine's state follows from the link, the age of its replies and the status word.
 * RepliesAt turns instants into a ReplyAge, and Decide takes that age with the link and the word.
 * The word counts once the machine is linked and its replies are fresh; otherwise one of two
 * built-in states is the answer. The other ids are indices into the profile's States.
 */
#include "MachineState.h"

#include "LatheProfile.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using std::chrono::milliseconds;

struct Tick {
    bool Linked;
    ReplyAge RepliesNow;
    std::uint32_t Word;
    MachineStateId Expected;
};

TEST(MachineStateDecision, FirstStateWhoseConditionHolds)
{
    // 0xA3 sets 0x80, 0x20 and both low bits, so the conditions of states 0 to 3 hold together and
    // the lowest index wins. State 4 takes what is left, such as 0x00 or a lone 0x02.
    const Tick cases[] = {
        {true, ReplyAge::Fresh, 0x00, 4},
        {true, ReplyAge::Fresh, 0x80, 0},
        {true, ReplyAge::Fresh, 0xA3, 0},       // emergency stop before alarm before feed hold
        {true, ReplyAge::Fresh, 0x21, 1},
        {true, ReplyAge::Fresh, 0x03, 2},
        {true, ReplyAge::Fresh, 0x01, 3},
        {true, ReplyAge::Fresh, 0x02, 4},       // feed hold bit without a cycle: neither hold nor running
        {true, ReplyAge::Fresh, 0xFFFFFF7F, 1}, // every bit but emergency stop
        {true, ReplyAge::Fresh, 0xFFFFFFFF, 0},
        {true, ReplyAge::Overdue, 0x01, NoReplyState},
        {true, ReplyAge::Awaited, 0x01, NoLinkState},  // the first reply is still to come
        {false, ReplyAge::Fresh, 0x80, NoLinkState},
        {false, ReplyAge::Overdue, 0x00, NoLinkState},
    };
    const MachineStateDecision decision(LatheProfile());
    for (const Tick& tick : cases)
        EXPECT_EQ(decision.Decide(tick.Linked, tick.RepliesNow, tick.Word), tick.Expected)
            << std::hex << tick.Word << std::dec << " linked " << tick.Linked << " replies " << static_cast<int>(tick.RepliesNow);
}

TEST(RepliesAt, StaleAfterCountsFromTheNewestReplyOrElseFromTheLink)
{
    using namespace std::chrono_literals;
    // Counted from here, a reply at 500 ms is 2000 ms old at 2500 ms and 2001 ms old at 2501 ms,
    // one past the limit.
    const std::chrono::steady_clock::time_point linked{1000s};
    const struct {
        std::optional<std::chrono::steady_clock::time_point> Newest;
        milliseconds Now;
        ReplyAge Expected;
    } cases[] = {
        {std::nullopt, 0ms, ReplyAge::Awaited},
        {std::nullopt, 2000ms, ReplyAge::Awaited},
        {std::nullopt, 2001ms, ReplyAge::Overdue},
        {linked + 500ms, 2500ms, ReplyAge::Fresh},  // exactly StaleAfter after the reply still counts
        {linked + 500ms, 2501ms, ReplyAge::Overdue},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RepliesAt(c.Newest, linked, linked + c.Now, 2000ms), c.Expected) << c.Now.count();
}

TEST(MachineStateDecision, GenericProfilePollsWhateverTheWord)
{
    MachineProfile profile = GenericMachineProfile();
    profile.StaleAfter = milliseconds(500);
    const MachineStateDecision decision(profile);
    for (const std::uint32_t word : {0u, 1u, 0x80000000u, 0xFFFFFFFFu})
        EXPECT_EQ(decision.Decide(true, ReplyAge::Fresh, word), 0) << word;
    EXPECT_EQ(decision.Decide(true, ReplyAge::Overdue, 0), NoReplyState);
}

TEST(MachineStateDecision, ProfileWithoutAStateThatAlwaysHoldsIsRefused)
{
    MachineProfile profile = LatheProfile();
    // Drops state 4, the catch-all; without it a word such as 0x00 would match no state.
    profile.States.pop_back();
    // The braces matter: with parentheses the statement would declare a new variable named profile
    // instead of passing this one.
    EXPECT_THROW(MachineStateDecision{profile}, std::invalid_argument);
}

TEST(MachineStateDefinitionOf, BuiltInStatesAreOffBesideTheProfilesOwn)
{
    const MachineProfile profile = LatheProfile();
    EXPECT_EQ(MachineStateDefinitionOf(profile, NoLinkState).Name, "No link");
    EXPECT_EQ(MachineStateDefinitionOf(profile, NoReplyState).Name, "No reply");
    EXPECT_EQ(MachineStateDefinitionOf(profile, NoLinkState).Category, StateCategory::Off);
    EXPECT_EQ(MachineStateDefinitionOf(profile, NoReplyState).Category, StateCategory::Off);
    // Compares addresses: the profile's own element is returned by reference, so the profile must
    // outlive its use.
    EXPECT_EQ(&MachineStateDefinitionOf(profile, 2), &profile.States[2]);
}

} // namespace
