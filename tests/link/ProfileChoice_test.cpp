/*
 * Checks which machine name, profile and notice ChooseProfile returns when the profile file is
 * broken, loads, or is missing. The fixture puts the profile and the history in one temporary
 * folder. Choose writes the file, reads it back and hands the result on with "shop-pc" as the last
 * resort for a name; Recorded runs before it where a case needs a history to fall back on.
 */
#include "ProfileChoice.h"

#include "StateHistory.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

const std::string GoodProfile = "[Machine]\nName=Lathe 3\n[States]\n1=Running|0|running|#388E3C\n2=Idle||idle|#9E9E9E\n";

// A profile file and a history beside it, as the program has them.
struct ProfileChoiceTest : ::testing::Test {
    // Declared first because members are initialised in this order and both paths are taken from
    // the folder.
    TempFolder folder;
    std::string profile = folder.file("Machine.ini");
    std::string history = folder.file("StateHistory.db");

    ProfileInForce Choose(const std::string& text)
    {
        folder.writeFile("Machine.ini", text);
        return ChooseProfile(ReadMachineProfile(profile), profile, history, "shop-pc");
    }
    // A run of the machine that loaded text, written to the history.
    void Recorded(const std::string& machine, const std::string& text)
    {
        StateHistory writer(history, {});
        writer.BeginRun(machine, 1'797'000'000'000);
        writer.RecordProfile(machine, text, 1'797'000'000'000);
        writer.Record({machine, 1'797'000'000'000, "Idle", StateCategory::Idle, 0, 0x9E9E9E});
        writer.EndRun(machine, 1'797'000'001'000);
        writer.Stop();
    }
};

// What a broken profile keeps: the machine's name and the last profile that loaded, else the
// generic profile; and it is told.
TEST_F(ProfileChoiceTest, ABrokenProfileKeepsTheMachinesNameAndTheProfileThatLastLoaded)
{
    const struct {
        const char* Why;
        bool HistoryKnowsIt;
        std::string Text;
        std::string Machine;
        bool LastLoaded;
    } cases[] = {
        {"a typo, the name reads", true, "[Machine]\nName=Lathe 3\n[States]\n1=Running|0|runing|#388E3C\n", "Lathe 3", true},
        {"a line without '='", true, "[Machine]\nName=Lathe 3\nStaleAfter 500\n", "Lathe 3", true},
        {"no name in the file", true, "[States]\n1=Idle||idel|#9E9E9E\n", "Lathe 3", true},
        {"a new history", false, "[Machine]\nName=Lathe 3\n[States]\n1=Idle||idel|#9E9E9E\n", "Lathe 3", false},
        {"nothing to go by", false, "[States]\n1=Idle||idel|#9E9E9E\n", "shop-pc", false},
    };
    for (const auto& c : cases) {
        // The cases share one folder, so a history left by an earlier case would give "a new
        // history" a profile to recall. In the first case there is no file yet, and remove then
        // just returns false.
        std::filesystem::remove(history);
        if (c.HistoryKnowsIt)
            Recorded("Lathe 3", GoodProfile);
        const ProfileInForce chosen = Choose(c.Text);
        EXPECT_EQ(chosen.Machine, c.Machine) << c.Why;
        // GoodProfile has two states with Running first, while the generic profile has a single
        // Unknown one, so the count and the first category tell which was chosen.
        EXPECT_EQ(chosen.Profile.States.size(), c.LastLoaded ? 2u : 1u) << c.Why;
        EXPECT_EQ(chosen.Profile.States.front().Category, c.LastLoaded ? StateCategory::Running : StateCategory::Unknown)
            << c.Why << ": never counted as running without a profile";
        EXPECT_NE(chosen.Notice.find("DID NOT LOAD"), std::string::npos) << c.Why;
        EXPECT_NE(chosen.Notice.find(c.LastLoaded ? "the profile that last loaded" : "the generic profile"),
                  std::string::npos)
            << c.Why;
    }
}

TEST_F(ProfileChoiceTest, AProfileThatLoadsOrIsMissingIsUsedAsItIsWithoutANotice)
{
    const ProfileInForce good = Choose(GoodProfile);
    EXPECT_EQ(good.Machine, "Lathe 3");
    EXPECT_EQ(good.Profile.States.size(), 2u);
    EXPECT_EQ(good.Notice, "");
    std::filesystem::remove(profile);
    // Called directly, since Choose would write the file again before reading it.
    const ProfileInForce missing = ChooseProfile(ReadMachineProfile(profile), profile, history, "shop-pc");
    EXPECT_EQ(missing.Machine, "shop-pc");
    EXPECT_EQ(missing.Profile, GenericMachineProfile());
    EXPECT_EQ(missing.Notice, "");
}

} // namespace
