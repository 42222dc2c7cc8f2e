/*
 * Walks the numbered folders of /proc and compares the links in each one's fd folder with the
 * resolved path, collecting a "pid (name)" text for each match.
 */
#include "ProcessesHolding.h"

#include "FileSystem.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

std::string CommandName(const std::filesystem::path& processFolder)
{
    std::ifstream comm(processFolder / "comm");
    std::string name;
    // A name that cannot be read stays empty, giving "123 ()".
    std::getline(comm, name);
    return name;
}

bool HasDescriptorOn(const std::filesystem::path& processFolder, const std::filesystem::path& target)
{
    bool found = false;
    ForEachFolderEntry(processFolder / "fd", [&](const std::filesystem::directory_entry& descriptor) {
        std::error_code linkError;
        // Once found, further links are not read. A link that cannot be read gives an empty path,
        // which does not equal the target.
        found = found || std::filesystem::read_symlink(descriptor.path(), linkError) == target;
    });
    return found;
}

bool IsProcessNumber(const std::string& name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<std::string> ProcessesHolding(const std::string& path)
{
    std::error_code error;
    // The fd links show resolved paths, so a symbolic link to a device must be followed before
    // comparing.
    const auto target = std::filesystem::canonical(path, error);
    if (error)
        return {};
    std::vector<std::string> holders;
    ForEachFolderEntry("/proc", [&](const std::filesystem::directory_entry& entry) {
        const std::string pid = entry.path().filename();
        if (IsProcessNumber(pid) && HasDescriptorOn(entry.path(), target))
            holders.push_back(pid + " (" + CommandName(entry.path()) + ")");
    });
    return holders;
}
