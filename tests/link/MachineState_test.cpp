#include "MachineState.h"

#include "LatheProfile.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using std::chrono::milliseconds;

struct Tick {
    bool Linked;
    std::optional<milliseconds> SinceNewestReply;
    std::uint32_t Word;
    MachineStateId Expected;
};

TEST(MachineStateDecision, FirstStateWhoseConditionHolds)
{
    const Tick cases[] = {
        {true, milliseconds(0), 0x00, 4},
        {true, milliseconds(100), 0x80, 0},
        {true, milliseconds(100), 0xA3, 0},       // emergency stop before alarm before feed hold
        {true, milliseconds(100), 0x21, 1},
        {true, milliseconds(100), 0x03, 2},
        {true, milliseconds(100), 0x01, 3},
        {true, milliseconds(100), 0x02, 4},       // feed hold bit without a cycle: neither hold nor running
        {true, milliseconds(100), 0xFFFFFF7F, 1}, // every bit but emergency stop
        {true, milliseconds(100), 0xFFFFFFFF, 0},
        {true, milliseconds(2000), 0x01, 3},      // a reply exactly StaleAfter ago still counts
        {true, milliseconds(2001), 0x01, NoReplyState},
        {true, std::nullopt, 0x01, NoReplyState},
        {false, milliseconds(0), 0x80, NoLinkState},
        {false, std::nullopt, 0x00, NoLinkState},
    };
    const MachineStateDecision decision(LatheProfile());
    for (const Tick& tick : cases)
        EXPECT_EQ(decision.Decide(tick.Linked, tick.SinceNewestReply, tick.Word), tick.Expected)
            << std::hex << tick.Word << std::dec << " linked " << tick.Linked << " since " << (tick.SinceNewestReply ? tick.SinceNewestReply->count() : -1);
}

TEST(MachineStateDecision, GenericProfilePollsWhateverTheWord)
{
    MachineProfile profile = GenericMachineProfile();
    profile.StaleAfter = milliseconds(500);
    const MachineStateDecision decision(profile);
    for (const std::uint32_t word : {0u, 1u, 0x80000000u, 0xFFFFFFFFu})
        EXPECT_EQ(decision.Decide(true, milliseconds(500), word), 0) << word;
    EXPECT_EQ(decision.Decide(true, milliseconds(501), 0), NoReplyState);
}

TEST(MachineStateDecision, ProfileWithoutAStateThatAlwaysHoldsIsRefused)
{
    MachineProfile profile = LatheProfile();
    profile.States.pop_back();
    EXPECT_THROW(MachineStateDecision{profile}, std::invalid_argument);
}

TEST(MachineStateDefinitionOf, BuiltInStatesAreOffBesideTheProfilesOwn)
{
    const MachineProfile profile = LatheProfile();
    EXPECT_EQ(MachineStateDefinitionOf(profile, NoLinkState).Name, "No link");
    EXPECT_EQ(MachineStateDefinitionOf(profile, NoReplyState).Name, "No reply");
    EXPECT_EQ(MachineStateDefinitionOf(profile, NoLinkState).Category, StateCategory::Off);
    EXPECT_EQ(MachineStateDefinitionOf(profile, NoReplyState).Category, StateCategory::Off);
    EXPECT_EQ(&MachineStateDefinitionOf(profile, 2), &profile.States[2]);
}

} // namespace
