#include "MachineProfile.h"

#include "LatheProfile.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string LatheFile = "[Machine]\n"
                              "Name=Lathe 3\n"
                              "[Bits]\n"
                              "0=Cycle running\n"
                              "1=Feed hold\n"
                              "5=Alarm\n"
                              "7=Emergency stop\n"
                              "[States]\n"
                              "1=Emergency stop|7|emergency|#D32F2F\n"
                              "2=Alarm|5|alarm|#F57C00\n"
                              "3=Feed hold|0 1|hold|#FBC02D\n"
                              "4=Running|0 !1|running|#388E3C\n"
                              "5=Idle||idle|#9E9E9E\n"
                              "[Shifts]\n"
                              "1=06:00-14:00\n"
                              "2=14:00-22:00\n"
                              "3=22:00-06:00\n";

MachineProfile WithStates(std::vector<MachineStateDefinition> states)
{
    MachineProfile profile;
    profile.States = std::move(states);
    return profile;
}

MachineProfile WithTimes(int staleAfterMilliseconds, int keepDays)
{
    MachineProfile profile = GenericMachineProfile();
    profile.StaleAfter = std::chrono::milliseconds(staleAfterMilliseconds);
    profile.KeepDays = keepDays;
    return profile;
}

struct GoodFile {
    const char* What;
    std::string Content;
    MachineProfile Expected;
};

TEST(ReadMachineProfile, ReadsGoodFiles)
{
    const GoodFile cases[] = {
        {"the lathe", LatheFile, LatheProfile()},
        {"an empty file", "", GenericMachineProfile()},
        {"times only", "[Machine]\nStaleAfter=500\nKeepDays=30\n", WithTimes(500, 30)},
        {"states in the order of their numbers, not of the file",
         "[States]\n10=Last||off|#000000\n2=First|3|setup|#ffffff\n",
         WithStates({{"First", {0x08, 0}, StateCategory::Setup, 0xFFFFFF}, {"Last", {}, StateCategory::Off, 0}})},
        {"names without regard to case, blanks around fields and bits",
         "[STATES]\n1= Both |  31 \t !0 |running| #0000FF \n2=Rest||idle|#000001\n[machine]\nkeepdays=9\n",
         [] {
             MachineProfile profile = WithStates({{"Both", {0x80000000, 0x01}, StateCategory::Running, 0x0000FF}, {"Rest", {}, StateCategory::Idle, 1}});
             profile.KeepDays = 9;
             return profile;
         }()},
    };
    for (const GoodFile& good : cases) {
        TempFolder folder;
        folder.writeFile("Machine.ini", good.Content);
        const MachineProfileReading reading = ReadMachineProfile(folder.file("Machine.ini"));
        EXPECT_EQ(reading.Problems, std::vector<std::string>{}) << good.What;
        EXPECT_EQ(reading.Profile, good.Expected) << good.What;
    }
}

TEST(ReadMachineProfile, MissingFileIsTheGenericProfileWithoutProblems)
{
    TempFolder folder;
    const MachineProfileReading reading = ReadMachineProfile(folder.file("Machine.ini"));
    EXPECT_TRUE(reading.Problems.empty());
    EXPECT_EQ(reading.Profile, GenericMachineProfile());
    ASSERT_EQ(reading.Profile.States.size(), 1u);
    EXPECT_EQ(reading.Profile.States[0].Name, "Polling");
    EXPECT_EQ(reading.Profile.States[0].Category, StateCategory::Running);
    EXPECT_EQ(reading.Profile.BitName(3), "Bit 3");
    EXPECT_EQ(reading.Profile.StaleAfter, std::chrono::milliseconds(2000));
    EXPECT_EQ(reading.Profile.KeepDays, 400);
}

struct BadFile {
    std::string Content;
    std::string Problem; // after "<path>:"
};

TEST(ReadMachineProfile, BadFilesGiveTheGenericProfileAndSayWhereAndWhat)
{
    const std::string catchAll = "9=Rest||idle|#000000\n";
    const BadFile cases[] = {
        {"[Bits]\n32=Spindle\n", "2: [Bits] 32: bit 32 out of range 0-31"},
        {"[Bits]\nx=Spindle\n", "2: [Bits] x: bit 'x' is not a number"},
        {"[Bits]\n-1=Spindle\n", "2: [Bits] -1: bit '-1' is not a number"},
        {"[Bits]\n4=\n", "2: [Bits] 4: no name"},
        {"[States]\n3=Feed hold|0 1|holdd|#FBC02D\n" + catchAll, "2: [States] 3: unknown category 'holdd'"},
        {"[States]\n3=Hold|0 1|hold|#FBC02\n" + catchAll, "2: [States] 3: bad colour '#FBC02' (wanted #RRGGBB)"},
        {"[States]\n3=Hold|0 1|hold|red\n" + catchAll, "2: [States] 3: bad colour 'red' (wanted #RRGGBB)"},
        {"[States]\n3=Hold|0 1|hold|#GG0000\n" + catchAll, "2: [States] 3: bad colour '#GG0000' (wanted #RRGGBB)"},
        {"[States]\n3=Hold|0 x|hold|#000000\n" + catchAll, "2: [States] 3: bit 'x' is not a number"},
        {"[States]\n3=Hold|0,1|hold|#000000\n" + catchAll, "2: [States] 3: bit '0,1' is not a number"},
        {"[States]\n3=Hold|!40|hold|#000000\n" + catchAll, "2: [States] 3: bit 40 out of range 0-31"},
        {"[States]\n3=Hold|!|hold|#000000\n" + catchAll, "2: [States] 3: bit '' is not a number"},
        {"[States]\n3=Hold|1 !1|hold|#000000\n" + catchAll, "2: [States] 3: condition '1 !1' wants a bit both set and clear"},
        {"[States]\n3=Hold|1|hold\n" + catchAll, "2: [States] 3: wanted name|condition|category|#RRGGBB"},
        {"[States]\n3=Hold|1|hold|#000000|x\n" + catchAll, "2: [States] 3: wanted name|condition|category|#RRGGBB"},
        {"[States]\n3=|1|hold|#000000\n" + catchAll, "2: [States] 3: no name"},
        {"[States]\nthree=Hold|1|hold|#000000\n" + catchAll, "2: [States] three: key is not a number"},
        {"[States]\n1=Hold|1|hold|#000000\n2=Run|0|running|#000000\n", "3: [States]: no state has an empty condition, so some words would have no state"},
        {"[Shifts]\n1=24:00-06:00\n", "2: [Shifts] 1: bad time '24:00' (wanted HH:MM)"},
        {"[Shifts]\n1=06:60-07:00\n", "2: [Shifts] 1: bad time '06:60' (wanted HH:MM)"},
        {"[Shifts]\n1=06:00-7:0\n", "2: [Shifts] 1: bad time '7:0' (wanted HH:MM)"},
        {"[Shifts]\n1=06:00\n", "2: [Shifts] 1: wanted HH:MM-HH:MM"},
        {"[Shifts]\n1=06:00-14:00-22:00\n", "2: [Shifts] 1: bad time '14:00-22:00' (wanted HH:MM)"},
        {"[Machine]\nStaleAfter=0\n", "2: [Machine] StaleAfter: '0' is not a positive whole number"},
        {"[Machine]\nKeepDays=a year\n", "2: [Machine] KeepDays: 'a year' is not a positive whole number"},
        {"[Machine]\nStaleAftr=100\n", "2: [Machine] StaleAftr: unknown key"},
        {"[Bitz]\n1=Spindle\n", "2: [Bitz] 1: unknown section"},
        {"[States]\n1=A||idle|#000000\n1=B||idle|#000000\n", "3: [States] 1: key given twice"},
        {"[Bits]\n1=A\n01=B\n", "3: [Bits] 01: key given twice"},
        {"[Machine]\nName=A\nNAME=B\n", "3: [Machine] NAME: key given twice"},
        // The writer could change neither key of a second section, nor one after an empty first.
        {"[Bits]\n1=A\n[Machine]\nName=A\n[bits]\n2=B\n", "5: [bits]: section given twice"},
        {"[Shifts]\n[Bits]\n1=A\n[SHIFTS]\n1=06:00-14:00\n", "4: [SHIFTS]: section given twice"},
    };
    for (const BadFile& bad : cases) {
        TempFolder folder;
        folder.writeFile("Machine.ini", bad.Content);
        const std::string path = folder.file("Machine.ini");
        const MachineProfileReading reading = ReadMachineProfile(path);
        EXPECT_EQ(reading.Problems, std::vector<std::string>{path + ":" + bad.Problem}) << bad.Content;
        EXPECT_EQ(reading.Profile, GenericMachineProfile()) << bad.Content;
        EXPECT_EQ(folder.readFile("Machine.ini"), bad.Content);
    }
}

TEST(ReadMachineProfile, NamesEveryBadLineOfAFile)
{
    TempFolder folder;
    folder.writeFile("Machine.ini", "[Bits]\n40=Far\n[States]\n1=A|0|nope|#000000\n2=B||idle|#00000\n[Shifts]\n1=6-7\n");
    const std::string path = folder.file("Machine.ini");
    const std::vector<std::string> expected = {
        path + ":2: [Bits] 40: bit 40 out of range 0-31",
        path + ":4: [States] 1: unknown category 'nope'",
        path + ":5: [States] 2: bad colour '#00000' (wanted #RRGGBB)",
        path + ":7: [Shifts] 1: bad time '6' (wanted HH:MM)",
    };
    EXPECT_EQ(ReadMachineProfile(path).Problems, expected);
}

TEST(ReadMachineProfile, UnreadableFileIsAProblem)
{
    TempFolder folder;
    folder.makeFolder("Machine.ini");
    const MachineProfileReading reading = ReadMachineProfile(folder.file("Machine.ini"));
    EXPECT_EQ(reading.Problems, std::vector<std::string>{folder.file("Machine.ini") + ": cannot be read"});
    EXPECT_EQ(reading.Profile, GenericMachineProfile());
}

TEST(StateCategory, NamesReadBackToTheirCategory)
{
    for (const auto category : {StateCategory::Running, StateCategory::Hold, StateCategory::Idle, StateCategory::Setup,
                                StateCategory::Alarm, StateCategory::Emergency, StateCategory::Off})
        EXPECT_EQ(StateCategoryNamed(StateCategoryName(category)), category) << StateCategoryName(category);
    EXPECT_EQ(StateCategoryNamed("Running"), std::nullopt);
}

} // namespace
