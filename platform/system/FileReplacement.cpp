#include "FileReplacement.h"

#include "FileSystem.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view TemporaryMark = ".tmp-";

std::string TemporaryPrefix(const fs::path& target)
{
    // Appended piece by piece: GCC 12 at -O3 takes "." + name for an overlapping copy and warns
    // (-Wrestrict) about its own std::string.
    std::string prefix = ".";
    prefix += target.filename().string();
    prefix += TemporaryMark;
    return prefix;
}

// The file a write really goes to: the target of a symbolic link (of a chain of them), else
// path itself. Nothing for a link that leads nowhere.
std::optional<fs::path> WriteTarget(const std::string& path)
{
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error)))
        return fs::path(path);
    fs::path target = fs::canonical(path, error);
    if (error)
        return std::nullopt;
    return target;
}

bool ProcessRuns(pid_t process)
{
    return ::kill(process, 0) == 0 || errno != ESRCH;
}

// Temporary files of target whose program no longer runs: a kill between their creation and
// the rename left them.
void RemoveStaleTemporaries(const fs::path& target)
{
    const std::string prefix = TemporaryPrefix(target);
    ForEachFolderEntry(target.parent_path(), [&](const fs::directory_entry& entry) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix))
            return;
        const std::string rest = name.substr(prefix.size());
        const std::size_t dash = rest.find('-');
        pid_t process = 0;
        try {
            process = static_cast<pid_t>(std::stol(rest.substr(0, dash)));
        } catch (const std::exception&) {
            return;
        }
        if (process > 0 && process != ::getpid() && !ProcessRuns(process))
            ::unlink(entry.path().c_str());
    });
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

// The old file's owner and mode on the new one. Owner and group together need root (or the
// owner itself); a user who may only write the file through its group keeps at least the group,
// so the others in it can still write the file.
bool TakeOver(int fd, const struct stat& old)
{
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
        [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    return ::fchmod(fd, old.st_mode & 07777) == 0;
}

// Hurries the rename itself to disk; the new file is already in place, so a failure here
// changes nothing the caller could act on.
void SyncFolder(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool ReplaceFileContent(const std::string& path, std::string_view bytes)
{
    const auto target = WriteTarget(path);
    if (!target)
        return false;
    const fs::path folder = FolderOf(target->string());
    struct stat old {};
    const bool existed = ::stat(target->c_str(), &old) == 0;
    if (existed && !S_ISREG(old.st_mode))
        return false;
    RemoveStaleTemporaries(folder / target->filename());

    static std::atomic<unsigned> counter{0};
    const std::string stem = (folder / TemporaryPrefix(*target)).string() + std::to_string(::getpid()) + "-";
    std::string temporary;
    int fd = -1;
    do {
        temporary = stem + std::to_string(counter++);
        // 0666 lets the user's umask decide the mode of a file that is new.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EEXIST);
    if (fd < 0)
        return false;

    bool written = existed ? TakeOver(fd, old) : true;
    if (!existed)
        GiveToFolderOwner(fd, folder.string());
    written = written && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), target->c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}
