/*
 * Checks how the text of a machine profile becomes a MachineProfileReading: the profile, its
 * problems as text and as notices, the text read, the name found and whether it loaded. Most tests
 * are tables: each row's text goes through ReadMachineProfile from a file in a fresh folder, or
 * straight into ReadMachineProfileText, and the whole result is compared. Two kinds of failure are
 * kept apart. A bad line in the machine's basic settings, bits, states or shifts gives the generic
 * profile, while a name that is not UTF-8, or a bad line about stops, parts or alerts, costs only
 * itself.
 */
#include "MachineProfile.h"

#include "LatheProfile.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// Must describe the same machine as LatheProfile(), since the first row of ReadsGoodFiles compares
// the two field by field. A condition lists bits that must be set, or clear after a '!': "0 !1"
// wants bit 0 set and bit 1 clear. Idle's empty condition takes the words no other state claims.
// The shifts touch at their ends and the third runs past midnight, neither of which counts as an
// overlap.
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

// Starts from a default MachineProfile, not from the generic one, because a file with its own
// [States] must not keep the generic "Polling" state.
MachineProfile WithStates(std::vector<MachineStateDefinition> states)
{
    MachineProfile profile;
    profile.States = std::move(states);
    return profile;
}

// Starts from GenericMachineProfile(), because a file without [States] keeps the generic state and
// changes only what it names.
MachineProfile WithTimes(int staleAfterMilliseconds, int keepDays)
{
    MachineProfile profile = GenericMachineProfile();
    profile.StaleAfter = std::chrono::milliseconds(staleAfterMilliseconds);
    profile.KeepDays = keepDays;
    return profile;
}

// Expected is the whole profile, so a row also fails when reading changes a field that its text
// does not mention.
struct GoodFile {
    const char* What;
    std::string Content;
    MachineProfile Expected;
};

TEST(ReadMachineProfile, ReadsGoodFiles)
{
    // Rows worth tracing: keys 10 and 2 are sorted as numbers, so First comes before Last, though
    // "10" sorts before "2" as text. Bit 3 becomes the set mask 0x08. KeepDays=036500 is read as
    // decimal 36500 despite its leading zero, and both time limits are themselves allowed.
    const GoodFile cases[] = {
        {"the lathe", LatheFile, LatheProfile()},
        {"an empty file", "", GenericMachineProfile()},
        {"times only", "[Machine]\nStaleAfter=500\nKeepDays=30\n", WithTimes(500, 30)},
        {"states in the order of their numbers, not of the file",
         "[States]\n10=Last||off|#000000\n2=First|3|setup|#ffffff\n",
         WithStates({{"First", {0x08, 0}, StateCategory::Setup, 0xFFFFFF}, {"Last", {}, StateCategory::Off, 0}})},
        {"the limits of the times", "[Machine]\nStaleAfter=3600000\nKeepDays=036500\n", WithTimes(3'600'000, 36'500)},
        {"shifts that meet, one the whole day round, names like the built-in ones",
         "[Shifts]\n1=06:00-06:00\n[States]\n1=No links||off|#000000\n",
         [] {
             // "No links" differs by one letter from the built-in "No link" and so is allowed;
             // only the exact name, in whatever case, is refused, as the rows of the bad files
             // show.
             MachineProfile profile = WithStates({{"No links", {}, StateCategory::Off, 0}});
             // Shift times are minutes after midnight, so 06:00 is 360. A shift whose start equals
             // its end lasts the whole day; it is not an empty one.
             profile.Shifts = {{1, 6 * 60, 6 * 60}};
             return profile;
         }()},
        {"names in UTF-8 beyond the separators", "[Machine]\nName=\xE8\xBD\xA6\xE5\xBA\x8A \xC2\xA0" "3\n",
         [] {
             MachineProfile profile = GenericMachineProfile();
             // The literal is split before the 3 because a hex escape takes every hex digit that
             // follows it: "\xA03" would be one escape, not a byte and a digit. The no-break space
             // (C2 A0) is not among the separators that a name may not hold.
             profile.Name = "\xE8\xBD\xA6\xE5\xBA\x8A \xC2\xA0" "3";
             return profile;
         }()},
        {"names without regard to case, blanks around fields and bits",
         "[STATES]\n1= Both |  31 \t !0 |running| #0000FF \n2=Rest||idle|#000001\n[machine]\nkeepdays=9\n",
         [] {
             // Bit 31 is the top bit, 0x80000000, in the mask of bits that must be set; "!0" puts
             // 0x01 in the mask of bits that must be clear. Blanks and tabs around the fields and
             // between the bits are dropped, and the section and key names match in either case.
             MachineProfile profile = WithStates({{"Both", {0x80000000, 0x01}, StateCategory::Running, 0x0000FF}, {"Rest", {}, StateCategory::Idle, 1}});
             profile.KeepDays = 9;
             return profile;
         }()},
    };
    for (const GoodFile& good : cases) {
        TempFolder folder;
        folder.writeFile("Machine.ini", good.Content);
        const MachineProfileReading reading = ReadMachineProfile(folder.file("Machine.ini"));
        // Compared with an empty vector, not tested with empty(), so that a failure prints the
        // problems themselves.
        EXPECT_EQ(reading.Problems, std::vector<std::string>{}) << good.What;
        EXPECT_EQ(reading.Profile, good.Expected) << good.What;
        EXPECT_TRUE(reading.Loaded) << good.What;
        EXPECT_EQ(reading.Text, good.Content) << good.What;
    }
}

struct KeptFromAFile {
    std::string Content;
    // Empty optional and empty string differ: "Name=" was read and gives "", while a file with no
    // Name line, or with one that is malformed or holds a control character, gives nullopt.
    std::optional<std::string> NameInFile;
    bool Loaded;
};

// A file may fail as a whole and still tell which machine it is for. The name is kept whether the
// bad line comes before or after it, and of two Name lines the first counts: Lathe 3, not Lathe 4.
TEST(ReadMachineProfile, KeepsTheNameOfAFileThatFailsWhenItsLineReadsCleanly)
{
    const KeptFromAFile cases[] = {
        {LatheFile, "Lathe 3", true},
        {"[Machine]\nName=\n", "", true},
        {"[Machine]\nName=Lathe 3\n[Bits]\n40=Far\n", "Lathe 3", false},
        {"[Bits]\n40=Far\n[machine]\nname=Lathe 3\n", "Lathe 3", false},
        {"[Machine]\nName=Lathe 3\nName=Lathe 4\n", "Lathe 3", false},
        {"[Machine]\nName=Lathe\x01 3\n", std::nullopt, false},
        {"[Machine]\nName Lathe 3\n", std::nullopt, false},
        {"[Machine]\nStaleAfter=0\n", std::nullopt, false},
    };
    for (const KeptFromAFile& kept : cases) {
        const MachineProfileReading reading = ReadMachineProfileText(kept.Content, "stored");
        EXPECT_EQ(reading.NameInFile, kept.NameInFile) << kept.Content;
        EXPECT_EQ(reading.Loaded, kept.Loaded) << kept.Content;
        // Text is filled only for a reading that loaded, so a failed text is not handed on as one
        // to store.
        EXPECT_EQ(reading.Text, kept.Loaded ? kept.Content : "") << kept.Content;
        // The optional is dereferenced only for rows that load, so each such row must give a
        // NameInFile. A failed reading has the generic profile, whose name is empty; the name from
        // the file is then found in NameInFile alone.
        EXPECT_EQ(reading.Profile.Name, kept.Loaded ? *kept.NameInFile : "") << kept.Content;
    }
}

// Every other byte of the UTF-16 literal is zero for its ASCII part, so its length is passed:
// without the 36 the string would end after the first "[". The count is 2 bytes of byte order mark
// and 17 characters of 2 bytes each.
TEST(ReadMachineProfile, AStoredTextReadsBackAsTheFileRead)
{
    TempFolder folder;
    // A UTF-16 file reads as the program's text, which is what is stored and read back.
    folder.writeFile("Machine.ini", std::string("\xFF\xFE[\0M\0a\0c\0h\0i\0n\0e\0]\0\n\0N\0a\0m\0e\0=\0\x26\x8F\n\0", 36));
    const MachineProfileReading file = ReadMachineProfile(folder.file("Machine.ini"));
    ASSERT_TRUE(file.Loaded);
    // The bytes 26 8F are U+8F26 in little-endian order, which is E8 BC A6 in UTF-8.
    EXPECT_EQ(file.Profile.Name, "\xE8\xBC\xA6");
    // The second argument only labels the problems, in the place where a file's reading has its
    // path; the broken text below shows it as "history:2:".
    const MachineProfileReading stored = ReadMachineProfileText(file.Text, "history");
    EXPECT_EQ(stored.Profile, file.Profile);
    EXPECT_TRUE(stored.Loaded);

    const MachineProfileReading broken = ReadMachineProfileText("[Bits]\n40=Far\n", "history");
    EXPECT_EQ(broken.Problems, std::vector<std::string>{"history:2: [Bits] 40: bit 40 out of range 0-31"});
}

TEST(ProfileNotice, FillsThePatternOfItsLanguage)
{
    // The notice keeps its arguments apart from its wording, in this order: %1 and %2 are the
    // number and times of the first shift given, %3 and %4 those of the second. A translation can
    // therefore reorder them, as the pattern below does.
    const ProfileNotice overlap = ShiftsOverlapNotice({2, 13 * 60, 22 * 60}, {1, 6 * 60, 14 * 60});
    EXPECT_EQ(overlap.Text(), "shift 2 (13:00-22:00) overlaps shift 1 (06:00-14:00)");
    // The patterns are looked up by the value of the ProfileMistake, so a list for another
    // language needs one entry per mistake in the order of the enum. Copying the English table
    // first keeps the other entries, which the colour notice below relies on.
    std::vector<std::string> patterns;
    for (const ProfileMistakeText& mistake : ProfileMistakeTexts)
        patterns.emplace_back(mistake.English);
    patterns[static_cast<std::size_t>(ProfileMistake::ShiftsOverlap)] = "%3 / %1: %4 %2 %5%";
    // A placeholder with no argument stays as written: the notice has four arguments, so "%5" is
    // left alone, as is the lone '%' after it.
    EXPECT_EQ(overlap.Text(patterns), "1 / 2: 06:00-14:00 13:00-22:00 %5%");
    // An argument is put in as it is, never read as a pattern itself.
    const ProfileNotice colour{ProfileMistake::BadColour, {"%1%2"}};
    EXPECT_EQ(colour.Text(patterns), "bad colour '%1%2' (wanted #RRGGBB)");
    // A problem is a place and a notice, joined by ": " when made into text, so the place stays
    // the same in each language.
    const ProfileProblem problem{"Machine.ini:3: [States] 2", colour};
    EXPECT_EQ(problem.Text(), "Machine.ini:3: [States] 2: bad colour '%1%2' (wanted #RRGGBB)");
}

// A missing file is a normal case: no problem is told, yet Loaded is false. A caller tells it from
// a bad file by the empty Problems, and from a good one by Loaded.
TEST(ReadMachineProfile, MissingFileIsTheGenericProfileWithoutProblems)
{
    TempFolder folder;
    const MachineProfileReading reading = ReadMachineProfile(folder.file("Machine.ini"));
    EXPECT_TRUE(reading.Problems.empty());
    EXPECT_EQ(reading.Profile, GenericMachineProfile());
    EXPECT_FALSE(reading.Loaded);
    EXPECT_EQ(reading.NameInFile, std::nullopt);
    // ASSERT, not EXPECT, because the next lines index States[0] and must not run on an empty
    // vector.
    ASSERT_EQ(reading.Profile.States.size(), 1u);
    EXPECT_EQ(reading.Profile.States[0].Name, "Polling");
    EXPECT_EQ(reading.Profile.States[0].Category, StateCategory::Unknown);
    // A bit without a name gets one made from its number, so callers need not handle unnamed bits.
    EXPECT_EQ(reading.Profile.BitName(3), "Bit 3");
    EXPECT_EQ(reading.Profile.StaleAfter, std::chrono::milliseconds(2000));
    EXPECT_EQ(reading.Profile.KeepDays, 400);
}

struct BadFile {
    std::string Content;
    std::string Problem; // after "<path>:"
};

// One bad line in these sections is enough to drop the whole file: the good lines beside it are
// not used either. Each row must hold exactly one mistake, since the list of problems is compared
// whole.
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
        {"[Machine]\nStaleAfter=0\n", "2: [Machine] StaleAfter: 0 is outside 1-3600000"},
        {"[Machine]\nStaleAfter=3600001\n", "2: [Machine] StaleAfter: 3600001 is outside 1-3600000"},
        {"[Machine]\nKeepDays=36501\n", "2: [Machine] KeepDays: 36501 is outside 1-36500"},
        {"[Machine]\nKeepDays=99999999999\n", "2: [Machine] KeepDays: 99999999999 is outside 1-36500"},
        {"[Machine]\nKeepDays=a year\n", "2: [Machine] KeepDays: 'a year' is not a positive whole number"},
        {"[Machine]\nStaleAfter=0x20\n", "2: [Machine] StaleAfter: '0x20' is not a positive whole number"},
        {"[Machine]\nStaleAfter=$20\n", "2: [Machine] StaleAfter: '$20' is not a positive whole number"},
        {"[Machine]\nKeepDays=+30\n", "2: [Machine] KeepDays: '+30' is not a positive whole number"},
        {"[Machine]\nKeepDays=1e3\n", "2: [Machine] KeepDays: '1e3' is not a positive whole number"},
        {"[Machine]\nName Lathe 3\n", "2: [Machine]: no '=' in 'Name Lathe 3'"},
        {"[Shifts]\n1=06:00-14:00\n  2 13:00-22:00 \n", "3: [Shifts]: no '=' in '2 13:00-22:00'"},
        {"Name Lathe 3\n[Machine]\n", "1: no '=' in 'Name Lathe 3'"},
        {"Name=Lathe 3\n[Machine]\n", "1: 'Name=Lathe 3' comes before any [Section]"},
        {"[Machine]\n[Bits=x\n", "2: [Machine]: '[Bits=x' is neither [Section] nor KEY=VALUE"},
        {"[Bits]\n1=" + std::string(2048, 'a') + "\n", "2: [Bits]: a value longer than 2047 characters"},
        {"[Shifts]\n1=06:00-14:00\n2=13:00-22:00\n", "3: [Shifts] 2: shift 2 (13:00-22:00) overlaps shift 1 (06:00-14:00)"},
        {"[Shifts]\n2=13:00-22:00\n1=06:00-14:00\n", "2: [Shifts] 2: shift 2 (13:00-22:00) overlaps shift 1 (06:00-14:00)"},
        {"[Shifts]\n1=06:00-14:00\n2=14:00-22:00\n3=22:00-06:01\n", "4: [Shifts] 3: shift 3 (22:00-06:01) overlaps shift 1 (06:00-14:00)"},
        {"[Shifts]\n1=08:00-08:00\n2=20:00-21:00\n", "3: [Shifts] 2: shift 2 (20:00-21:00) overlaps shift 1 (08:00-08:00)"},
        {"[Shifts]\n1=22:00-06:00\n2=23:00-01:00\n", "3: [Shifts] 2: shift 2 (23:00-01:00) overlaps shift 1 (22:00-06:00)"},
        {"[States]\n1=no link||off|#000000\n", "2: [States] 1: 'no link' is the name of a built-in state"},
        {"[States]\n1=No Reply||off|#000000\n", "2: [States] 1: 'No Reply' is the name of a built-in state"},
        {"[States]\n1=NO RECORD||off|#000000\n", "2: [States] 1: 'NO RECORD' is the name of a built-in state"},
        {"[Machine]\nName=Lathe\xE2\x80\xA8" "3\n", "2: [Machine] Name: the name holds U+2028, a control character or separator no name may hold"},
        {"[Bits]\n1=Feed\xE2\x80\xA9hold\n", "2: [Bits] 1: the name holds U+2029, a control character or separator no name may hold"},
        {"[States]\n1=\xEF\xBB\xBFIdle||idle|#000000\n", "2: [States] 1: the name holds U+FEFF, a control character or separator no name may hold"},
        {"[States]\n1=Id\x7Fle||idle|#000000\n", "2: [States] 1: the name holds U+007F, a control character or separator no name may hold"},
        {"[Bits]\n1=Feed\thold\n", "2: [Bits] 1: the name holds U+0009, a control character or separator no name may hold"},
        {"[Machine]\nName=Lathe\xC2\x85\n", "2: [Machine] Name: the name holds U+0085, a control character or separator no name may hold"},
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
        // The path is part of each message, so it is put before the row's text at run time, the
        // folder being a new one for each row.
        EXPECT_EQ(reading.Problems, std::vector<std::string>{path + ":" + bad.Problem}) << bad.Content;
        EXPECT_EQ(reading.Profile, GenericMachineProfile()) << bad.Content;
        EXPECT_FALSE(reading.Loaded) << bad.Content;
        // Reading must leave a bad file as it was, so that its owner can still mend it.
        EXPECT_EQ(folder.readFile("Machine.ini"), bad.Content);
    }
}

// Reading goes on after a bad line, so one pass tells all of them, in the order of the file. A
// line is given up at its first mistake: "6-7" reports '6' and not '7'. Shift 1 is then left out,
// but shifts 2 and 3 are still compared with each other.
TEST(ReadMachineProfile, NamesEveryBadLineOfAFile)
{
    TempFolder folder;
    folder.writeFile("Machine.ini", "[Bits]\n40=Far\n[States]\n1=A|0|nope|#000000\n2=B||idle|#00000\nC\n[Shifts]\n1=6-7\n"
                                    "2=01:00-03:00\n3=02:00-04:00\n");
    const std::string path = folder.file("Machine.ini");
    const std::vector<std::string> expected = {
        path + ":2: [Bits] 40: bit 40 out of range 0-31",
        path + ":4: [States] 1: unknown category 'nope'",
        path + ":5: [States] 2: bad colour '#00000' (wanted #RRGGBB)",
        path + ":6: [States]: no '=' in 'C'",
        path + ":8: [Shifts] 1: bad time '6' (wanted HH:MM)",
        path + ":10: [Shifts] 3: shift 3 (02:00-04:00) overlaps shift 2 (01:00-03:00)",
    };
    EXPECT_EQ(ReadMachineProfile(path).Problems, expected);
}

// A profile saved in GBK or Windows-1252 holds names that are not UTF-8: each is told and left
// out (the machine unnamed, the bit "Bit N", the state "State K"), and the rest of the profile
// loads, so that no payload carries those bytes.
TEST(ReadMachineProfile, LeavesOutEachNameThatIsNotUtf8AndLoadsTheRest)
{
    const std::string notUtf8 = ": the name is not UTF-8 (byte ";
    const std::string saveAsUtf8 = "), so it is not used; save the file as UTF-8";
    // The byte in a problem is counted from 1 and is where the first bad sequence begins. In
    // "Vorschub gest\xF6rt" 13 good bytes come before it, giving 14. A sequence cut short
    // ("Feed\xE8\xBD"), an overlong one (C0 AF) and an encoded surrogate (ED A0 80) are refused as
    // well, each at its first byte.
    const struct {
        std::string Name, Bit, State;  // as the file has them: line 2, 4 and 6
        std::string Problem;           // after "<path>:"; "" for none
        std::string NameRead, BitRead, StateRead;
    } cases[] = {
        {"\xE8\xBD\xA6\xE5\xBA\x8A", "Feed hold", "Running", "", "\xE8\xBD\xA6\xE5\xBA\x8A", "Feed hold", "Running"},
        {"\xB3\xB5\xB4\xB2 3", "Feed hold", "Running", "2: [Machine] Name" + notUtf8 + "1" + saveAsUtf8, "", "Feed hold", "Running"},
        {"Caf\xE9", "Feed hold", "Running", "2: [Machine] Name" + notUtf8 + "4" + saveAsUtf8, "", "Feed hold", "Running"},
        {"Lathe", "Vorschub gest\xF6rt", "Running", "4: [Bits] 1" + notUtf8 + "14" + saveAsUtf8, "Lathe", "Bit 1", "Running"},
        {"Lathe", "Feed\xE8\xBD", "Running", "4: [Bits] 1" + notUtf8 + "5" + saveAsUtf8, "Lathe", "Bit 1", "Running"},
        {"Lathe", "Feed\xC0\xAF", "Running", "4: [Bits] 1" + notUtf8 + "5" + saveAsUtf8, "Lathe", "Bit 1", "Running"},
        {"Lathe", "Feed hold", "\xD4\xCB\xD0\xD0", "6: [States] 1" + notUtf8 + "1" + saveAsUtf8, "Lathe", "Feed hold", "State 1"},
        {"Lathe", "Feed hold", "Run\xED\xA0\x80", "6: [States] 1" + notUtf8 + "4" + saveAsUtf8, "Lathe", "Feed hold", "State 1"},
    };
    for (const auto& c : cases) {
        const std::string content = "[Machine]\nName=" + c.Name + "\n[Bits]\n1=" + c.Bit + "\n[States]\n1=" + c.State +
                                    "|0|running|#388E3C\n9=Idle||idle|#9E9E9E\n";
        SCOPED_TRACE(content);
        TempFolder folder;
        folder.writeFile("Machine.ini", content);
        const std::string path = folder.file("Machine.ini");
        const MachineProfileReading reading = ReadMachineProfile(path);
        // Here a problem does not mean failure: the row may have one and Loaded must still be
        // true, so callers cannot take a non-empty Problems as a sign that the generic profile is
        // in use.
        EXPECT_EQ(reading.Problems, c.Problem.empty() ? std::vector<std::string>{} : std::vector<std::string>{path + ":" + c.Problem});
        EXPECT_TRUE(reading.Loaded);
        EXPECT_EQ(reading.Profile.Name, c.NameRead);
        // A name left out may be nullopt or "" here; value_or makes the two equal, so this line
        // does not settle which it is.
        EXPECT_EQ(reading.NameInFile.value_or(""), c.NameRead);
        EXPECT_EQ(reading.Profile.BitName(1), c.BitRead);
        ASSERT_EQ(reading.Profile.States.size(), 2u);
        EXPECT_EQ(reading.Profile.States[0].Name, c.StateRead);
        // The condition "0" gives the set mask 1. Losing the name must not lose the condition or
        // category, or words with bit 0 set would fall to the state Idle.
        EXPECT_EQ(reading.Profile.States[0].Condition.SetMask, 1u) << "the state itself stays";
        EXPECT_EQ(reading.Profile.States[0].Category, StateCategory::Running);
    }
}

// The stops', parts' and alerts' settings as a file, and as read.
const std::string ProductionFile = "[Machine]\nReasonAfter=120\nIdealCycle=95.05\n"
                                   "[Counts]\nParts=3 rises\n"
                                   "[Reasons]\n1=Waiting for material|unplanned\n4=Break|planned\n"
                                   "[Breaks]\n1=10:00-10:15\n2=23:50-00:10\n"
                                   "[Calendar]\nOff=mon Sun\nHolidays=2028-02-29 2026-12-24 2026-12-24\n"
                                   "[Alerts]\n1=alarm|60|15\n2=No reply|300\n3=Idle|0|\nRearm=0\n"
                                   "[States]\n1=Idle||idle|#9E9E9E\n";

// The counterpart of ProductionFile: a change to either needs the same change in the other, as
// both the good reading and each row of bad lines are compared with it.
MachineProfile ProductionProfile()
{
    return WithStopsPartsAndAlerts(WithStates({{"Idle", {}, StateCategory::Idle, 0x9E9E9E}}));
}

// The alert on Idle comes before the [States] that define Idle, so a subject can be checked only
// once the whole file is read. An alert may also name a category (alarm) or a built-in state (No
// reply), and may end in an empty repeat field. 2028-02-29 is a real day, and a holiday given
// twice is no problem.
TEST(ReadMachineProfile, ReadsTheStopsPartsAndAlerts)
{
    const MachineProfileReading reading = ReadMachineProfileText(ProductionFile, "Machine.ini");
    EXPECT_EQ(reading.Problems, std::vector<std::string>{});
    EXPECT_TRUE(reading.Loaded);
    EXPECT_EQ(reading.Profile, ProductionProfile());
}

// A bad line of these sections is told as every problem is, but only that line is left out:
// the machine keeps its states, and the rest of the sections.
TEST(ReadMachineProfile, LeavesOutEachBadLineOfTheStopsPartsAndAlerts)
{
    // LeftOut takes from the expected profile what the replaced good line had given; it does
    // nothing where the bad line was an extra one. A list with one bad item is dropped whole:
    // "Off=Sat Sunday" leaves no day off, not Saturday alone. A setting left out returns to its
    // default, so a bad Rearm gives DefaultAlertRearm and not the file's 0. Of two entries that
    // clash, the earlier stays.
    const struct {
        std::string Section, Line;
        std::string Problem;  // after "Machine.ini:<line>: "
        std::function<void(MachineProfile&)> LeftOut;
    } cases[] = {
        {"Machine", "ReasonAfter=86401", "[Machine] ReasonAfter: 86401 is outside 0-86400", [](MachineProfile& p) { p.ReasonAfter = {}; }},
        {"Machine", "ReasonAfter=-5", "[Machine] ReasonAfter: '-5' is not a positive whole number", [](MachineProfile& p) { p.ReasonAfter = {}; }},
        {"Machine", "IdealCycle=0", "[Machine] IdealCycle: 0 is outside 0.001-86400", [](MachineProfile& p) { p.IdealCycle.reset(); }},
        {"Machine", "IdealCycle=95.1234", "[Machine] IdealCycle: '95.1234' is not a number of seconds (wanted 95 or 95.5)", [](MachineProfile& p) { p.IdealCycle.reset(); }},
        {"Machine", "IdealCycle=1,5", "[Machine] IdealCycle: '1,5' is not a number of seconds (wanted 95 or 95.5)", [](MachineProfile& p) { p.IdealCycle.reset(); }},
        {"Counts", "Parts=3", "[Counts] Parts: wanted BIT falls or BIT rises", [](MachineProfile& p) { p.Parts.reset(); }},
        {"Counts", "Parts=3 drops", "[Counts] Parts: wanted BIT falls or BIT rises", [](MachineProfile& p) { p.Parts.reset(); }},
        {"Counts", "Parts=32 rises", "[Counts] Parts: bit 32 out of range 0-31", [](MachineProfile& p) { p.Parts.reset(); }},
        {"Counts", "Scrap=4 rises", "[Counts] Scrap: unknown key", [](MachineProfile&) {}},
        {"Reasons", "1=Setup", "[Reasons] 1: wanted name|planned or name|unplanned", [](MachineProfile& p) { p.Reasons.erase(p.Reasons.begin()); }},
        {"Reasons", "1=Setup|maybe", "[Reasons] 1: wanted name|planned or name|unplanned", [](MachineProfile& p) { p.Reasons.erase(p.Reasons.begin()); }},
        {"Reasons", "1=|planned", "[Reasons] 1: no name", [](MachineProfile& p) { p.Reasons.erase(p.Reasons.begin()); }},
        {"Reasons", "1=Set\x01up|planned", "[Reasons] 1: the name holds U+0001, a control character or separator no name may hold", [](MachineProfile& p) { p.Reasons.erase(p.Reasons.begin()); }},
        {"Reasons", "1=Caf\xE9|planned", "[Reasons] 1: the name is not UTF-8 (byte 4), so it is not used; save the file as UTF-8", [](MachineProfile& p) { p.Reasons.erase(p.Reasons.begin()); }},
        {"Reasons", "5=break|unplanned", "[Reasons] 5: the reason 'break' is given twice", [](MachineProfile&) {}},
        {"Reasons", "first=Setup|planned", "[Reasons] first: key is not a number", [](MachineProfile&) {}},
        {"Reasons", "04=Setup|planned", "[Reasons] 04: key given twice", [](MachineProfile&) {}},
        {"Breaks", "3=10:10-10:20", "[Breaks] 3: break 3 (10:10-10:20) overlaps break 1 (10:00-10:15)", [](MachineProfile&) {}},
        {"Breaks", "3=00:00-00:05", "[Breaks] 3: break 3 (00:00-00:05) overlaps break 2 (23:50-00:10)", [](MachineProfile&) {}},
        {"Breaks", "0=12:00", "[Breaks] 0: wanted HH:MM-HH:MM", [](MachineProfile&) {}},
        {"Calendar", "Off=Sat Sunday", "[Calendar] Off: 'Sunday' is no day of the week (wanted Mon Tue Wed Thu Fri Sat Sun)", [](MachineProfile& p) { p.Calendar.DaysOff = {}; }},
        {"Calendar", "Holidays=2026-12-24 2027-02-29", "[Calendar] Holidays: bad date '2027-02-29' (wanted YYYY-MM-DD)", [](MachineProfile& p) { p.Calendar.Holidays.clear(); }},
        {"Calendar", "Holidays=24.12.2026", "[Calendar] Holidays: bad date '24.12.2026' (wanted YYYY-MM-DD)", [](MachineProfile& p) { p.Calendar.Holidays.clear(); }},
        {"Calendar", "Weekend=Sat", "[Calendar] Weekend: unknown key", [](MachineProfile&) {}},
        {"Alerts", "1=Alarm|60", "[Alerts] 1: 'Alarm' is neither a category nor a state of the profile", [](MachineProfile& p) { p.Alerts.erase(p.Alerts.begin()); }},
        {"Alerts", "1=alarm", "[Alerts] 1: wanted subject|seconds or subject|seconds|repeat minutes", [](MachineProfile& p) { p.Alerts.erase(p.Alerts.begin()); }},
        {"Alerts", "1=alarm|60|0", "[Alerts] 1: 0 is outside 1-10080", [](MachineProfile& p) { p.Alerts.erase(p.Alerts.begin()); }},
        {"Alerts", "1=alarm|a minute", "[Alerts] 1: 'a minute' is not a positive whole number", [](MachineProfile& p) { p.Alerts.erase(p.Alerts.begin()); }},
        {"Alerts", "Rearm=86401", "[Alerts] Rearm: 86401 is outside 0-86400", [](MachineProfile& p) { p.AlertRearm = DefaultAlertRearm; }},
        {"Alerts", "Webhook=http://x", "[Alerts] Webhook: key is not a number", [](MachineProfile&) {}},
    };
    for (const auto& c : cases) {
        // The bad line takes the place of the good line of its key, or comes at its section's end.
        std::string content = ProductionFile;
        // The '=' is kept in the key, and a line break is put before it in the search, so that
        // "1=" matches only a whole key at the start of a line.
        const std::string key = c.Line.substr(0, c.Line.find('=') + 1);
        const std::size_t section = content.find("[" + c.Section + "]\n");
        const std::size_t keyLine = content.find("\n" + key, section);
        const std::size_t next = content.find("\n[", section + 1);
        // The key may be found in a later section, or nowhere. "3=" is not in [Breaks] but is in
        // [Alerts], beyond next, and npos is larger than any position, so both cases count as not
        // replacing. This needs a section after the one tested; [States] at the end provides it.
        const bool replaces = keyLine < next;
        const std::size_t at = replaces ? keyLine + 1 : next + 1;
        // Replacing takes the old line with its line break; a length of 0 makes the same call an
        // insertion just before the next section's header.
        content.replace(at, replaces ? content.find('\n', at) - at + 1 : 0, c.Line + "\n");
        SCOPED_TRACE(content);
        const int line = static_cast<int>(std::count(content.begin(), content.begin() + static_cast<long>(at), '\n')) + 1;
        const MachineProfileReading reading = ReadMachineProfileText(content, "Machine.ini");
        EXPECT_EQ(reading.Problems, std::vector<std::string>{"Machine.ini:" + std::to_string(line) + ": " + c.Problem});
        EXPECT_TRUE(reading.Loaded);
        MachineProfile expected = ProductionProfile();
        c.LeftOut(expected);
        EXPECT_EQ(reading.Profile, expected);
    }
}

TEST(ReadMachineProfile, ASecondSectionOfTheStopsIsToldAndTheProfileLoads)
{
    const MachineProfileReading reading = ReadMachineProfileText(ProductionFile + "[reasons]\n7=Setup|planned\n", "Machine.ini");
    EXPECT_EQ(reading.Problems, std::vector<std::string>{"Machine.ini:22: [reasons]: section given twice"});
    EXPECT_TRUE(reading.Loaded);
    EXPECT_EQ(reading.Profile.States, ProductionProfile().States);
}

TEST(ReadMachineProfile, UnreadableFileIsAProblem)
{
    TempFolder folder;
    // A folder with the file's name is there but cannot be read as a file, which sets this case
    // apart from a missing one without depending on access rights.
    folder.makeFolder("Machine.ini");
    const MachineProfileReading reading = ReadMachineProfile(folder.file("Machine.ini"));
    EXPECT_EQ(reading.Problems, std::vector<std::string>{folder.file("Machine.ini") + ": cannot be read"});
    // Notices holds the same problems as Problems, but as place, mistake and arguments, ready for
    // wording in another language. With no line to point at, the place is the path alone.
    const std::vector<ProfileProblem> notices = {{folder.file("Machine.ini"), {ProfileMistake::CannotBeRead, {}}}};
    EXPECT_EQ(reading.Notices, notices);
    EXPECT_EQ(reading.Profile, GenericMachineProfile());
}

TEST(StateCategory, NamesReadBackToTheirCategory)
{
    // Relies on the categories having the values 0 to StateCategoryCount - 1 without a gap, so a
    // new one is covered as soon as the count includes it.
    for (std::size_t index = 0; index < StateCategoryCount; ++index) {
        const auto category = static_cast<StateCategory>(index);
        EXPECT_EQ(StateCategoryNamed(StateCategoryName(category)), category) << StateCategoryName(category);
    }
    // The lookup heeds case and returns nullopt for what it does not know, which lets the reader
    // report a bad category. StoredStateCategory instead falls back to Unknown, so a stored word
    // that names no category still gives a usable value.
    EXPECT_EQ(StateCategoryNamed("Running"), std::nullopt);
    EXPECT_EQ(StoredStateCategory("paused"), StateCategory::Unknown);
}

} // namespace
