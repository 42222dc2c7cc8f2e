// The sample script and profile shipped for a newcomer: the profile reads without a problem and
// is the lathe it describes, and the script's words show every state of it, count parts and stop
// for longer than a reason is asked after.
#include "LatheProfile.h"
#include "MachineProfile.h"
#include "MachineState.h"
#include "StatusScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace std::chrono_literals;

namespace {

const std::string SamplesFolder = std::string(SOURCE_DATA_FOLDER) + "/samples/";

TEST(Samples, TheProfileIsTheLatheAndTheScriptShowsEachOfItsStates)
{
    // Problems is compared with an empty list rather than tested for emptiness, so a failure
    // prints what was found.
    const MachineProfileReading reading = ReadMachineProfile(SamplesFolder + "Machine.ini");
    EXPECT_EQ(reading.Problems, std::vector<std::string>());
    const MachineProfile lathe = LatheProfile();
    EXPECT_EQ(reading.Profile.States, lathe.States);
    EXPECT_EQ(reading.Profile.Shifts, lathe.Shifts);
    EXPECT_EQ(reading.Profile.Name, lathe.Name);

    const auto script = cncsim::ReadStatusScript(SamplesFolder + "machine-day.script");
    const MachineStateDecision decision(reading.Profile);
    std::set<MachineStateId> shown;
    // The first two arguments stay the same for every step, so the state depends on the script's
    // word alone.
    for (const cncsim::ScriptStep& step : script.steps())
        shown.insert(decision.Decide(true, ReplyAge::Fresh, step.word));
    // State ids are positions in the profile's States. Comparing whole sets fails both when a
    // state is not shown and when a word leads to an id outside that list.
    std::set<MachineStateId> every;
    for (std::size_t state = 0; state < reading.Profile.States.size(); ++state)
        every.insert(static_cast<MachineStateId>(state));
    EXPECT_EQ(shown, every);
}

TEST(Samples, TheScriptCountsAPartPerFinishedCycleAndStopsLongerThanReasonAfter)
{
    const MachineProfile profile = ReadMachineProfile(SamplesFolder + "Machine.ini").Profile;
    // The test must end here without a part signal, because the next line dereferences it.
    ASSERT_TRUE(profile.Parts);
    // Turns the bit's number into a mask: bit 3 would give 0x8.
    const std::uint32_t partBit = std::uint32_t{1} << profile.Parts->Bit;
    for (const MachineStateDefinition& state : profile.States)
        EXPECT_EQ((state.Condition.SetMask | state.Condition.ClearMask) & partBit, 0u) << "the part bit decides no state: " << state.Name;

    const auto script = cncsim::ReadStatusScript(SamplesFolder + "machine-day.script");
    const MachineStateDecision decision(profile);
    const auto running = [&](std::uint32_t word) {
        return profile.States[static_cast<std::size_t>(decision.Decide(true, ReplyAge::Fresh, word))].Category == StateCategory::Running;
    };
    int parts = 0;
    std::chrono::milliseconds stop{0}, longestStop{0};
    // Starting from the last word lets a part that ends where the script wraps round be counted
    // too.
    std::uint32_t previous = script.steps().back().word;  // the script loops
    for (const cncsim::ScriptStep& step : script.steps()) {
        // A part is a falling edge: the bit was set in the step before and is clear in this one.
        // Set, set, clear counts once.
        parts += (previous & partBit) && !(step.word & partBit);
        // Neighbouring steps that are not running add up to one stop, so 30 s and 40 s make 70 s,
        // and a running step starts again from 0. A stop that crosses the script's end is counted
        // in two pieces, which can only understate it.
        stop = running(step.word) ? 0ms : stop + step.duration;
        longestStop = std::max(longestStop, stop);
        previous = step.word;
    }
    EXPECT_EQ(parts, 3);
    EXPECT_GT(longestStop, profile.ReasonAfter);
    // With a limit of 0 the check above would pass for a stop of any length.
    EXPECT_GT(profile.ReasonAfter, 0s);
}

}  // namespace
