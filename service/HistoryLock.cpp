#include "HistoryLock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <tuple>
#include <unistd.h>

namespace {

// The PID the holder wrote, or "" when there is none yet (it has only just taken the lock).
std::string HolderOf(int fd)
{
    char text[24] = {};
    const ssize_t count = ::pread(fd, text, sizeof text - 1, 0);
    const std::string read(text, static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
    return read.substr(0, read.find_first_not_of("0123456789"));
}

} // namespace

HistoryLock::HistoryLock(const std::string& historyFile)
    : fd_(::open((historyFile + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644))
{
    const std::string history = "the history " + historyFile;
    const std::string unlocked = "; a second service on it would not be kept out";
    if (fd_ < 0) {
        problem_ = history + ": cannot open its lock file " + historyFile + ".lock: " + std::strerror(errno) + unlocked;
        return;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        const std::string holder = HolderOf(fd_);
        ::close(fd_);
        fd_ = -1;
        if (why != EWOULDBLOCK) {
            problem_ = history + ": cannot lock " + historyFile + ".lock: " + std::strerror(why) + unlocked;
            return;
        }
        throw std::runtime_error(history + " is in use by another cnc-timer-link" +
                                 (holder.empty() ? "" : " (PID " + holder + ")"));
    }
    // A PID that cannot be written (a full disk) leaves the lock held; the other side then names none.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd_, 0) == 0)
        std::ignore = ::pwrite(fd_, pid.data(), pid.size(), 0);
}

HistoryLock::~HistoryLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}
