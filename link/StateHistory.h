#pragma once
// The history of a machine's states: one row per state change, kept in a SQLite database beside
// the settings, with the runs of the program that wrote them and the profile each machine loaded.
//
// Schema (PRAGMA user_version = 3); names are stored once, rows refer to them by id:
//   CREATE TABLE machines (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
//   CREATE TABLE states (             -- each state a machine was seen in, as it was drawn
//     id          INTEGER PRIMARY KEY,
//     name        TEXT    NOT NULL,   -- the state's name
//     category    TEXT    NOT NULL,   -- its category (run, idle, alarm, off, ...)
//     colour      INTEGER,            -- 0xRRGGBB it was drawn in; NULL for rows of version 1
//     UNIQUE (name, category, colour));
//   CREATE TABLE names (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);  -- reasons, who gave them
//   CREATE TABLE state_changes (      -- one row per state change
//     machine     INTEGER NOT NULL,   -- machines.id
//     time_ms     INTEGER NOT NULL,   -- when the state began, UTC milliseconds since 1970
//     sequence    INTEGER NOT NULL,   -- 0, then 1, 2, ... for the machine's changes at that instant, as written
//     state       INTEGER NOT NULL,   -- states.id
//     status_word INTEGER NOT NULL,   -- the controller's status word that gave the state
//     PRIMARY KEY (machine, time_ms, sequence)) WITHOUT ROWID;
//   CREATE TABLE parts (              -- one row per part counted
//     machine INTEGER NOT NULL, time_ms INTEGER NOT NULL, sequence INTEGER NOT NULL,
//     cycle_ms INTEGER,               -- since the previous part while running; NULL for a Link's first
//     PRIMARY KEY (machine, time_ms, sequence)) WITHOUT ROWID;
//   CREATE TABLE reasons (            -- every reason given for a stop: the highest sequence holds
//     machine     INTEGER NOT NULL,
//     stop_ms     INTEGER NOT NULL,   -- when the stop began
//     sequence    INTEGER NOT NULL,   -- 0, 1, ... in the order given for that stop
//     reason      INTEGER,            -- names.id; NULL: taken back
//     planned     INTEGER NOT NULL,   -- 1: a planned stop
//     given_by    INTEGER NOT NULL,   -- names.id
//     given_ms    INTEGER NOT NULL,
//     PRIMARY KEY (machine, stop_ms, sequence)) WITHOUT ROWID;
//   CREATE TABLE scrap (              -- parts found bad; an entry replaced by a later one is changed
//     id INTEGER PRIMARY KEY, machine INTEGER NOT NULL, time_ms INTEGER NOT NULL,
//     count INTEGER NOT NULL,         -- 0: taken back
//     replaces INTEGER,               -- scrap.id of the entry this one changes
//     given_by INTEGER NOT NULL, given_ms INTEGER NOT NULL);
//   CREATE INDEX scrap_by_machine_time ON scrap (machine, time_ms);
//   CREATE INDEX scrap_by_replaces ON scrap (replaces);
//   CREATE TABLE runs (               -- one run of a program recording a machine
//     machine     INTEGER NOT NULL,   -- machines.id, as in the tables below
//     started_ms  INTEGER NOT NULL,   -- UTC milliseconds since 1970, as all times here
//     alive_ms    INTEGER NOT NULL,   -- the last time the run was known to be recording
//     ended_ms    INTEGER,            -- NULL while it runs, or after it crashed until the next start
//     clean       INTEGER);           -- 1: closed by the program; 0: found unclosed at the next start
//   CREATE INDEX runs_by_machine ON runs (machine, started_ms);
//   CREATE TABLE profiles (           -- the profile file each machine loaded, when its text changed
//     machine     INTEGER NOT NULL,
//     since_ms    INTEGER NOT NULL,
//     text        TEXT    NOT NULL);
//   CREATE INDEX profiles_by_machine ON profiles (machine);
// The keys serve "one machine over a time range", the report's only question, and the pruning of
// one machine's old rows, without an index beside the rows. Versions 1 and 2 kept the names as
// text in every row (state_changes: machine, time_ms, state, category, status_word, colour, with
// an index on machine and time_ms; runs and profiles by machine name; no colour, runs nor
// profiles in version 1): such a file is brought to version 3 in one transaction when a writer
// opens it, and then vacuumed to give back the pages of its old tables (about two minutes for 18
// million rows). Until then readers read it as it stands; a file of a newer version is read where
// its tables are known and never written.
//
// A run that did not close (the program was killed, the power went) gets a "No record" row at the
// next start, at its last alive mark (at most 10 s old) or its machine's newest row if later, so
// that the time it was down does not count as the last state.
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
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;

// The database's file name, in the folder of the settings file (Config/ beside Environment.ini).
inline constexpr const char* StateHistoryFileName = "StateHistory.db";

// A part counted by a link (PartCounter.h).
struct RecordedPart {
    std::string Machine;
    std::int64_t TimeUtcMs = 0;
    std::optional<std::int64_t> CycleMs;  // none for the first part of a Link
    bool operator==(const RecordedPart&) const = default;
};

// A reason given for the stop that began at StopStartMs, or taken back (Reason none). The newest
// given for a stop holds; the older ones stay, as what was changed.
struct GivenReason {
    std::string Machine;
    std::int64_t StopStartMs = 0;
    std::optional<std::string> Reason;
    bool Planned = false;
    std::string By;        // who gave it: an operator's name, "operator" on a PC without logins
    std::int64_t GivenUtcMs = 0;
    bool operator==(const GivenReason&) const = default;
};

// Parts found bad, counted at TimeUtcMs (within the shift they belong to). An entry that
// Replaces an earlier one (its Id) changes it; a count of 0 takes it back.
struct ScrapEntry {
    std::int64_t Id = 0;   // given by the history when written; 0 before
    std::string Machine;
    std::int64_t TimeUtcMs = 0;
    std::int64_t Count = 0;
    std::optional<std::int64_t> Replaces;
    std::string By;
    std::int64_t GivenUtcMs = 0;
    bool operator==(const ScrapEntry&) const = default;
};

// How far back a reason or scrap may still be given or changed.
inline constexpr std::int64_t CorrectableForMs = 7LL * 24 * 3600 * 1000;

struct StateChange {
    std::string Machine;
    std::int64_t TimeUtcMs = 0;
    std::string State;
    StateCategory Category = StateCategory::Off;
    std::uint32_t StatusWord = 0;
    std::uint32_t Colour = 0;  // 0xRRGGBB, as the profile drew the state when it was recorded
};

// What the history tells: the failures, each once until the history recovers, and the events a
// program may act on (a corrupt history can be moved aside).
enum class StateHistoryProblemKind : std::uint8_t {
    CannotOpen,     // the file or its folder cannot be opened or made
    NotAFile,       // the path (or its -wal, -shm) is a pipe, folder, device or socket: never opened
    ReadOnly,
    Full,
    Locked,
    Corrupt,        // see StateHistory::MoveAsideAndStartAnew
    NewerSchema,    // written by a newer program: read, never written
    CannotWrite,    // any other failure
    Recovered,      // written again after failures
    Dropped,        // changes were dropped past the queue's bound
    Unwritten,      // changes still queued at the stop
    Replaced,       // the file was deleted or replaced while open: a new one is started
    MovedAside,     // a corrupt file was renamed and a new one is started
};

struct StateHistoryProblem {
    StateHistoryProblemKind Kind = StateHistoryProblemKind::CannotWrite;
    std::string Message;
    // A handler that takes the text alone still fits OnProblem.
    operator const std::string&() const { return Message; }
};

// The time the writer's retries go by. The default is the steady clock, waiting for real; a test
// gives one that only counts, so that a retry comes at once and the delays asked for are seen.
class StateHistoryClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~StateHistoryClock() = default;
    virtual TimePoint Now() = 0;
    // Waits on wake (lock held, as for a condition variable) until Now() reaches until or done().
    virtual void WaitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, TimePoint until, const std::function<bool()>& done) = 0;
    // Pauses the writer without a wake (SQLite waiting for another's lock).
    virtual void Pause(std::chrono::milliseconds duration) = 0;
};

struct StateHistoryOptions {
    int KeepDays = 400;                // rows older than this are pruned now and then
    std::size_t QueueBound = 100000;   // entries kept in memory while the database is away
    // Told once per kind of failure, once more on recovery, of changes dropped past the queue's
    // bound once per stretch of dropping, and of changes lost on stop. Called on the writer thread.
    std::function<void(const StateHistoryProblem&)> OnProblem;
    std::shared_ptr<StateHistoryClock> Clock = nullptr;   // none: the steady clock
};

// The writer thread opens the database at once and then writes whatever is queued, up to 1000
// entries a transaction. A failed write is retried after 0.1 s, doubling up to 5 s, reopening the
// database each time: its folder is made again, a path that is no regular file is refused before
// any open, and PRAGMA quick_check runs on the opened file. Rows older than KeepDays go on each
// open and every hour after. A file deleted or replaced while open is noticed at the next batch.
class StateHistory {
public:
    StateHistory(std::string path, StateHistoryOptions options);
    ~StateHistory();
    StateHistory(const StateHistory&) = delete;
    StateHistory& operator=(const StateHistory&) = delete;

    // Queue for the writer thread, in one ordered stream; none waits for the disk. Past the queue's
    // bound the oldest queued entry goes; state changes that go are counted in Dropped().
    void Record(StateChange change);
    // A run of this program for the machine begins: a previous run that did not close gets its
    // "No record" row first.
    void BeginRun(const std::string& machine, std::int64_t nowMs);
    // The run is still recording: cheap for every poll tick, as only one mark each 10 s of nowMs
    // is queued. Marks of a machine whose run was not begun here are ignored.
    void MarkAlive(const std::string& machine, std::int64_t nowMs);
    // The run closes cleanly: the next start records no "No record" for it.
    void EndRun(const std::string& machine, std::int64_t nowMs);
    // A part, a reason given or taken back, a scrap entry: queued as the changes are. A reason or
    // scrap for a time older than CorrectableForMs before its GivenUtcMs is refused (throws
    // std::invalid_argument), as is a scrap count below 0.
    void RecordPart(RecordedPart part);
    void GiveReason(GivenReason reason);
    void AddScrap(ScrapEntry entry);
    // The machine's profile file as loaded; stored only when it differs from the newest stored.
    void RecordProfile(const std::string& machine, std::string text, std::int64_t sinceMs);
    // Writes what it can within a short bound, reports what is left unwritten, and joins.
    void Stop();

    // Whether the database was last found corrupt.
    bool Corrupt() const { return corrupt_; }
    // On the writer thread, if the database is still corrupt: renames it aside (see
    // MoveCorruptHistoryAside) and starts a new one, told as MovedAside.
    void MoveAsideAndStartAnew();

    std::uint64_t Dropped() const { return dropped_; }
    std::uint64_t Written() const { return written_; }
    // The database file, for reading what was written before (StateChangesAround and the like).
    const std::string& Path() const { return path_; }
    // Tries that failed and were put back for a retry.
    std::uint64_t FailedTries() const { return failedTries_; }
    // Entries not yet written: queued or in the write under way.
    std::size_t Pending() const;

    // For tests: caps the database at this many pages (SQLite's max_page_count), applied before
    // the next batch, so that "disk full" can be caused and lifted at will.
    void LimitPagesForTest(std::int64_t pages) { pageLimit_ = pages; }

    struct RunMark {
        enum class Step : std::uint8_t { Begin, Alive, End };
        Step What;
        std::string Machine;
        std::int64_t TimeMs;
    };
    struct ProfileText {
        std::string Machine;
        std::string Text;
        std::int64_t SinceMs;
    };
    using Entry = std::variant<StateChange, RunMark, ProfileText, RecordedPart, GivenReason, ScrapEntry>;

private:
    struct FileIdentity {
        unsigned long long Device = 0;
        unsigned long long Inode = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    static FileIdentity IdentityOf(const std::string& path);

    void Queue(Entry entry);
    void DropPastBound();
    void RunWriter();
    bool WriteBatch(std::vector<Entry>& batch);
    void Open();
    void CloseIfReplaced();
    // Runs work against the database; a failure is reported once per kind, closes the database
    // for a fresh open on the next try, and gives false.
    bool Attempt(const std::function<void()>& work);
    void Recovered();
    void TellDropped();
    void MoveAside();
    void PruneIfDue();
    void Report(StateHistoryProblemKind kind, const std::string& message) const;
    void Close();

    const std::string path_;
    const StateHistoryOptions options_;
    const std::shared_ptr<StateHistoryClock> clock_;
    sqlite3* database_ = nullptr;
    FileIdentity openFile_;
    std::set<StateHistoryProblemKind> failingKinds_;
    std::int64_t appliedPageLimit_ = 0;
    StateHistoryClock::TimePoint nextPrune_{};
    // The runs begun here that have not ended: machine to its start, as written.
    std::map<std::string, std::int64_t> openRuns_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Entry> queue_;
    std::size_t inFlight_ = 0;
    std::map<std::string, std::int64_t> lastMarkQueued_;
    bool stopping_ = false;
    bool moveAsideAsked_ = false;
    std::atomic<bool> corrupt_{false};
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint64_t> droppedUntold_{0};
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> failedTries_{0};
    std::atomic<std::int64_t> pageLimit_{0};
    std::thread writer_;
};

// Renames the database at path, with its -wal and -shm, to a name carrying the UTC date of now
// ("StateHistory-corrupt-2026-12-19.db", then "-2", "-3" if taken) and gives the new path. Nothing
// is deleted. Throws std::runtime_error when the file cannot be moved.
std::string MoveCorruptHistoryAside(const std::string& path, std::chrono::system_clock::time_point now);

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

// A state as the history holds it: from when, which, of what category, in what colour (none in
// rows written before colours were kept).
struct RecordedState {
    std::int64_t FromMs = 0;
    std::string State;
    StateCategory Category = StateCategory::Off;
    std::optional<std::uint32_t> Colour = std::nullopt;
    bool operator==(const RecordedState&) const = default;
};

// A stretch of time [StartMs, EndMs) in one state, with the colour it was recorded in, if any.
struct StateSegment {
    std::int64_t StartMs = 0;
    std::int64_t EndMs = 0;
    std::string State;
    StateCategory Category = StateCategory::Off;
    std::optional<std::uint32_t> Colour = std::nullopt;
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

// Whether the machine was recorded at any time of [fromMs, toMs): a change within it, or a run
// of a program recording it that overlapped it. A machine removed, or left unrecorded since, was
// not. Throws std::runtime_error when the database cannot be read.
bool RecordedWithin(const std::string& path, const std::string& machine, std::int64_t fromMs, std::int64_t toMs);

// The machine's parts within [fromMs, toMs), oldest first. Throws std::runtime_error when the
// database cannot be read; none without the file or its table.
std::vector<RecordedPart> PartsBetween(const std::string& path, const std::string& machine, std::int64_t fromMs, std::int64_t toMs);
// The reason in force for each stop that began within [fromMs, toMs) (the newest given; stops
// whose newest was a taking back are left out), by stop start.
std::vector<GivenReason> GivenReasonsBetween(const std::string& path, const std::string& machine, std::int64_t fromMs, std::int64_t toMs);
// Every reason given for stops within [fromMs, toMs), changes and all, in the order given
// (by GivenUtcMs). All of these read none from a file of version 1 or 2.
std::vector<GivenReason> ReasonChangesBetween(const std::string& path, const std::string& machine, std::int64_t fromMs, std::int64_t toMs);
// The scrap entries in force (not replaced, count above 0) counted within [fromMs, toMs).
std::vector<ScrapEntry> ScrapBetween(const std::string& path, const std::string& machine, std::int64_t fromMs, std::int64_t toMs);

// The profile text a machine loaded last, and since when.
struct RecordedProfile {
    std::string Text;
    std::int64_t SinceMs = 0;
    bool operator==(const RecordedProfile&) const = default;
};

// The newest profile stored for the machine; none without one or without the file. Throws
// std::runtime_error when the database cannot be read.
std::optional<RecordedProfile> LastRecordedProfile(const std::string& path, const std::string& machine);

// The machine of the newest run, else of the newest state change (the newest written, in a file
// of version 1 or 2); none in an empty history or without the file. Throws std::runtime_error when the database cannot be read.
std::optional<std::string> LastRecordedMachine(const std::string& path);
