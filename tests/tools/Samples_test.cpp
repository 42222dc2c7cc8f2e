// The sample script and profile shipped for a newcomer: the profile reads without a problem and
// is the lathe it describes, and the script's words show every state of it.
#include "LatheProfile.h"
#include "MachineProfile.h"
#include "MachineState.h"
#include "StatusScript.h"

#include <gtest/gtest.h>

#include <set>

using namespace std::chrono_literals;

namespace {

const std::string SamplesFolder = std::string(SOURCE_DATA_FOLDER) + "/samples/";

TEST(Samples, TheProfileIsTheLatheAndTheScriptShowsEachOfItsStates)
{
    const MachineProfileReading reading = ReadMachineProfile(SamplesFolder + "Machine.ini");
    EXPECT_EQ(reading.Problems, std::vector<std::string>());
    EXPECT_EQ(reading.Profile, LatheProfile());

    const auto script = cncsim::ReadStatusScript(SamplesFolder + "machine-day.script");
    const MachineStateDecision decision(reading.Profile);
    std::set<MachineStateId> shown;
    for (const cncsim::ScriptStep& step : script.steps())
        shown.insert(decision.Decide(true, ReplyAge::Fresh, step.word));
    std::set<MachineStateId> every;
    for (std::size_t state = 0; state < reading.Profile.States.size(); ++state)
        every.insert(static_cast<MachineStateId>(state));
    EXPECT_EQ(shown, every);
}

}  // namespace
