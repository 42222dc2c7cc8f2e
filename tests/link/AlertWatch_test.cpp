/*
 * Plays scripted timelines against an AlertWatch and compares the events it reports with lines of
 * text. Play feeds each step as a state entered or as a question of what is due. The watch keeps
 * its episodes between calls, so a second Play on the same watch continues the first; the last
 * test relies on this to change the profile in the middle of an episode. Times within a script
 * never run backwards.
 */
#include "AlertWatch.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Scripts and expected lines count in seconds, the watch in UTC milliseconds: 60 goes in as 60000
// and is printed as 60 again.
constexpr std::int64_t S = 1000;

// Rule 1: alarm for 60 s; rule 2: "No reply" for 300 s, again every 10 minutes; rearm 60 s.
MachineProfile Watched()
{
    MachineProfile profile;
    profile.States = {{"Alarm", {0x20, 0}, StateCategory::Alarm, 0}, {"Overheat", {0x40, 0}, StateCategory::Alarm, 0},
                      {"Running", {0x01, 0}, StateCategory::Running, 0}, {"Feed hold", {0x02, 0}, StateCategory::Hold, 0},
                      {"Idle", {}, StateCategory::Idle, 0}};
    profile.Alerts = {{1, "alarm", StateCategory::Alarm, 60s, std::nullopt}, {2, "No reply", std::nullopt, 300s, 10min}};
    profile.AlertRearm = 60s;
    return profile;
}

// A step of a script: the machine enters a state, or the watch is asked what is due (State empty).
struct Step {
    std::int64_t AtS;
    std::string State = {};
};

// The state of the name in the profile, or a built-in one.
MachineStateId StateNamed(const MachineProfile& profile, const std::string& name)
{
    // The profile's states are numbered by their index and the built-in ones are reached from
    // NoReplyState on, so one scan finds "No reply" and "Alarm" alike. The first match wins if two
    // states share a name.
    for (MachineStateId state = NoReplyState; state < static_cast<MachineStateId>(profile.States.size()); ++state)
        if (MachineStateDefinitionOf(profile, state).Name == name)
            return state;
    // A misspelt name in a script ends the test with an exception instead of quietly dropping the
    // step.
    throw std::invalid_argument("no state " + name);
}

// What was due, "fired|repeat|cleared RULE STATE since S at S for S".
std::vector<std::string> Play(AlertWatch& watch, const std::vector<Step>& script, const MachineProfile& profile = Watched())
{
    std::vector<std::string> told;
    for (const Step& step : script) {
        if (!step.State.empty()) {
            watch.StateEntered(StateNamed(profile, step.State), step.AtS * S);
            continue;
        }
        // A question that brings no event adds no line, which is how the scripts check that
        // nothing is told too early.
        for (const AlertEvent& event : watch.Due(step.AtS * S))
            told.push_back(std::string(event.Cleared ? "cleared" : event.Repeat ? "repeat" : "fired") + " " +
                           std::to_string(event.Rule) + " " + event.State + " since " + std::to_string(event.SinceUtcMs / S) +
                           " at " + std::to_string(event.AtUtcMs / S) + " for " + std::to_string(event.Seconds));
    }
    return told;
}


struct AlertCase {
    const char* What;
    std::vector<Step> Script;
    std::vector<std::string> Expected;
};

TEST(AlertWatch, OnceAnEpisodeAsLongAsItComesBackWithinTheRearmTimeClearedOnceAfterIt)
{
    // In the second case the alarm ends at 100 and Overheat comes 50 s later, within the 60 s
    // rearm, so the episode still counts from 0; it ends at 400 and is cleared at 400 + 60 = 460.
    // A late repeat moves the next one only when more than an interval was missed: due at 900 and
    // told at 931, the next stays at 1500, but told at 3000 the next comes at 3600.
    const std::vector<AlertCase> cases = {
        {"fires at its seconds, not before",
         {{0, "Alarm"}, {59}, {60}, {61}},
         {"fired 1 Alarm since 0 at 60 for 60"}},
        {"back within the rearm time: the same episode; cleared a rearm time after it ended, as lasting until then",
         {{0, "Alarm"}, {60}, {100, "Idle"}, {150}, {150, "Overheat"}, {300}, {400, "Running"}, {459}, {460}, {2000}},
         {"fired 1 Alarm since 0 at 60 for 60", "cleared 1 Overheat since 0 at 400 for 400"}},
        {"an episode shorter than its seconds is forgotten: the next starts anew",
         {{0, "Alarm"}, {30, "Idle"}, {40, "Alarm"}, {60}, {99}, {100}},
         {"fired 1 Alarm since 40 at 100 for 60"}},
        {"back after the rearm time though nobody asked in between: cleared, then a new episode",
         {{0, "Alarm"}, {60}, {100, "Idle"}, {200, "Alarm"}, {210}, {259}, {260}},
         {"fired 1 Alarm since 0 at 60 for 60", "cleared 1 Alarm since 0 at 100 for 100", "fired 1 Alarm since 200 at 260 for 60"}},
        {"repeats every 10 minutes while it lasts, one at a time however late asked",
         {{0, "No reply"}, {300}, {899}, {900}, {3000}, {3599}, {3600}, {3700, "Running"}, {3760}},
         {"fired 2 No reply since 0 at 300 for 300", "repeat 2 No reply since 0 at 900 for 900",
          "repeat 2 No reply since 0 at 3000 for 3000", "repeat 2 No reply since 0 at 3600 for 3600",
          "cleared 2 No reply since 0 at 3700 for 3700"}},
        {"a repeat due while away comes when it is back within the rearm time, the next on time",
         {{0, "No reply"}, {300}, {880, "No link"}, {930, "No reply"}, {931}, {1499}, {1500}},
         {"fired 2 No reply since 0 at 300 for 300", "repeat 2 No reply since 0 at 931 for 931",
          "repeat 2 No reply since 0 at 1500 for 1500"}},
        {"a state rule goes by the name, a category rule by the category",
         {{0, "No link"}, {0, "Feed hold"}, {1000}},
         {}},
    };
    for (const AlertCase& c : cases) {
        AlertWatch watch(Watched());
        EXPECT_EQ(Play(watch, c.Script), c.Expected) << c.What;
    }
}

TEST(AlertWatch, ARearmOfZeroClearsAtOnce)
{
    MachineProfile profile = Watched();
    // The episode that ended at 70 is cleared by the question at 70 itself, and the alarm at 80
    // starts a new one that fires at 80 + 60 = 140.
    profile.AlertRearm = 0s;
    AlertWatch watch(profile);
    EXPECT_EQ(Play(watch, {{0, "Alarm"}, {60}, {70, "Idle"}, {70}, {80, "Alarm"}, {139}, {140}}, profile),
              (std::vector<std::string>{"fired 1 Alarm since 0 at 60 for 60", "cleared 1 Alarm since 0 at 70 for 70",
                                        "fired 1 Alarm since 80 at 140 for 60"}));
}

TEST(AlertWatch, ANewProfileKeepsTheEpisodesOfItsRulesWatchesItsNewOnesAndClearsWhatWent)
{
    AlertWatch watch(Watched());
    EXPECT_EQ(Play(watch, {{0, "No reply"}, {300}}), (std::vector<std::string>{"fired 2 No reply since 0 at 300 for 300"}));

    MachineProfile kept = Watched();
    // The built-in "No reply" state matches the Off category, so this rule picks up a state that
    // was entered before the rule existed.
    kept.Alerts.push_back({3, "off", StateCategory::Off, 400s, std::nullopt});
    watch.SetProfile(kept);
    EXPECT_EQ(Play(watch, {{310}, {399}, {400}}, kept), (std::vector<std::string>{"fired 3 No reply since 0 at 400 for 400"}))
        << "rule 2 fired already; rule 3 counts from the state's start";

    MachineProfile without = Watched();
    // This takes out rule 2, and rule 3 is gone too because Watched() does not have it. The state
    // itself still lasts, so both clearings come from the missing rules alone and carry 400, the
    // last time asked under the old profile, not 500.
    without.Alerts.erase(without.Alerts.begin() + 1);
    watch.SetProfile(without);
    EXPECT_EQ(Play(watch, {{500}, {900}, {5000}}, without),
              (std::vector<std::string>{"cleared 2 No reply since 0 at 400 for 400", "cleared 3 No reply since 0 at 400 for 400"}))
        << "each cleared once, as lasting until the latest time told";
}

} // namespace
