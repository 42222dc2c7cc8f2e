#include "SettingsLocation.h"

#include "FileSystem.h"

#include <cstdlib>

namespace {

constexpr const char* PackageName = "cnc-timer";

std::string ProgramConfigFolder(const std::string& programFolder)
{
    return programFolder + "/Config";
}

std::string EnvironmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::string UserConfigFolder()
{
    std::string base = EnvironmentValue("XDG_CONFIG_HOME");
    if (base.empty() || base.front() != '/')
        base = EnvironmentValue("HOME") + "/.config";
    return base + "/" + PackageName + "/Config";
}

bool ProgramConfigWritable(const std::string& programFolder)
{
    const std::string config = ProgramConfigFolder(programFolder);
    if (FolderExists(config))
        return MayWrite(config);
    // No Config folder yet: it can be made when the program folder may be written, or when the
    // program folder is missing too (it is then created along with it).
    return !FolderExists(programFolder) || MayWrite(programFolder);
}

std::string ConfigFolderToWrite(const std::string& programFolder)
{
    return ProgramConfigWritable(programFolder) ? ProgramConfigFolder(programFolder) : UserConfigFolder();
}

std::string ConfigFileToWrite(const std::string& programFolder, const std::string& fileName)
{
    return ConfigFolderToWrite(programFolder) + "/" + fileName;
}

std::string ConfigFileToRead(const std::string& programFolder, const std::string& fileName)
{
    const std::string besideProgram = ProgramConfigFolder(programFolder) + "/" + fileName;
    if (ProgramConfigWritable(programFolder))
        return besideProgram;
    const std::string perUser = UserConfigFolder() + "/" + fileName;
    return FileExists(perUser) ? ResolveFileName(perUser) : besideProgram;
}
