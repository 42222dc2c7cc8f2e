/*
 * Chooses between a Config folder beside the program and one in the user's own configuration area.
 * Writes go beside the program when that folder can be written or made, otherwise to the user's.
 * Reads follow the same test, so settings just saved are the ones found next. The choice is worked
 * out afresh at each call.
 */
#include "SettingsLocation.h"

#include "FileSystem.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* PackageName = "cnc-timer";

std::string ProgramConfigFolder(const std::string& programFolder)
{
    return programFolder + "/Config";
}

std::string EnvironmentValue(const char* name)
{
    const char* value = std::getenv(name);
    // A std::string must not be built from null, so an unset variable reads as empty.
    return value ? value : "";
}

bool FolderMayBeWritten(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return false;
    // For root, access() grants writing whatever the mode bits say; the bits are tested as well so
    // that a folder marked read-only counts as such.
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access(path.c_str(), W_OK) == 0;
}

}  // namespace

std::string UserConfigFolder()
{
    std::string base = EnvironmentValue("XDG_CONFIG_HOME");
    // A relative path is treated like an unset one.
    if (base.empty() || base.front() != '/')
        base = EnvironmentValue("HOME") + "/.config";
    return base + "/" + PackageName + "/Config";
}

bool ProgramConfigWritable(const std::string& programFolder)
{
    const std::string config = ProgramConfigFolder(programFolder);
    if (FolderExists(config))
        return FolderMayBeWritten(config);
    // No Config folder yet: it can be made when the program folder may be written, or when the
    // program folder is missing too (it is then created along with it).
    return !FolderExists(programFolder) || FolderMayBeWritten(programFolder);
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
    // Until the user has a copy, the file beside the program is read, even though saving will go
    // elsewhere.
    return FileExists(perUser) ? ResolveFileName(perUser) : besideProgram;
}
