#include "SettingsLocation.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

class SettingsLocation : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1); }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    // The program folder as an installed copy has it: no write bit anywhere.
    void MakeProgramFolderReadOnly()
    {
        program.makeFolder("Config");
        fs::permissions(program.file("Config"), fs::perms::owner_read | fs::perms::owner_exec);
        fs::permissions(program.path(), fs::perms::owner_read | fs::perms::owner_exec);
    }

    std::string PerUser(const std::string& name) const { return home.path() + "/cnc-timer/Config/" + name; }

    TempFolder program;
    TempFolder home;
};

TEST_F(SettingsLocation, PortableCopyKeepsEverythingBesideTheProgram)
{
    home.writeFile("cnc-timer/Config/Environment.ini", "[Main]\n");  // ignored: the copy is portable
    EXPECT_TRUE(ProgramConfigWritable(program.path()));
    EXPECT_EQ(ConfigFileToRead(program.path(), "Environment.ini"), program.file("Config/Environment.ini"));
    EXPECT_EQ(ConfigFileToWrite(program.path(), "Environment.ini"), program.file("Config/Environment.ini"));
}

TEST_F(SettingsLocation, InstalledCopyWritesPerUserAndReadsTheProgramFolderAsDefaults)
{
    MakeProgramFolderReadOnly();
    EXPECT_FALSE(ProgramConfigWritable(program.path()));
    EXPECT_EQ(ConfigFileToWrite(program.path(), "Environment.ini"), PerUser("Environment.ini"));
    EXPECT_EQ(ConfigFileToRead(program.path(), "Ports.ini"), program.file("Config/Ports.ini"));

    home.writeFile("cnc-timer/Config/Ports.ini", "[Ports]\n");
    EXPECT_EQ(ConfigFileToRead(program.path(), "Ports.ini"), PerUser("Ports.ini"));
}

TEST_F(SettingsLocation, WithoutXdgConfigHomeTheStoreIsUnderHome)
{
    ::unsetenv("XDG_CONFIG_HOME");
    const char* previousHome = std::getenv("HOME");
    const std::string saved = previousHome ? previousHome : "";
    ::setenv("HOME", home.path().c_str(), 1);
    EXPECT_EQ(UserConfigFolder(), home.path() + "/.config/cnc-timer/Config");
    ::setenv("HOME", saved.c_str(), 1);
}

}  // namespace
