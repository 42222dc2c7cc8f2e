/*
 * Pins down how settings are read from and written to Config/Environment.ini beneath a program
 * folder. Reading falls back to defaults key by key; writing creates what is missing, changes its
 * own keys in place and raises EIniFileError when the file cannot be written. Both accept a file
 * whose name differs only in case. The last tests cover an installed copy, told by a mark file in
 * the program folder, whose settings are written to a per-user store while its own file serves as
 * defaults.
 */
#include "EnvironmentFile.h"

#include "ErrorOf.h"
#include "IniFile.h"
#include "ScopedEnvironmentVariable.h"
#include "SettingsLocation.h"
#include "TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

namespace fs = std::filesystem;

namespace {

// What writing a default Environment gives in a new file: all the keys of [Main], in this order.
const std::string DefaultFile =
    "[Main]\nPort=1\nBaud=4\nParity=2\nDataBits=0\nStopBits=1\nlanguage_index=1\nsleep_time=3000\n";

// The message of the error that writing the defaults raises, or nothing when the write went through.
std::optional<std::string> WriteFailure(const std::string& programFolder)
{
    return MessageOf<EIniFileError>([&] { WriteEnvironmentFile(programFolder, Environment{}); });
}

TEST(EnvironmentFile, LivesInTheConfigFolder)
{
    EXPECT_EQ(EnvironmentFilePath("/opt/timer"), "/opt/timer/Config/Environment.ini");
}

TEST(EnvironmentFile, ReadsDefaultsWithoutConfigFolderAndCreatesNothing)
{
    const TempFolder folder;
    const Environment environment = ReadEnvironmentFile(folder.path());
    EXPECT_EQ(environment, Environment{});
    // The defaults are spelled out here because comparing with Environment{} alone would not
    // notice a changed default; the final 1 is the language index.
    const Environment expected{{.Port = 1, .Baud = 4, .Parity = 2, .DataBits = 0, .StopBits = 1, .SleepTime = 3000}, 1};
    EXPECT_EQ(environment, expected);
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(EnvironmentFile, CreatesAMissingFileEmptyWhenTheConfigFolderExists)
{
    const TempFolder folder;
    folder.makeFolder("Config");
    EXPECT_EQ(ReadEnvironmentFile(folder.path()), Environment{});
    EXPECT_EQ(folder.readFile("Config/Environment.ini"), "");
}

TEST(EnvironmentFile, ReadsEachKeyWithItsDefault)
{
    // Numbers may be decimal, or hexadecimal after 0x or $: 0x1F gives 31 and $10 gives 16. Text
    // that is no number, such as COM2, and blank values leave the default. Negative numbers are
    // kept as they stand, so Port can be -2 and the language index -1. Section and key names match
    // in any case, and quotes around a value are dropped.
    const struct { const char* content; Environment expected; } cases[] = {
        {"[Main]\nBaud=6\n", {{.Baud = 6}}},
        {"[Main]\nPort=0x1F\n", {{.Port = 31}}},
        {"[Main]\nPort=$10\n", {{.Port = 16}}},
        {"[Main]\nPort=-2\n", {{.Port = -2}}},
        {"[Main]\nPort=COM2\n", {}},
        {"[Main]\nPort=\nBaud= \n", {}},
        {"[Main]\nBaud=9\n", {{.Baud = 9}}},
        {"[main]\nport=3\nPARITY=0\n", {{.Port = 3, .Parity = 0}}},
        {"[Other]\nPort=5\n", {}},
        {"[Main]\r\nPort=2\r\nBaud=1\r\nParity=4\r\nDataBits=1\r\nStopBits=0\r\nlanguage_index=2\r\nsleep_time=600\r\n",
         {{.Port = 2, .Baud = 1, .Parity = 4, .DataBits = 1, .StopBits = 0, .SleepTime = 600}, 2}},
        {"[Main]\nlanguage_index=-1\nsleep_time=\"5000\"\n", {{.SleepTime = 5000}, -1}},
    };
    const TempFolder folder;
    for (const auto& c : cases) {
        folder.writeFile("Config/Environment.ini", c.content);
        EXPECT_EQ(ReadEnvironmentFile(folder.path()), c.expected) << c.content;
    }
}

TEST(EnvironmentFile, FirstWriteCreatesFoldersAndAllKeysInOrder)
{
    const TempFolder folder;
    const std::string programFolder = folder.file("Timer");
    WriteEnvironmentFile(programFolder, Environment{});
    EXPECT_EQ(folder.readFile("Timer/Config/Environment.ini"), DefaultFile);
}

TEST(EnvironmentFile, WritesValuesAsTheyStandAndReadsThemBack)
{
    const TempFolder folder;
    const Environment written{{.Port = 10000, .Baud = 9, .Parity = -1, .DataBits = 1, .StopBits = 0, .SleepTime = 600}, 5};
    WriteEnvironmentFile(folder.path(), written);
    EXPECT_EQ(ReadEnvironmentFile(folder.path()), written);
    EXPECT_EQ(folder.readFile("Config/Environment.ini"),
              "[Main]\nPort=10000\nBaud=9\nParity=-1\nDataBits=1\nStopBits=0\nlanguage_index=5\nsleep_time=600\n");
}

TEST(EnvironmentFile, WriteKeepsEverythingElseInTheFile)
{
    const TempFolder folder;
    folder.writeFile("Config/Environment.ini",
                     "; kept by hand\r\n[Ports]\r\nPort=7\r\n[MAIN]\r\nbaud = 6\r\nExtra=\"x\"\r\n\r\n[Last]\r\nA=1");
    WriteEnvironmentFile(folder.path(), Environment{{.Port = 2}});
    // The baud line is changed where it stands, keeping its spelling but losing its spaces. The
    // six keys that [MAIN] lacks follow its last entry, before the blank line, with the CRLF ends
    // the file already uses. Port=7 belongs to [Ports] and so neither counts as the Port of [MAIN]
    // nor changes.
    EXPECT_EQ(folder.readFile("Config/Environment.ini"),
              "; kept by hand\r\n[Ports]\r\nPort=7\r\n[MAIN]\r\nbaud=4\r\nExtra=\"x\"\r\nPort=2\r\nParity=2\r\n"
              "DataBits=0\r\nStopBits=1\r\nlanguage_index=1\r\nsleep_time=3000\r\n\r\n[Last]\r\nA=1");
}

// The stops list's settings go in a section of their own: [Main] stays byte for byte, and bad or
// missing values read as nothing hidden, nothing merged.
TEST(EnvironmentFile, StopListSettingsKeepToTheirOwnSection)
{
    const TempFolder folder;
    EXPECT_EQ(ReadStopListSettings(folder.path()).MinMs, 0) << "no file";
    WriteEnvironmentFile(folder.path(), Environment{});
    // The structure holds milliseconds and the file seconds: 120000 and 30000 are written as 120
    // and 30, and reading multiplies them back.
    WriteStopListSettings(folder.path(), {120000, 30000});
    EXPECT_EQ(folder.readFile("Config/Environment.ini"), DefaultFile + "[StopList]\nMinStop=120\nMergeGap=30\n");
    const auto read = ReadStopListSettings(folder.path());
    EXPECT_EQ(read.MinMs, 120000);
    EXPECT_EQ(read.MergeGapMs, 30000);
    EXPECT_EQ(ReadEnvironmentFile(folder.path()), Environment{});

    folder.writeFile("Config/Environment.ini", "[StopList]\nMinStop=-5\nMergeGap=soon\n");
    const auto bad = ReadStopListSettings(folder.path());
    EXPECT_EQ(bad.MinMs, 0);
    EXPECT_EQ(bad.MergeGapMs, 0);
}

TEST(EnvironmentFile, UsesAFileWhoseNameDiffersOnlyInCase)
{
    const TempFolder folder;
    folder.writeFile("Config/ENVIRONMENT.INI", "[Main]\nPort=5\n");
    EXPECT_EQ(ReadEnvironmentFile(folder.path()).Line.Port, 5);
    // The write has to go to the file found under its own spelling; a second file beside it would
    // leave two sets of settings on a case-sensitive file system.
    WriteEnvironmentFile(folder.path(), Environment{});
    EXPECT_EQ(folder.readFile("Config/ENVIRONMENT.INI"), DefaultFile);
    EXPECT_FALSE(folder.exists("Config/Environment.ini"));
}

TEST(EnvironmentFile, ReadOnlyFileReadsButRefusesTheWrite)
{
    const TempFolder folder;
    const std::string content = "[Main]\nPort=3\n";
    folder.writeFile("Config/Environment.ini", content);
    fs::permissions(folder.file("Config/Environment.ini"), fs::perms(0444));

    EXPECT_EQ(ReadEnvironmentFile(folder.path()).Line.Port, 3);
    EXPECT_EQ(WriteFailure(folder.path()), "Unable to write to " + folder.file("Config/Environment.ini"));
    EXPECT_EQ(folder.readFile("Config/Environment.ini"), content);
}

TEST(EnvironmentFile, ProgramFolderThatIsAFileGivesDefaultsAndRefusesTheWrite)
{
    const TempFolder folder;
    // With a file in the folder's place no path beneath it can exist, so reading has to treat the
    // settings as missing, and writing cannot create Config.
    folder.writeFile("Timer", "a file, not a folder");
    const std::string programFolder = folder.file("Timer");

    EXPECT_EQ(ReadEnvironmentFile(programFolder), Environment{});
    EXPECT_EQ(WriteFailure(programFolder), "Unable to write to " + programFolder + "/Config/Environment.ini");
    EXPECT_EQ(folder.readFile("Timer"), "a file, not a folder");
}

} // namespace

namespace {

// A copy whose program folder and Config have no write bit, as an installed one has; the
// per-user store in a folder of the test's own.
class InstalledCopy : public ::testing::Test {
protected:
    // The write bits go only after the file is written, since nothing could be added to Config
    // afterwards. The folder has to lose its bit as well as the file: in a writable folder a
    // read-only file can still be replaced by renaming another over it.
    void SetUp() override
    {
        program.writeFile("Config/Environment.ini", "[Main]\nBaud=6\n");
        fs::permissions(program.file("Config/Environment.ini"), fs::perms::owner_read);
        fs::permissions(program.file("Config"), fs::perms::owner_read | fs::perms::owner_exec);
    }
    const TempFolder program;
    const TempFolder home;
    const ScopedEnvironmentVariable configHome{"XDG_CONFIG_HOME", home.path()};
};

TEST_F(InstalledCopy, WithoutTheInstallMarkTheReadOnlyFolderIsReported)
{
    EXPECT_EQ(ReadEnvironmentFile(program.path()).Line.Baud, 6);
    EXPECT_EQ(WriteFailure(program.path()), "Unable to write to " + program.file("Config/Environment.ini"));
    // Without the mark a read-only folder is an error and no reason to write elsewhere, so the
    // per-user store must stay absent.
    EXPECT_FALSE(home.exists("cnc-timer"));
}

TEST_F(InstalledCopy, TakesTheProgramFolderFileAsDefaultsAndWritesPerUser)
{
    // Lets the mark be put into the program folder. Config itself stays read-only, so the writes
    // below can succeed only somewhere else.
    fs::permissions(program.path(), fs::perms::owner_write, fs::perm_options::add);
    program.writeFile(InstalledCopyMark, "");
    Environment environment = ReadEnvironmentFile(program.path());
    EXPECT_EQ(environment.Line.Baud, 6);
    environment.LanguageIndex = 2;
    // WriteFailure writes a default Environment, so this creates the per-user file with Baud 4;
    // the next write has to replace that with Baud 6 and language 2 for the comparison below to
    // hold.
    EXPECT_EQ(WriteFailure(program.path()), std::nullopt);
    WriteEnvironmentFile(program.path(), environment);

    EXPECT_EQ(program.readFile("Config/Environment.ini"), "[Main]\nBaud=6\n") << "the installed file is untouched";
    EXPECT_EQ(ReadEnvironmentFile(program.path()), environment) << "the per-user file wins once it exists";
    EXPECT_TRUE(home.exists("cnc-timer/Config/Environment.ini"));
}

}  // namespace
