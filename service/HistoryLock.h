#pragma once
// One service to a state history: an exclusive lock (flock) on the file "<history>.lock" beside
// the database, held while the object lives, with the holder's PID written in it so that a
// second service can say whose the history is. The kernel lets the lock go however the process
// ends; a lock file left behind locks nothing.

#include <string>

class HistoryLock {
public:
    // Throws std::runtime_error when another holds the lock ("the history FILE is in use by
    // another cnc-timer-link (PID 1234)"). A lock file that cannot be made or locked (a read-only
    // folder) holds nothing and says why in Problem(): the history's own problems are told and
    // the links go on, and so does a run without its lock.
    explicit HistoryLock(const std::string& historyFile);
    ~HistoryLock();
    HistoryLock(const HistoryLock&) = delete;
    HistoryLock& operator=(const HistoryLock&) = delete;

    // Empty while the lock is held.
    const std::string& Problem() const { return problem_; }

private:
    int fd_;
    std::string problem_;
};
