/*
 * Builds the paths of the settings and data folders from the environment, the program folder and
 * the mark file. IsInstalledCopy steers reading and writing alike, and the mark is looked up on
 * each call, so nothing is remembered between calls.
 */
#include "SettingsLocation.h"

#include "EnvironmentValue.h"
#include "FileSystem.h"

namespace {

constexpr const char* PackageName = "cnc-timer";

std::string ProgramConfigFolder(const std::string& programFolder)
{
    return ResolveFolderName(programFolder + "/Config");
}

// The package's folder below the per-user base folder the variable names, or below the
// fallback in the home folder when the variable is unset or not an absolute path.
std::string PackageFolderBelow(const char* variable, const char* fallbackBelowHome)
{
    std::string base = EnvironmentValue(variable);
    // A relative path would depend on the working directory, so it counts as unset. With
    // HOME=/home/user the config fallback gives /home/user/.config/cnc-timer.
    if (base.empty() || base.front() != '/') {
        base = EnvironmentValue("HOME");
        base += fallbackBelowHome;
    }
    base += '/';
    base += PackageName;
    return base;
}

}  // namespace

std::string UserConfigFolder()
{
    return PackageFolderBelow("XDG_CONFIG_HOME", "/.config") + "/Config";
}

std::string UserDataFolder()
{
    return PackageFolderBelow("XDG_DATA_HOME", "/.local/share");
}

bool IsInstalledCopy(const std::string& programFolder)
{
    return FileExists(programFolder + "/" + InstalledCopyMark);
}

std::string ConfigFolderToWrite(const std::string& programFolder)
{
    return IsInstalledCopy(programFolder) ? UserConfigFolder() : ProgramConfigFolder(programFolder);
}

std::string ConfigFileToWrite(const std::string& programFolder, const std::string& fileName)
{
    return ResolveFileName(ConfigFolderToWrite(programFolder) + "/" + fileName);
}

std::string ConfigFileToRead(const std::string& programFolder, const std::string& fileName)
{
    // Serves twice: as the answer for a copy without the mark, and as the defaults for an
    // installed one.
    const std::string besideProgram = ResolveFileName(ProgramConfigFolder(programFolder) + "/" + fileName);
    if (!IsInstalledCopy(programFolder))
        return besideProgram;
    const std::string perUser = ResolveFileName(UserConfigFolder() + "/" + fileName);
    // The per-user file replaces the other as a whole. When neither exists the program folder's
    // path is returned, so the caller must cope with a missing file.
    return FileExists(perUser) ? perUser : besideProgram;
}
