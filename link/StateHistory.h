#pragma once
// The history of a machine's states: one row per state change, kept in a SQLite database beside
// the settings.
//
// Schema (PRAGMA user_version = 1):
//   CREATE TABLE state_changes (
//     machine     TEXT    NOT NULL,   -- the machine's name
//     time_ms     INTEGER NOT NULL,   -- when the state began, UTC milliseconds since 1970
//     state       TEXT    NOT NULL,   -- the state's name
//     category    TEXT    NOT NULL,   -- the state's category (run, idle, alarm, off, ...)
//     status_word INTEGER NOT NULL);  -- the controller's status word that gave the state
//   CREATE INDEX state_changes_by_machine_time ON state_changes (machine, time_ms);
// The index serves "one machine over a time range", the report's only question, and the pruning
// of one machine's old rows.
//
// The database runs in WAL mode with synchronous=NORMAL: a commit is in the operating system's
// hands when COMMIT returns, so killing the process loses only what was not yet committed (the
// change being written, with any queued behind it), and the WAL keeps the file whole; only a power cut can take back the newest commits, never
// corrupt the file. FULL would add a disk flush to every batch for that case alone.

#include "StateCategory.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct sqlite3;

// The database's file name, in the folder of the settings file (Config/ beside Environment.ini).
inline constexpr const char* StateHistoryFileName = "StateHistory.db";

struct StateChange {
    std::string Machine;
    std::int64_t TimeUtcMs = 0;
    std::string State;
    StateCategory Category = StateCategory::Off;
    std::uint32_t StatusWord = 0;
    std::uint32_t Colour = 0;  // 0xRRGGBB, as the profile drew the state when it was recorded
};

struct StateHistoryOptions {
    int KeepDays = 400;                // rows older than this are pruned now and then
    std::size_t QueueBound = 100000;   // changes kept in memory while the database is away
    // Told once per kind of failure (cannot open, read-only, full, locked, corrupt), once more
    // on recovery, and of changes lost on stop. Called on the writer thread.
    std::function<void(const std::string&)> OnProblem;
};

// The writer thread opens the database at once and then writes whatever is queued, up to 1000
// changes a transaction. A failed write is retried after 0.1 s, doubling up to 5 s, reopening the
// database each time. Rows older than KeepDays go on each open and every hour after.
class StateHistory {
public:
    StateHistory(std::string path, StateHistoryOptions options);
    ~StateHistory();
    StateHistory(const StateHistory&) = delete;
    StateHistory& operator=(const StateHistory&) = delete;

    // Queues the change for the writer thread; never waits for the disk. Past the queue's bound
    // the oldest queued change goes, and is counted in Dropped().
    void Record(StateChange change);
    // Writes what it can within a short bound, reports what is left unwritten, and joins.
    void Stop();

    std::uint64_t Dropped() const { return dropped_; }
    std::uint64_t Written() const { return written_; }
    // Tries that failed and were put back for a retry.
    std::uint64_t FailedTries() const { return failedTries_; }
    std::size_t Pending() const;

    // For tests: caps the database at this many pages (SQLite's max_page_count), applied before
    // the next batch, so that "disk full" can be caused and lifted at will.
    void LimitPagesForTest(std::int64_t pages) { pageLimit_ = pages; }

private:
    void RunWriter();
    bool WriteBatch(std::vector<StateChange>& batch);
    // Runs work against the database; a SQLite failure is reported once per kind, closes the
    // database for a fresh open on the next try, and gives false.
    bool Attempt(const std::function<void()>& work);
    void Recovered();
    void PruneIfDue();
    void Report(const std::string& message) const;
    void Close();

    const std::string path_;
    const StateHistoryOptions options_;
    sqlite3* database_ = nullptr;
    std::set<std::string> failingKinds_;
    std::int64_t appliedPageLimit_ = 0;
    std::chrono::steady_clock::time_point nextPrune_{};

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<StateChange> queue_;
    bool stopping_ = false;
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> failedTries_{0};
    std::atomic<std::int64_t> pageLimit_{0};
    std::thread writer_;
};

// The time one state held within a period.
struct StateTime {
    std::string State;
    StateCategory Category = StateCategory::Off;
    std::int64_t Milliseconds = 0;
    double Seconds() const { return static_cast<double>(Milliseconds) / 1000.0; }
};

struct PeriodStateTimes {
    std::int64_t StartMs = 0;
    std::int64_t EndMs = 0;
    std::vector<StateTime> States;   // in the order each first held within the period
};

inline constexpr const char* NoRecordState = "No record";
inline constexpr StateCategory NoRecordCategory = StateCategory::Off;

// A state as the history holds it: from when, which, of what category.
struct RecordedState {
    std::int64_t FromMs = 0;
    std::string State;
    StateCategory Category = StateCategory::Off;
    bool operator==(const RecordedState&) const = default;
};

// A stretch of time [StartMs, EndMs) in one state.
struct StateSegment {
    std::int64_t StartMs = 0;
    std::int64_t EndMs = 0;
    std::string State;
    StateCategory Category = StateCategory::Off;
    std::int64_t Milliseconds() const { return EndMs - StartMs; }
    bool operator==(const StateSegment&) const = default;
};

// The machine's changes within [fromMs, toMs) together with the one in force at fromMs (the last
// at or before it), oldest first; changes at the same instant in the order they were written.
// Throws std::runtime_error when the database cannot be read.
std::vector<RecordedState> StateChangesAround(const std::string& path, const std::string& machine, std::int64_t fromMs, std::int64_t toMs);

// The period [startMs, endMs) cut into the states of changes (oldest first), with "No record" for
// time before the first change and from nowMs on; the segments cover the period without gaps.
std::vector<StateSegment> StateSegmentsWithin(const std::vector<RecordedState>& changes, std::int64_t startMs, std::int64_t endMs, std::int64_t nowMs);

// The time in each state over the segments, in the order each state first comes.
std::vector<StateTime> StateTimesOf(const std::vector<StateSegment>& segments);

// For each period [start, end) of UTC milliseconds, the time each state of the machine held: the
// state in force at the start is the last change at or before it; time before the machine's
// first change and time from nowMs on count as "No record" (category "off"). Each period's
// times add up to its length. Throws std::runtime_error when the database cannot be read.
// Reading needs no write access to the database's folder, whether a writer runs or not.
std::vector<PeriodStateTimes> TimeInStates(const std::string& path, const std::string& machine,
                                           const std::vector<std::pair<std::int64_t, std::int64_t>>& periods,
                                           std::int64_t nowMs);

// The name of every machine with a change in the history, in byte order of the names. Throws
// std::runtime_error when the database cannot be read.
std::vector<std::string> MachinesInHistory(const std::string& path);
