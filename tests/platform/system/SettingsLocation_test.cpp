/*
 * Checks where settings are read from and written to, which depends on whether a mark file lies
 * beside the program. The fixture supplies a program folder and a home folder and points
 * XDG_CONFIG_HOME at the latter, so the real settings of the user running the tests stay out of
 * it. The tests then add the mark, files or other environment values and compare the paths
 * returned.
 */
#include "SettingsLocation.h"

#include "ScopedEnvironmentVariable.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

class SettingsLocation : public ::testing::Test {
protected:
    // The mark the install rules and the package lay down beside the program.
    void MarkInstalled() const { program.writeFile(InstalledCopyMark, ""); }

    // Spelled out here and not taken from UserConfigFolder, so an error in that function cannot
    // hide itself.
    std::string PerUser(const std::string& name) const { return home.path() + "/cnc-timer/Config/" + name; }

    TempFolder program;
    TempFolder home;
    // Must stay below home: members are initialised in the order they are declared, and this one
    // uses home.path().
    ScopedEnvironmentVariable configHome{"XDG_CONFIG_HOME", home.path()};
};

TEST_F(SettingsLocation, ACopyWithoutTheMarkKeepsEverythingBesideTheProgram)
{
    home.writeFile("cnc-timer/Config/Environment.ini", "[Main]\n");  // ignored: the copy is not installed
    EXPECT_FALSE(IsInstalledCopy(program.path()));
    EXPECT_EQ(ConfigFileToRead(program.path(), "Environment.ini"), program.file("Config/Environment.ini"));
    EXPECT_EQ(ConfigFileToWrite(program.path(), "Environment.ini"), program.file("Config/Environment.ini"));

    // Read-only Config: still beside the program, so that the write reports it.
    program.makeFolder("Config");
    // Without write permission on the folder no file can be created in it, yet the path must not
    // move to the user's folder.
    fs::permissions(program.file("Config"), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(ConfigFileToWrite(program.path(), "Environment.ini"), program.file("Config/Environment.ini"));
    // Gives the permissions back, so the folder is an ordinary one again when the test ends.
    fs::permissions(program.file("Config"), fs::perms::owner_all);
}

TEST_F(SettingsLocation, InstalledCopyWritesPerUserAndReadsTheProgramFolderAsDefaults)
{
    MarkInstalled();
    EXPECT_TRUE(IsInstalledCopy(program.path()));
    EXPECT_EQ(ConfigFileToWrite(program.path(), "Environment.ini"), PerUser("Environment.ini"));
    // The user has no Ports.ini yet, so reading falls back to the program folder, while writing
    // never goes there in an installed copy.
    EXPECT_EQ(ConfigFileToRead(program.path(), "Ports.ini"), program.file("Config/Ports.ini"));

    home.writeFile("cnc-timer/Config/Ports.ini", "[Ports]\n");
    // Once the user's own file exists, it takes the place of the one in the program folder.
    EXPECT_EQ(ConfigFileToRead(program.path(), "Ports.ini"), PerUser("Ports.ini"));
}

TEST_F(SettingsLocation, FindsEveryPartOfThePathRegardlessOfCase)
{
    // The paths returned carry the spelling found on disk. Otherwise a write to
    // Config/Environment.ini would create a second file beside this one on a file system that
    // tells case apart.
    program.writeFile("config/environment.INI", "[Main]\n");
    EXPECT_EQ(ConfigFileToRead(program.path(), "Environment.ini"), program.file("config/environment.INI"));
    EXPECT_EQ(ConfigFileToWrite(program.path(), "Environment.ini"), program.file("config/environment.INI"));
    EXPECT_EQ(ConfigFolderToWrite(program.path()), program.file("config"));
}

TEST_F(SettingsLocation, WithoutXdgConfigHomeTheStoreIsUnderHome)
{
    // Unsets, for this test only, the variable that the fixture has set.
    const ScopedEnvironmentVariable noConfigHome("XDG_CONFIG_HOME", std::nullopt);
    const ScopedEnvironmentVariable homeVariable("HOME", home.path());
    EXPECT_EQ(UserConfigFolder(), home.path() + "/.config/cnc-timer/Config");
}

TEST_F(SettingsLocation, TheDataFolderIsBelowAnAbsoluteXdgDataHomeElseBelowHome)
{
    const ScopedEnvironmentVariable homeVariable("HOME", home.path());
    // Only an absolute path counts. The relative shop-data and the empty text are treated as if
    // the variable were unset, so the folder does not depend on the working directory.
    const struct {
        std::optional<std::string> dataHome;
        std::string folder;
    } cases[] = {
        {"/srv/shop-data", "/srv/shop-data/cnc-timer"},
        {"shop-data", home.path() + "/.local/share/cnc-timer"},
        {"", home.path() + "/.local/share/cnc-timer"},
        {std::nullopt, home.path() + "/.local/share/cnc-timer"},
    };
    for (const auto& c : cases) {
        // Lives for one round, so the value of one row does not reach the next.
        const ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", c.dataHome);
        EXPECT_EQ(UserDataFolder(), c.folder) << c.dataHome.value_or("(unset)");
    }
}

}  // namespace
