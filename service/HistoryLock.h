#pragma once
// One service to a state history: an exclusive lock (flock) on the file "<history>.lock" beside
// the database, held while the object lives, with the holder's PID written in it so that a
// second service can say whose the history is. The kernel lets the lock go however the process
// ends; a lock file left behind locks nothing.

#include <string>

class HistoryLock {
public:
    // Throws std::runtime_error when another holds the lock ("the history FILE is in use by
    // another cnc-timer-link (PID 1234)") or the lock file cannot be opened.
    explicit HistoryLock(const std::string& historyFile);
    ~HistoryLock();
    HistoryLock(const HistoryLock&) = delete;
    HistoryLock& operator=(const HistoryLock&) = delete;

private:
    int fd_;
};
