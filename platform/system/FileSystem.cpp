/*
 * Finds files and folders whose names may differ in case from those asked for, creates new ones,
 * and tells whether an entry may be written. A lookup walks the path part by part and lists a
 * folder only where the exact name is absent. Both creators first ask MayWrite about the parent
 * folder and, when run as root, hand what they made to that folder's owner.
 */
#include "FileSystem.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

char FoldAsciiCase(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Does not follow a link in the last part, so a dangling link counts as existing. A status that
// cannot be read counts as absent.
bool Exists(const fs::path& path)
{
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

// The name in folder that matches wanted without regard to case and is of the wanted kind;
// empty when there is none.
std::string MatchIgnoringCase(const fs::path& folder, const std::string& wanted, bool wantFolder)
{
    std::string best;
    ForEachFolderEntry(folder, [&](const fs::directory_entry& entry) {
        const std::string name = entry.path().filename().string();
        std::error_code kindError;
        const bool kind = wantFolder ? entry.is_directory(kindError) : entry.is_regular_file(kindError);
        // Listing order is unspecified, so the smallest name is kept: of "Data" and "DATA" the
        // result is "DATA", because 'A' sorts before 'a'.
        if (kind && SameNameIgnoringCase(name, wanted) && (best.empty() || name < best))
            best = name;
    });
    return best;
}

void GiveToOwnerOf(const std::string& owned, const std::string& folder)
{
    const int fd = ::open(owned.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    GiveToFolderOwner(fd, folder);
    ::close(fd);
}

} // namespace

std::string ProgramFolder()
{
    return fs::read_symlink("/proc/self/exe").parent_path().string();
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) { return FoldAsciiCase(x) == FoldAsciiCase(y); });
}

namespace {

std::string ResolvePath(const std::string& path, bool lastIsFolder)
{
    const fs::path exact(path);
    if (Exists(exact))
        return path;

    fs::path resolved;
    auto part = exact.begin();
    for (; part != exact.end(); ++part) {
        const fs::path candidate = resolved / *part;
        if (Exists(candidate)) {
            resolved = candidate;
            continue;
        }
        const bool wantFolder = lastIsFolder || std::next(part) != exact.end();
        const std::string match =
            MatchIgnoringCase(resolved.empty() ? fs::path(".") : resolved, part->string(), wantFolder);
        if (match.empty())
            break;
        resolved /= match;
    }
    // part still points at the first part without a match, so a name yet to be created keeps its
    // given spelling.
    for (; part != exact.end(); ++part)
        resolved /= *part;
    return resolved.string();
}

} // namespace

std::string ResolveFileName(const std::string& path)
{
    return ResolvePath(path, false);
}

std::string ResolveFolderName(const std::string& path)
{
    return ResolvePath(path, true);
}

void ForEachFolderEntry(const fs::path& folder, const std::function<void(const fs::directory_entry&)>& visit)
{
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        visit(*it);
}

std::string FolderOf(const std::string& path)
{
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? "." : parent.string();
}

bool FileExists(const std::string& path)
{
    std::error_code ignored;
    return fs::is_regular_file(ResolveFileName(path), ignored);
}

bool FolderExists(const std::string& path)
{
    std::error_code ignored;
    return fs::is_directory(path, ignored);
}

bool CreateEmptyFile(const std::string& path)
{
    if (!MayWrite(FolderOf(path)))
        return false;
    // O_EXCL makes the test for an existing entry and the creation one step, so another program's
    // file is not taken for a new one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    GiveToFolderOwner(fd, FolderOf(path));
    ::close(fd);
    return true;
}

bool CreateFolders(const std::string& path)
{
    if (FolderExists(path))
        return true;
    // FolderOf("/") is "/" again, which ends the recursion at the root.
    const std::string parent = FolderOf(path);
    if (parent != path && !CreateFolders(parent))
        return false;
    if (MayWrite(parent) && ::mkdir(path.c_str(), 0777) == 0)
        GiveToOwnerOf(path, parent);
    // Asks for the folder instead of using mkdir's result, so one that another program created in
    // the meantime still counts as success.
    return FolderExists(path);
}

void GiveToFolderOwner(int fd, const std::string& folder)
{
    struct stat owner {};
    if (::geteuid() != 0 || ::stat(folder.c_str(), &owner) != 0 || owner.st_uid == 0)
        return;
    // Best effort: the file stays usable by root either way, and the caller reports real failures.
    [[maybe_unused]] const int ignored = ::fchown(fd, owner.st_uid, owner.st_gid);
}

bool MayWrite(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return false;
    // Mode 0444 has no bit of 0222 and is refused at once; 0644 goes on to access, which decides
    // for the user.
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access(path.c_str(), W_OK) == 0;
}
