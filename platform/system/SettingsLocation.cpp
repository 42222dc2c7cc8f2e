#include "SettingsLocation.h"

#include "EnvironmentValue.h"
#include "FileSystem.h"

namespace {

constexpr const char* PackageName = "cnc-timer";

std::string ProgramConfigFolder(const std::string& programFolder)
{
    return ResolveFolderName(programFolder + "/Config");
}

}  // namespace

std::string UserConfigFolder()
{
    std::string base = EnvironmentValue("XDG_CONFIG_HOME");
    if (base.empty() || base.front() != '/')
        base = EnvironmentValue("HOME") + "/.config";
    return base + "/" + PackageName + "/Config";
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
    const std::string besideProgram = ResolveFileName(ProgramConfigFolder(programFolder) + "/" + fileName);
    if (!IsInstalledCopy(programFolder))
        return besideProgram;
    const std::string perUser = ResolveFileName(UserConfigFolder() + "/" + fileName);
    return FileExists(perUser) ? perUser : besideProgram;
}
