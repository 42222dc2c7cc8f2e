#include "StateHistory.h"

#include "StateTimeline.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace {

using namespace std::chrono_literals;
using Kind = StateHistoryProblemKind;

constexpr std::size_t BatchSize = 1000;
constexpr auto FirstRetryDelay = 100ms;
constexpr auto LongestRetryDelay = 5s;
constexpr auto StopFlushBound = 2s;
constexpr auto PruneInterval = 1h;
constexpr auto BusyPause = 5ms;
constexpr auto BusyTimeout = 200ms;
constexpr auto ReadBusyTimeout = 5s;  // a writer's first open checks the whole file
constexpr std::int64_t AliveMarkIntervalMs = 10000;
constexpr std::int64_t MsPerDay = 86400000;
// The tables of each machine's rows by time, pruned past KeepDays: table, time column.
constexpr std::pair<const char*, const char*> TimedTables[] = {
    {"state_changes", "time_ms"}, {"parts", "time_ms"}, {"reasons", "stop_ms"}, {"scrap", "time_ms"},
};
// SQLite clamps max_page_count to its own ceiling: this lifts a test's limit.
constexpr std::int64_t NoPageLimit = 0x7ffffffe;

// Migrations[n] brings a file of version n to n + 1; the program's version is their count.
const char* const Migrations[] = {
    "CREATE TABLE IF NOT EXISTS state_changes (machine TEXT NOT NULL, time_ms INTEGER NOT NULL,"
    " state TEXT NOT NULL, category TEXT NOT NULL, status_word INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS state_changes_by_machine_time ON state_changes (machine, time_ms);",

    "ALTER TABLE state_changes ADD COLUMN colour INTEGER;"
    "CREATE TABLE runs (machine TEXT NOT NULL, started_ms INTEGER NOT NULL, alive_ms INTEGER NOT NULL,"
    " ended_ms INTEGER, clean INTEGER);"
    "CREATE INDEX runs_by_machine ON runs (machine, started_ms);"
    "CREATE TABLE profiles (machine TEXT NOT NULL, since_ms INTEGER NOT NULL, text TEXT NOT NULL);"
    "CREATE INDEX profiles_by_machine ON profiles (machine);",

    // Names stored once, rows referring to them; the changes kept in the order of their key, so
    // that one machine's time range is one stretch of the table and no index is needed. Changes
    // at the same instant keep the order they were written in (their rowid) as their sequence,
    // counted only where an instant has more than one: a count for every row took longer than
    // the rest of the copy. Copied in the key's order (the ids follow the names).
    "CREATE TABLE machines (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
    "INSERT INTO machines (name) SELECT machine FROM state_changes UNION SELECT machine FROM runs UNION SELECT machine FROM profiles;"
    "CREATE TABLE states (id INTEGER PRIMARY KEY, name TEXT NOT NULL, category TEXT NOT NULL, colour INTEGER,"
    " UNIQUE (name, category, colour));"
    "INSERT INTO states (name, category, colour) SELECT DISTINCT state, category, colour FROM state_changes;"
    "CREATE TABLE names (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
    "ALTER TABLE state_changes RENAME TO state_changes_v2;"
    "CREATE TABLE state_changes (machine INTEGER NOT NULL, time_ms INTEGER NOT NULL, sequence INTEGER NOT NULL,"
    " state INTEGER NOT NULL, status_word INTEGER NOT NULL, PRIMARY KEY (machine, time_ms, sequence)) WITHOUT ROWID;"
    "INSERT INTO state_changes WITH same_instant (machine, time_ms) AS MATERIALIZED"
    " (SELECT machine, time_ms FROM state_changes_v2 GROUP BY machine, time_ms HAVING count(*) > 1)"
    " SELECT m.id, c.time_ms, CASE WHEN (c.machine, c.time_ms) IN (SELECT machine, time_ms FROM same_instant)"
    " THEN (SELECT count(*) FROM state_changes_v2 e WHERE e.machine = c.machine AND e.time_ms = c.time_ms AND e.rowid < c.rowid) ELSE 0 END,"
    " s.id, c.status_word FROM state_changes_v2 c JOIN machines m ON m.name = c.machine"
    " JOIN states s ON s.name = c.state AND s.category = c.category AND s.colour IS c.colour ORDER BY c.machine, c.time_ms, c.rowid;"
    "DROP TABLE state_changes_v2;"
    "ALTER TABLE runs RENAME TO runs_v2;"
    "CREATE TABLE runs (machine INTEGER NOT NULL, started_ms INTEGER NOT NULL, alive_ms INTEGER NOT NULL,"
    " ended_ms INTEGER, clean INTEGER);"
    "INSERT INTO runs SELECT m.id, r.started_ms, r.alive_ms, r.ended_ms, r.clean FROM runs_v2 r JOIN machines m ON m.name = r.machine ORDER BY r.rowid;"
    "DROP TABLE runs_v2;"
    "CREATE INDEX runs_by_machine ON runs (machine, started_ms);"
    "ALTER TABLE profiles RENAME TO profiles_v2;"
    "CREATE TABLE profiles (machine INTEGER NOT NULL, since_ms INTEGER NOT NULL, text TEXT NOT NULL);"
    "INSERT INTO profiles SELECT m.id, p.since_ms, p.text FROM profiles_v2 p JOIN machines m ON m.name = p.machine ORDER BY p.rowid;"
    "DROP TABLE profiles_v2;"
    "CREATE INDEX profiles_by_machine ON profiles (machine);"
    "CREATE TABLE parts (machine INTEGER NOT NULL, time_ms INTEGER NOT NULL, sequence INTEGER NOT NULL, cycle_ms INTEGER,"
    " PRIMARY KEY (machine, time_ms, sequence)) WITHOUT ROWID;"
    "CREATE TABLE reasons (machine INTEGER NOT NULL, stop_ms INTEGER NOT NULL, sequence INTEGER NOT NULL, reason INTEGER,"
    " planned INTEGER NOT NULL, given_by INTEGER NOT NULL, given_ms INTEGER NOT NULL,"
    " PRIMARY KEY (machine, stop_ms, sequence)) WITHOUT ROWID;"
    "CREATE TABLE scrap (id INTEGER PRIMARY KEY, machine INTEGER NOT NULL, time_ms INTEGER NOT NULL, count INTEGER NOT NULL,"
    " replaces INTEGER, given_by INTEGER NOT NULL, given_ms INTEGER NOT NULL);"
    "CREATE INDEX scrap_by_machine_time ON scrap (machine, time_ms);"
    "CREATE INDEX scrap_by_replaces ON scrap (replaces);",
};
constexpr std::int64_t SchemaVersion = std::size(Migrations);

// What the operator is told of each kind: "State history PATH <words> (<detail>)<consequence>".
struct KindWords {
    Kind What;
    const char* Words;
    const char* Consequence;
};
constexpr const char* KeptAndRetried = ": state changes are kept in memory and the write is retried";
constexpr KindWords FailureWords[] = {
    {Kind::CannotOpen, "cannot be opened", KeptAndRetried},
    {Kind::NotAFile, "is not a regular file", KeptAndRetried},
    {Kind::ReadOnly, "is read-only", KeptAndRetried},
    {Kind::Full, "is full", KeptAndRetried},
    {Kind::Locked, "is locked", KeptAndRetried},
    {Kind::Corrupt, "is corrupt", KeptAndRetried},
    {Kind::NewerSchema, "was written by a newer version of the program", "; it is not written"},
    {Kind::CannotWrite, "cannot be written", KeptAndRetried},
};

struct SqliteKind {
    int Code;
    Kind What;
};
constexpr SqliteKind SqliteKinds[] = {
    {SQLITE_CANTOPEN, Kind::CannotOpen}, {SQLITE_PERM, Kind::CannotOpen}, {SQLITE_READONLY, Kind::ReadOnly},
    {SQLITE_FULL, Kind::Full},           {SQLITE_BUSY, Kind::Locked},     {SQLITE_LOCKED, Kind::Locked},
    {SQLITE_CORRUPT, Kind::Corrupt},     {SQLITE_NOTADB, Kind::Corrupt},
};

Kind KindOf(int code)
{
    for (const auto& kind : SqliteKinds)
        if (kind.Code == (code & 0xff))
            return kind.What;
    return Kind::CannotWrite;
}

const KindWords& WordsOf(Kind kind)
{
    return *std::find_if(std::begin(FailureWords), std::end(FailureWords), [kind](const KindWords& words) { return words.What == kind; });
}

struct HistoryError {
    Kind What;
    std::string Message;
};

void Check(sqlite3* database, int result)
{
    if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW)
        throw HistoryError{KindOf(result), database ? sqlite3_errmsg(database) : sqlite3_errstr(result)};
}

void Execute(sqlite3* database, const char* sql)
{
    Check(database, sqlite3_exec(database, sql, nullptr, nullptr, nullptr));
}

// A prepared statement, finalised when it goes.
class Statement {
public:
    Statement(sqlite3* database, const std::string& sql) : database_(database)
    {
        Check(database, sqlite3_prepare_v2(database, sql.c_str(), -1, &statement_, nullptr));
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, const std::string& text)
    {
        Check(database_, sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& Bind(int index, std::int64_t number)
    {
        Check(database_, sqlite3_bind_int64(statement_, index, number));
        return *this;
    }
    Statement& Bind(int index, std::optional<std::int64_t> number)
    {
        if (number)
            return Bind(index, *number);
        Check(database_, sqlite3_bind_null(statement_, index));
        return *this;
    }
    // Whether a row came; ready to be bound and stepped again when none did.
    bool Step()
    {
        const int result = sqlite3_step(statement_);
        Check(database_, result);
        if (result != SQLITE_ROW)
            sqlite3_reset(statement_);
        return result == SQLITE_ROW;
    }
    void Reset() { sqlite3_reset(statement_); }
    std::int64_t Number(int column) const { return sqlite3_column_int64(statement_, column); }
    std::optional<std::int64_t> OptionalNumber(int column) const
    {
        if (sqlite3_column_type(statement_, column) == SQLITE_NULL)
            return std::nullopt;
        return Number(column);
    }
    std::optional<std::string> OptionalText(int column) const
    {
        if (sqlite3_column_type(statement_, column) == SQLITE_NULL)
            return std::nullopt;
        return Text(column);
    }
    std::string Text(int column) const
    {
        const auto* text = sqlite3_column_text(statement_, column);
        return text ? reinterpret_cast<const char*>(text) : "";
    }

private:
    sqlite3* database_;
    sqlite3_stmt* statement_ = nullptr;
};

struct FileType {
    mode_t Type;
    const char* Name;
};
constexpr FileType NonRegularTypes[] = {
    {S_IFIFO, "a named pipe"}, {S_IFDIR, "a folder"}, {S_IFCHR, "a device"}, {S_IFBLK, "a device"}, {S_IFSOCK, "a socket"},
};

// SQLite would open a pipe and wait in open() or read() for a writer that never comes: the
// database and its companions must be regular files (or not there yet) before any open.
void RefuseNonRegularFiles(const std::string& path)
{
    for (const char* suffix : {"", "-wal", "-shm"}) {
        struct stat status {};
        if (::stat((path + suffix).c_str(), &status) != 0 || S_ISREG(status.st_mode))
            continue;
        const auto type = std::find_if(std::begin(NonRegularTypes), std::end(NonRegularTypes), [&](const FileType& kind) { return (status.st_mode & S_IFMT) == kind.Type; });
        throw HistoryError{Kind::NotAFile, path + suffix + " is " + (type != std::end(NonRegularTypes) ? type->Name : "no regular file")};
    }
}

sqlite3* OpenDatabase(const std::string& path, int flags)
{
    RefuseNonRegularFiles(path);
    sqlite3* database = nullptr;
    const int result = sqlite3_open_v2(path.c_str(), &database, flags, nullptr);
    if (result != SQLITE_OK) {
        HistoryError error{KindOf(result), database ? sqlite3_errmsg(database) : sqlite3_errstr(result)};
        sqlite3_close(database);
        throw error;
    }
    sqlite3_extended_result_codes(database, 1);
    return database;
}

std::int64_t SingleNumber(sqlite3* database, const char* sql)
{
    Statement statement(database, sql);
    statement.Step();
    return statement.Number(0);
}

// Brings the file to the program's version in one transaction, so that a failure leaves it as it
// was; gives the version it found.
std::int64_t Migrate(sqlite3* database)
{
    Execute(database, "BEGIN IMMEDIATE");
    try {
        const auto found = SingleNumber(database, "PRAGMA user_version");
        if (found > SchemaVersion)
            throw HistoryError{Kind::NewerSchema, "schema " + std::to_string(found) + ", this one knows " + std::to_string(SchemaVersion)};
        for (auto version = found; version < SchemaVersion; ++version)
            Execute(database, Migrations[version]);
        // A number of our own, not outside text: PRAGMA takes no bound parameters.
        Execute(database, ("PRAGMA user_version = " + std::to_string(SchemaVersion)).c_str());
        Execute(database, "COMMIT");
        return found;
    } catch (const HistoryError&) {
        sqlite3_exec(database, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// SQLite's wait for another connection's lock, on the history's clock.
int WaitWhileBusy(void* clock, int count)
{
    if (count * BusyPause >= BusyTimeout)
        return 0;
    static_cast<StateHistoryClock*>(clock)->Pause(BusyPause);
    return 1;
}

void PrepareForWriting(sqlite3* database, StateHistoryClock& clock)
{
    // SQLite opens a write-protected file for reading; checked before WAL mode is asked for, as the
    // WAL files it would make take the file's protection and outlast a later repair of the file.
    if (sqlite3_db_readonly(database, "main") == 1)
        throw HistoryError{Kind::ReadOnly, "the file is write-protected"};
    Check(database, sqlite3_busy_handler(database, WaitWhileBusy, &clock));
    Execute(database, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
    // Damage SQLite would append past unawares (a page lost from its trees, say). Finished before
    // the migration, whose DROP TABLE an unfinished statement would block.
    if (Statement check(database, "PRAGMA quick_check(1)"); check.Step() && check.Text(0) != "ok")
        throw HistoryError{Kind::Corrupt, check.Text(0)};
    // A migration copies every row: with a page cache of its own size rather than 2 MB it reads
    // the old tables once instead of again and again. The tables it copied from leave their pages
    // free in the file: given back.
    Execute(database, "PRAGMA cache_size = -262144");
    const auto found = Migrate(database);
    if (found > 0 && found < SchemaVersion)
        Execute(database, "VACUUM");
    Execute(database, "PRAGMA cache_size = -2000");
}

std::int64_t NowUtcMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class SteadyClock final : public StateHistoryClock {
public:
    TimePoint Now() override { return std::chrono::steady_clock::now(); }
    void WaitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, TimePoint until, const std::function<bool()>& done) override
    {
        wake.wait_until(lock, until, done);
    }
    void Pause(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

bool IsStateChange(const StateHistory::Entry& entry)
{
    return std::holds_alternative<StateChange>(entry);
}

template <class Entries>
std::size_t StateChangesIn(const Entries& entries)
{
    return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), IsStateChange));
}

// One batch's entries written inside its transaction; the runs begun and ended take effect in
// the writer only when the transaction commits, as do the ids of names it adds.
class BatchWriter {
public:
    BatchWriter(sqlite3* database, std::map<std::string, std::int64_t> openRuns)
        : database_(database), openRuns_(std::move(openRuns)),
          insertChange_(database, "INSERT INTO state_changes (machine, time_ms, sequence, state, status_word)"
                                  " SELECT ?1, ?2, coalesce(max(sequence) + 1, 0), ?3, ?4 FROM state_changes WHERE machine = ?1 AND time_ms = ?2"),
          insertPart_(database, "INSERT INTO parts (machine, time_ms, sequence, cycle_ms)"
                                " SELECT ?1, ?2, coalesce(max(sequence) + 1, 0), ?3 FROM parts WHERE machine = ?1 AND time_ms = ?2"),
          insertReason_(database, "INSERT INTO reasons (machine, stop_ms, sequence, reason, planned, given_by, given_ms)"
                                  " SELECT ?1, ?2, coalesce(max(sequence) + 1, 0), ?3, ?4, ?5, ?6 FROM reasons WHERE machine = ?1 AND stop_ms = ?2"),
          findState_(database, "SELECT id FROM states WHERE name = ?1 AND category = ?2 AND colour IS ?3"),
          addState_(database, "INSERT INTO states (name, category, colour) VALUES (?1, ?2, ?3)"),
          findMachine_(database, "SELECT id FROM machines WHERE name = ?1"),
          addMachine_(database, "INSERT INTO machines (name) VALUES (?1)"),
          findName_(database, "SELECT id FROM names WHERE name = ?1"),
          addName_(database, "INSERT INTO names (name) VALUES (?1)")
    {
    }

    void Write(const StateChange& change)
    {
        insertChange_.Bind(1, MachineId(change.Machine)).Bind(2, change.TimeUtcMs).Bind(3, StateId(change));
        insertChange_.Bind(4, static_cast<std::int64_t>(change.StatusWord)).Step();
    }

    void Write(const RecordedPart& part)
    {
        insertPart_.Bind(1, MachineId(part.Machine)).Bind(2, part.TimeUtcMs).Bind(3, part.CycleMs).Step();
    }

    void Write(const GivenReason& reason)
    {
        insertReason_.Bind(1, MachineId(reason.Machine)).Bind(2, reason.StopStartMs);
        insertReason_.Bind(3, reason.Reason ? std::optional(NameId(*reason.Reason)) : std::nullopt).Bind(4, std::int64_t{reason.Planned});
        insertReason_.Bind(5, NameId(reason.By)).Bind(6, reason.GivenUtcMs).Step();
    }

    void Write(const ScrapEntry& entry)
    {
        Statement insert(database_, "INSERT INTO scrap (machine, time_ms, count, replaces, given_by, given_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        insert.Bind(1, MachineId(entry.Machine)).Bind(2, entry.TimeUtcMs).Bind(3, entry.Count).Bind(4, entry.Replaces);
        insert.Bind(5, NameId(entry.By)).Bind(6, entry.GivenUtcMs).Step();
    }

    void Write(const StateHistory::RunMark& mark)
    {
        using Step = StateHistory::RunMark::Step;
        if (mark.What == Step::Begin) {
            CloseUnclosedRun(mark.Machine);
            openRuns_[mark.Machine] = mark.TimeMs;
        }
        const auto run = openRuns_.find(mark.Machine);
        if (run == openRuns_.end())
            return;
        const bool ends = mark.What == Step::End;
        // Inserted where it is not there: the file may be new since the run began.
        Statement update(database_, "UPDATE runs SET alive_ms = ?3, ended_ms = ?4, clean = ?5 WHERE machine = ?1 AND started_ms = ?2 AND ended_ms IS NULL");
        BindRun(update, MachineId(mark.Machine), run->second, mark.TimeMs, ends).Step();
        if (sqlite3_changes(database_) == 0) {
            Statement insert(database_, "INSERT INTO runs (machine, started_ms, alive_ms, ended_ms, clean) VALUES (?1, ?2, ?3, ?4, ?5)");
            BindRun(insert, MachineId(mark.Machine), run->second, mark.TimeMs, ends).Step();
        }
        if (ends)
            openRuns_.erase(run);
    }

    void Write(const StateHistory::ProfileText& profile)
    {
        const auto machine = MachineId(profile.Machine);
        Statement newest(database_, "SELECT text FROM profiles WHERE machine = ?1 ORDER BY rowid DESC LIMIT 1");
        if (newest.Bind(1, machine).Step() && newest.Text(0) == profile.Text)
            return;
        Statement insert(database_, "INSERT INTO profiles (machine, since_ms, text) VALUES (?1, ?2, ?3)");
        insert.Bind(1, machine).Bind(2, profile.SinceMs).Bind(3, profile.Text).Step();
    }

    std::map<std::string, std::int64_t> OpenRuns() && { return std::move(openRuns_); }

private:
    static Statement& BindRun(Statement& statement, std::int64_t machine, std::int64_t startedMs, std::int64_t aliveMs, bool ends)
    {
        statement.Bind(1, machine).Bind(2, startedMs).Bind(3, aliveMs);
        if (ends)
            statement.Bind(4, aliveMs).Bind(5, std::int64_t{1});
        return statement;
    }

    // The id of the row find names (bound), added by add (bound alike) when there is none.
    std::int64_t IdOf(Statement& find, Statement& add)
    {
        if (!find.Step()) {
            add.Step();
            return sqlite3_last_insert_rowid(database_);
        }
        const auto id = find.Number(0);
        find.Reset();
        return id;
    }

    template <class Key, class BindKey>
    std::int64_t CachedId(std::map<Key, std::int64_t>& ids, const Key& key, Statement& find, Statement& add, BindKey bind)
    {
        if (const auto known = ids.find(key); known != ids.end())
            return known->second;
        bind(find);
        bind(add);
        return ids[key] = IdOf(find, add);
    }

    std::int64_t MachineId(const std::string& name)
    {
        return CachedId(machineIds_, name, findMachine_, addMachine_, [&](Statement& statement) { statement.Bind(1, name); });
    }

    std::int64_t NameId(const std::string& name)
    {
        return CachedId(nameIds_, name, findName_, addName_, [&](Statement& statement) { statement.Bind(1, name); });
    }

    std::int64_t StateId(const StateChange& change)
    {
        const std::string category(StateCategoryName(change.Category));
        return CachedId(stateIds_, std::tuple(change.State, category, change.Colour), findState_, addState_, [&](Statement& statement) {
            statement.Bind(1, change.State).Bind(2, category).Bind(3, static_cast<std::int64_t>(change.Colour));
        });
    }

    // The machine's newest run did not close: the time from its last sign of life is no record.
    void CloseUnclosedRun(const std::string& machine)
    {
        Statement newest(database_, "SELECT rowid, alive_ms, ended_ms FROM runs WHERE machine = ?1 ORDER BY rowid DESC LIMIT 1");
        if (!newest.Bind(1, MachineId(machine)).Step() || newest.OptionalNumber(2))
            return;
        Statement newestRow(database_, "SELECT max(time_ms) FROM state_changes WHERE machine = ?1");
        newestRow.Bind(1, MachineId(machine)).Step();
        const std::int64_t lostAt = std::max(newest.Number(1), newestRow.OptionalNumber(0).value_or(newest.Number(1)));
        Write(StateChange{machine, lostAt, NoRecordState, NoRecordCategory, 0, NoRecordColour});
        Statement close(database_, "UPDATE runs SET ended_ms = ?2, clean = 0 WHERE rowid = ?1");
        close.Bind(1, newest.Number(0)).Bind(2, lostAt).Step();
    }

    sqlite3* database_;
    std::map<std::string, std::int64_t> openRuns_;
    Statement insertChange_;
    Statement insertPart_;
    Statement insertReason_;
    Statement findState_;
    Statement addState_;
    Statement findMachine_;
    Statement addMachine_;
    Statement findName_;
    Statement addName_;
    std::map<std::string, std::int64_t> machineIds_;
    std::map<std::string, std::int64_t> nameIds_;
    std::map<std::tuple<std::string, std::string, std::uint32_t>, std::int64_t> stateIds_;
};

} // namespace

StateHistory::StateHistory(std::string path, StateHistoryOptions options)
    : path_(std::move(path)), options_(std::move(options)),
      clock_(options_.Clock ? options_.Clock : std::make_shared<SteadyClock>()), writer_([this] { RunWriter(); })
{
}

StateHistory::~StateHistory()
{
    Stop();
}

void StateHistory::Queue(Entry entry)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(entry));
        DropPastBound();
    }
    wake_.notify_one();
}

void StateHistory::DropPastBound()
{
    while (queue_.size() > options_.QueueBound) {
        if (IsStateChange(queue_.front())) {
            ++dropped_;
            ++droppedUntold_;
        }
        queue_.pop_front();
    }
}

void StateHistory::Record(StateChange change)
{
    Queue(std::move(change));
}

void StateHistory::BeginRun(const std::string& machine, std::int64_t nowMs)
{
    {
        std::lock_guard lock(mutex_);
        lastMarkQueued_[machine] = nowMs;
    }
    Queue(RunMark{RunMark::Step::Begin, machine, nowMs});
}

void StateHistory::MarkAlive(const std::string& machine, std::int64_t nowMs)
{
    {
        std::lock_guard lock(mutex_);
        const auto last = lastMarkQueued_.find(machine);
        if (last == lastMarkQueued_.end() || (nowMs >= last->second && nowMs - last->second < AliveMarkIntervalMs))
            return;
        last->second = nowMs;
    }
    Queue(RunMark{RunMark::Step::Alive, machine, nowMs});
}

void StateHistory::EndRun(const std::string& machine, std::int64_t nowMs)
{
    {
        std::lock_guard lock(mutex_);
        lastMarkQueued_.erase(machine);
    }
    Queue(RunMark{RunMark::Step::End, machine, nowMs});
}

void StateHistory::RecordPart(RecordedPart part)
{
    Queue(std::move(part));
}

namespace {

// A reason or scrap is refused at the call, where the caller can be told, not on the writer.
void RefuseUncorrectable(std::int64_t timeMs, std::int64_t givenMs, const char* what)
{
    if (givenMs - timeMs > CorrectableForMs)
        throw std::invalid_argument(std::string(what) + " more than 7 days old can no longer be given or changed");
}

} // namespace

void StateHistory::GiveReason(GivenReason reason)
{
    RefuseUncorrectable(reason.StopStartMs, reason.GivenUtcMs, "A reason for a stop");
    Queue(std::move(reason));
}

void StateHistory::AddScrap(ScrapEntry entry)
{
    RefuseUncorrectable(entry.TimeUtcMs, entry.GivenUtcMs, "Scrap");
    if (entry.Count < 0)
        throw std::invalid_argument("A scrap count cannot be below 0 (" + std::to_string(entry.Count) + ")");
    Queue(std::move(entry));
}

void StateHistory::RecordProfile(const std::string& machine, std::string text, std::int64_t sinceMs)
{
    Queue(ProfileText{machine, std::move(text), sinceMs});
}

void StateHistory::MoveAsideAndStartAnew()
{
    {
        std::lock_guard lock(mutex_);
        moveAsideAsked_ = true;
    }
    wake_.notify_one();
}

std::size_t StateHistory::Pending() const
{
    std::lock_guard lock(mutex_);
    return queue_.size() + inFlight_;
}

void StateHistory::Stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (writer_.joinable())
        writer_.join();
}

void StateHistory::RunWriter()
{
    auto retryDelay = std::chrono::steady_clock::duration(FirstRetryDelay);
    std::optional<StateHistoryClock::TimePoint> flushDeadline;
    // Opened at once, so that a database that cannot be written is told before the first change.
    std::vector<Entry> nothing;
    WriteBatch(nothing);
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || moveAsideAsked_ || !queue_.empty(); });
        if (std::exchange(moveAsideAsked_, false)) {
            lock.unlock();
            MoveAside();
            lock.lock();
            retryDelay = FirstRetryDelay;
            continue;
        }
        if (stopping_ && !flushDeadline)
            flushDeadline = clock_->Now() + StopFlushBound;
        if (queue_.empty() || (flushDeadline && clock_->Now() >= *flushDeadline))
            break;
        const auto count = static_cast<std::ptrdiff_t>(std::min(queue_.size(), BatchSize));
        std::vector<Entry> batch(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.begin() + count));
        queue_.erase(queue_.begin(), queue_.begin() + count);
        inFlight_ = batch.size();
        lock.unlock();
        const bool written = WriteBatch(batch);
        lock.lock();
        if (written) {
            inFlight_ = 0;
            retryDelay = FirstRetryDelay;
            if (queue_.empty()) {
                lock.unlock();
                TellDropped();
                lock.lock();
            }
            continue;
        }
        ++failedTries_;
        // Back to the front, in order; the bound still holds, the oldest going first.
        queue_.insert(queue_.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
        inFlight_ = 0;
        DropPastBound();
        const auto retryAt = clock_->Now() + retryDelay;
        clock_->WaitUntil(wake_, lock, flushDeadline ? std::min(retryAt, *flushDeadline) : retryAt,
                          [this, &flushDeadline] { return (stopping_ && !flushDeadline) || moveAsideAsked_; });
        retryDelay = std::min<std::chrono::steady_clock::duration>(retryDelay * 2, LongestRetryDelay);
    }
    const auto unwritten = StateChangesIn(queue_);
    lock.unlock();
    TellDropped();
    if (unwritten > 0)
        Report(Kind::Unwritten, "State history " + path_ + ": " + std::to_string(unwritten) + " state changes could not be written before closing");
    Close();
}

bool StateHistory::WriteBatch(std::vector<Entry>& batch)
{
    const bool written = Attempt([this, &batch] {
        CloseIfReplaced();
        if (!database_)
            Open();
        if (pageLimit_ != appliedPageLimit_) {
            appliedPageLimit_ = pageLimit_;
            Execute(database_, ("PRAGMA max_page_count = " + std::to_string(appliedPageLimit_ > 0 ? appliedPageLimit_ : NoPageLimit)).c_str());
        }
        Execute(database_, "BEGIN IMMEDIATE");
        try {
            BatchWriter writer(database_, openRuns_);
            for (const auto& entry : batch)
                std::visit([&writer](const auto& item) { writer.Write(item); }, entry);
            Execute(database_, "COMMIT");
            openRuns_ = std::move(writer).OpenRuns();
        } catch (const HistoryError&) {
            sqlite3_exec(database_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    });
    if (!written)
        return false;
    // Told before it is counted: whoever sees the count has the recovery's message too.
    Recovered();
    written_ += StateChangesIn(batch);
    // The batch is in: a failed prune is reported but never writes the batch again.
    Attempt([this] { PruneIfDue(); });
    return true;
}

void StateHistory::Open()
{
    // Made again at each open: a volume mounted or made writable later is then used.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
    database_ = OpenDatabase(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    openFile_ = IdentityOf(path_);
    PrepareForWriting(database_, *clock_);
}

StateHistory::FileIdentity StateHistory::IdentityOf(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return {};
    return {static_cast<unsigned long long>(status.st_dev), static_cast<unsigned long long>(status.st_ino)};
}

void StateHistory::CloseIfReplaced()
{
    if (!database_ || IdentityOf(path_) == openFile_)
        return;
    Close();
    Report(Kind::Replaced, "State history " + path_ + " was deleted or replaced while it was open: a new one is started");
}

bool StateHistory::Attempt(const std::function<void()>& work)
{
    try {
        work();
        return true;
    } catch (const HistoryError& error) {
        corrupt_ = error.What == Kind::Corrupt;
        if (failingKinds_.insert(error.What).second) {
            const auto& words = WordsOf(error.What);
            Report(error.What, "State history " + path_ + " " + words.Words + " (" + error.Message + ")" + words.Consequence);
        }
        // Reopened on the next try: the file may have been replaced, repaired or made writable.
        Close();
        return false;
    }
}

void StateHistory::Recovered()
{
    corrupt_ = false;
    if (failingKinds_.empty())
        return;
    failingKinds_.clear();
    Report(Kind::Recovered, "State history " + path_ + " recovered: state changes are written again");
    TellDropped();
}

void StateHistory::TellDropped()
{
    if (const auto dropped = droppedUntold_.exchange(0); dropped > 0)
        Report(Kind::Dropped, "State history " + path_ + ": " + std::to_string(dropped) + " state changes were dropped while it could not be written");
}

void StateHistory::MoveAside()
{
    if (!corrupt_)
        return;
    Close();
    try {
        const auto aside = MoveCorruptHistoryAside(path_, std::chrono::system_clock::now());
        corrupt_ = false;
        failingKinds_.clear();
        Report(Kind::MovedAside, "State history " + path_ + " was corrupt and is moved aside to " + aside + ": a new one is started");
    } catch (const std::runtime_error& error) {
        Report(Kind::CannotWrite, error.what());
        return;
    }
    std::vector<Entry> nothing;
    WriteBatch(nothing);
}

void StateHistory::PruneIfDue()
{
    const auto now = clock_->Now();
    if (now < nextPrune_)
        return;
    nextPrune_ = now + PruneInterval;
    const std::int64_t cutoff = NowUtcMs() - static_cast<std::int64_t>(options_.KeepDays) * MsPerDay;
    // Machine by machine, so that each delete runs along the table's key.
    std::vector<std::int64_t> machines;
    for (Statement each(database_, "SELECT id FROM machines"); each.Step();)
        machines.push_back(each.Number(0));
    for (const auto& [table, time] : TimedTables) {
        Statement prune(database_, std::string("DELETE FROM ") + table + " WHERE machine = ?1 AND " + time + " < ?2");
        for (const auto machine : machines)
            prune.Bind(1, machine).Bind(2, cutoff).Step();
    }
    // A machine keeps its newest profile, however old, and its unclosed run until the next start.
    Statement(database_, "DELETE FROM runs WHERE ended_ms < ?1").Bind(1, cutoff).Step();
    Statement(database_, "DELETE FROM profiles WHERE since_ms < ?1 AND rowid NOT IN (SELECT max(rowid) FROM profiles GROUP BY machine)").Bind(1, cutoff).Step();
}

void StateHistory::Report(StateHistoryProblemKind kind, const std::string& message) const
{
    if (options_.OnProblem)
        options_.OnProblem({kind, message});
}

void StateHistory::Close()
{
    sqlite3_close_v2(database_);
    database_ = nullptr;
    appliedPageLimit_ = 0;
}

std::string MoveCorruptHistoryAside(const std::string& path, std::chrono::system_clock::time_point now)
{
    const std::filesystem::path file(path);
    const std::chrono::year_month_day date{std::chrono::floor<std::chrono::days>(now)};
    char day[16];
    std::snprintf(day, sizeof day, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    const auto taken = [](const std::filesystem::path& candidate) {
        std::error_code ignored;
        return std::filesystem::exists(candidate, ignored) || std::filesystem::exists(candidate.string() + "-wal", ignored) ||
               std::filesystem::exists(candidate.string() + "-shm", ignored);
    };
    // Built by appending: GCC 12 at -O3 takes a literal plus a temporary string for an
    // overlapping copy.
    const auto asideName = [&](int number) {
        std::string name = file.stem().string();
        name.append("-corrupt-").append(day);
        if (number > 1)
            name.append("-").append(std::to_string(number));
        return name.append(file.extension().string());
    };
    std::filesystem::path aside;
    for (int number = 1; aside.empty() || taken(aside); ++number)
        aside = file.parent_path() / asideName(number);
    std::error_code error;
    std::filesystem::rename(file, aside, error);
    if (error)
        throw std::runtime_error("Cannot move the state history " + path + " aside: " + error.message());
    for (const char* suffix : {"-wal", "-shm"})
        if (std::filesystem::exists(path + suffix, error))
            std::filesystem::rename(path + suffix, aside.string() + suffix, error);
    return aside.string();
}

namespace {

void AddTime(std::vector<StateTime>& times, const std::string& state, StateCategory category, std::int64_t milliseconds)
{
    if (milliseconds <= 0)
        return;
    const auto found = std::find_if(times.begin(), times.end(), [&](const StateTime& time) { return time.State == state && time.Category == category; });
    if (found != times.end())
        found->Milliseconds += milliseconds;
    else
        times.push_back({state, category, milliseconds});
}

// Whether the table has the column: a file of an older or newer version is read where it can be.
bool HasColumn(sqlite3* database, const char* table, const char* column)
{
    Statement found(database, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
    return found.Bind(1, std::string(table)).Bind(2, std::string(column)).Step();
}

// Whether the file keeps its names once, in tables of their own (version 3 on).
bool NamesStoredOnce(sqlite3* database)
{
    return HasColumn(database, "machines", "name");
}

// The views the readers ask, in the names and columns of every version: history_changes
// (machine, time_ms, sequence, state, category, colour), history_runs (written, machine,
// started_ms, alive_ms, ended_ms, clean) and history_profiles (written, machine, since_ms, text),
// written and sequence giving the order the rows were written in. Each is made when a reader
// first asks for it, as a temporary view, so that a reader of a file it may not write makes it
// too.
struct ReadingView {
    const char* Name;
    const char* Table;   // what it reads: none without this table and column
    const char* Column;
    const char* NamesStoredOnce;   // from version 3 on
    const char* NamesAsText;       // versions 1 and 2
    const char* WithoutColour;     // version 1, where it differs
};
constexpr ReadingView ReadingViews[] = {
    {"history_changes", "state_changes", "machine",
     "SELECT m.name AS machine, c.time_ms, c.sequence, s.name AS state, s.category, s.colour"
     " FROM main.state_changes c JOIN main.machines m ON m.id = c.machine JOIN main.states s ON s.id = c.state",
     "SELECT machine, time_ms, rowid AS sequence, state, category, colour FROM main.state_changes",
     "SELECT machine, time_ms, rowid AS sequence, state, category, NULL AS colour FROM main.state_changes"},
    {"history_runs", "runs", "alive_ms",
     "SELECT r.rowid AS written, m.name AS machine, r.started_ms, r.alive_ms, r.ended_ms, r.clean FROM main.runs r JOIN main.machines m ON m.id = r.machine",
     "SELECT rowid AS written, machine, started_ms, alive_ms, ended_ms, clean FROM main.runs", nullptr},
    {"history_profiles", "profiles", "text",
     "SELECT p.rowid AS written, m.name AS machine, p.since_ms, p.text FROM main.profiles p JOIN main.machines m ON m.id = p.machine",
     "SELECT rowid AS written, machine, since_ms, text FROM main.profiles", nullptr},
};

// Whether the view of that name can be read, made now if it was not: a file its first writer
// has made and not yet given its tables has no rows, one of version 1 has no runs nor profiles.
bool Viewed(sqlite3* database, std::string_view name)
{
    const auto& view = *std::find_if(std::begin(ReadingViews), std::end(ReadingViews), [&](const ReadingView& each) { return each.Name == name; });
    if (Statement made(database, "SELECT 1 FROM sqlite_temp_schema WHERE name = ?1"); made.Bind(1, std::string(view.Name)).Step())
        return true;
    if (!HasColumn(database, view.Table, view.Column))
        return false;
    const char* select = NamesStoredOnce(database) ? view.NamesStoredOnce
                         : view.WithoutColour && !HasColumn(database, view.Table, "colour") ? view.WithoutColour
                                                                                             : view.NamesAsText;
    Execute(database, (std::string("CREATE TEMP VIEW ") + view.Name + " AS " + select).c_str());
    return true;
}

// The database opened for reading, closed when the holder goes.
using ReadingDatabase = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;

// The file as a URI that opens it immutable: read as it stands, without locks or WAL.
std::string ImmutableUri(const std::string& path)
{
    std::string uri = "file:";
    for (const char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        } else {
            uri += c;
        }
    }
    return uri + "?immutable=1";
}

// A reader of a WAL database must be able to make the WAL's companion files unless a writer
// holds them; in a folder it may not write (the service's, read by another user) that fails
// while no writer runs.
bool CannotMakeWalFiles(const HistoryError& error, const std::string& path)
{
    std::error_code ignored;
    return (error.What == Kind::ReadOnly || error.What == Kind::CannotOpen) && std::filesystem::exists(path, ignored) &&
           !std::filesystem::exists(path + "-shm", ignored);
}

// What read gives from the history. Without a writer there is no WAL to merge, so a reader that
// cannot make the WAL's files reads the file as it stands; a writer that starts meanwhile writes
// to its WAL, not to the file, until a checkpoint.
// A reader waits out a writer that holds the file for a moment (making it, turning WAL on,
// migrating it) rather than fail.
ReadingDatabase OpenForReading(const std::string& path, int flags)
{
    ReadingDatabase database(OpenDatabase(path, flags), sqlite3_close_v2);
    sqlite3_busy_timeout(database.get(), static_cast<int>(std::chrono::milliseconds(ReadBusyTimeout).count()));
    return database;
}

template <class Read>
auto ReadHistory(const std::string& path, Read read)
{
    try {
        try {
            return read(OpenForReading(path, SQLITE_OPEN_READONLY).get());
        } catch (const HistoryError& error) {
            if (!CannotMakeWalFiles(error, path))
                throw;
            return read(OpenForReading(ImmutableUri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI).get());
        }
    } catch (const HistoryError& error) {
        throw std::runtime_error("Cannot read the state history " + path + ": " + error.Message);
    }
}

// Every machine's name with a change, in byte order: one seek per machine, where a DISTINCT
// would walk every row of every machine.
std::vector<std::string> MachineNames(sqlite3* database)
{
    std::vector<std::string> names;
    if (!Viewed(database, "history_changes"))
        return names;
    // A bound on the name, or the planner walks every change of version 3 to sort the names.
    Statement first(database, "SELECT machine FROM history_changes WHERE machine >= '' ORDER BY machine LIMIT 1");
    Statement next(database, "SELECT machine FROM history_changes WHERE machine > ?1 ORDER BY machine LIMIT 1");
    for (bool found = first.Step(); found; found = next.Bind(1, names.back()).Step()) {
        names.push_back(names.empty() ? first.Text(0) : next.Text(0));
        next.Reset();
    }
    return names;
}

std::vector<RecordedState> ChangesBetween(sqlite3* database, const std::string& machine, std::int64_t fromMs, std::int64_t toMs)
{
    if (!Viewed(database, "history_changes"))
        return {};
    std::vector<RecordedState> changes;
    const auto add = [&changes](const Statement& row) {
        const auto colour = row.OptionalNumber(3);
        changes.push_back({row.Number(0), row.Text(1), StoredStateCategory(row.Text(2)), colour ? std::optional(static_cast<std::uint32_t>(*colour)) : std::nullopt});
    };
    Statement before(database, "SELECT time_ms, state, category, colour FROM history_changes WHERE machine = ?1 AND time_ms <= ?2 ORDER BY time_ms DESC, sequence DESC LIMIT 1");
    before.Bind(1, machine).Bind(2, fromMs);
    if (before.Step())
        add(before);
    Statement within(database, "SELECT time_ms, state, category, colour FROM history_changes WHERE machine = ?1 AND time_ms > ?2 AND time_ms < ?3 ORDER BY time_ms, sequence");
    within.Bind(1, machine).Bind(2, fromMs).Bind(3, toMs);
    while (within.Step())
        add(within);
    return changes;
}

// What read gives from a history that may not be there yet: none without the file.
template <class Read>
auto ReadHistoryIfThere(const std::string& path, Read read) -> decltype(ReadHistory(path, read))
{
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored))
        return std::nullopt;
    return ReadHistory(path, read);
}

} // namespace

std::vector<RecordedState> StateChangesAround(const std::string& path, const std::string& machine, std::int64_t fromMs, std::int64_t toMs)
{
    return ReadHistory(path, [&](sqlite3* database) { return ChangesBetween(database, machine, fromMs, toMs); });
}

std::vector<StateSegment> StateSegmentsWithin(const std::vector<RecordedState>& changes, std::int64_t startMs, std::int64_t endMs, std::int64_t nowMs)
{
    std::vector<StateSegment> segments;
    const auto add = [&segments](std::int64_t from, std::int64_t until, const RecordedState& state) {
        if (until > from)
            segments.push_back({from, until, state.State, state.Category, state.Colour});
    };
    const RecordedState noRecord{startMs, NoRecordState, NoRecordCategory};
    auto next = std::upper_bound(changes.begin(), changes.end(), startMs, [](std::int64_t time, const RecordedState& change) { return time < change.FromMs; });
    const RecordedState* current = next == changes.begin() ? &noRecord : &*std::prev(next);
    const std::int64_t recordedEnd = std::clamp(nowMs, startMs, std::max(startMs, endMs));
    std::int64_t cursor = startMs;
    while (cursor < recordedEnd) {
        const std::int64_t until = next != changes.end() && next->FromMs < recordedEnd ? next->FromMs : recordedEnd;
        add(cursor, until, *current);
        cursor = until;
        if (next != changes.end() && next->FromMs == until)
            current = &*next++;
    }
    add(cursor, endMs, noRecord);
    return segments;
}

std::vector<StateTime> StateTimesOf(const std::vector<StateSegment>& segments)
{
    std::vector<StateTime> times;
    for (const auto& segment : segments)
        AddTime(times, segment.State, segment.Category, segment.Milliseconds());
    return times;
}

std::vector<PeriodStateTimes> TimeInStates(const std::string& path, const std::string& machine,
                                           const std::vector<std::pair<std::int64_t, std::int64_t>>& periods,
                                           std::int64_t nowMs)
{
    std::vector<PeriodStateTimes> result;
    if (periods.empty())
        return result;
    std::int64_t fromMs = periods.front().first;
    std::int64_t toMs = periods.front().second;
    for (const auto& [start, end] : periods) {
        fromMs = std::min(fromMs, start);
        toMs = std::max(toMs, end);
    }
    const auto changes = StateChangesAround(path, machine, fromMs, toMs);
    for (const auto& [start, end] : periods)
        result.push_back({start, end, StateTimesOf(StateSegmentsWithin(changes, start, end, nowMs))});
    return result;
}

std::vector<std::string> MachinesInHistory(const std::string& path)
{
    return ReadHistory(path, MachineNames);
}

bool RecordedWithin(const std::string& path, const std::string& machine, std::int64_t fromMs, std::int64_t toMs)
{
    return ReadHistory(path, [&](sqlite3* database) {
        if (!Viewed(database, "history_changes"))
            return false;
        Statement change(database, "SELECT 1 FROM history_changes WHERE machine = ?1 AND time_ms >= ?2 AND time_ms < ?3 LIMIT 1");
        if (change.Bind(1, machine).Bind(2, fromMs).Bind(3, toMs).Step())
            return true;
        // Without runs (a file no writer has opened since version 1) only the state in force tells.
        if (!Viewed(database, "history_runs")) {
            Statement earlier(database, "SELECT 1 FROM history_changes WHERE machine = ?1 AND time_ms < ?2 LIMIT 1");
            return earlier.Bind(1, machine).Bind(2, fromMs).Step();
        }
        // A run that ended is over at its end; one that did not, at its last alive mark.
        Statement run(database, "SELECT 1 FROM history_runs WHERE machine = ?1 AND started_ms < ?3 AND coalesce(ended_ms, alive_ms) >= ?2 LIMIT 1");
        return run.Bind(1, machine).Bind(2, fromMs).Bind(3, toMs).Step();
    });
}

namespace {

// What read gives from a table of version 3 on; none without the file or the table.
template <class Read>
auto ReadTableIfThere(const std::string& path, const char* table, Read read) -> decltype(read(nullptr))
{
    using Rows = decltype(read(nullptr));
    return ReadHistoryIfThere(path, [&](sqlite3* database) -> std::optional<Rows> {
        if (!HasColumn(database, table, "machine"))
            return Rows{};
        return read(database);
    }).value_or(Rows{});
}

// The rows of the statement, the machine and the times bound as ?1, ?2 and ?3.
template <class Row, class Make>
std::vector<Row> RowsOf(sqlite3* database, const std::string& sql, const std::string& machine, std::int64_t fromMs, std::int64_t toMs, Make make)
{
    std::vector<Row> rows;
    Statement statement(database, sql);
    statement.Bind(1, machine).Bind(2, fromMs).Bind(3, toMs);
    while (statement.Step())
        rows.push_back(make(statement));
    return rows;
}

constexpr const char* OfTheMachine = "machine = (SELECT id FROM machines WHERE name = ?1)";

std::vector<GivenReason> ReasonsOf(const std::string& path, const std::string& machine, std::int64_t fromMs, std::int64_t toMs, const char* which)
{
    return ReadTableIfThere(path, "reasons", [&](sqlite3* database) {
        const std::string sql = std::string("SELECT r.stop_ms, n.name, r.planned, b.name, r.given_ms FROM reasons r LEFT JOIN names n ON n.id = r.reason") +
                                " JOIN names b ON b.id = r.given_by WHERE r." + OfTheMachine + " AND r.stop_ms >= ?2 AND r.stop_ms < ?3 " + which;
        return RowsOf<GivenReason>(database, sql, machine, fromMs, toMs, [&](const Statement& row) {
            return GivenReason{machine, row.Number(0), row.OptionalText(1), row.Number(2) != 0, row.Text(3), row.Number(4)};
        });
    });
}

} // namespace

std::vector<RecordedPart> PartsBetween(const std::string& path, const std::string& machine, std::int64_t fromMs, std::int64_t toMs)
{
    return ReadTableIfThere(path, "parts", [&](sqlite3* database) {
        const std::string sql = std::string("SELECT time_ms, cycle_ms FROM parts WHERE ") + OfTheMachine + " AND time_ms >= ?2 AND time_ms < ?3 ORDER BY time_ms, sequence";
        return RowsOf<RecordedPart>(database, sql, machine, fromMs, toMs,
                                    [&](const Statement& row) { return RecordedPart{machine, row.Number(0), row.OptionalNumber(1)}; });
    });
}

std::vector<GivenReason> GivenReasonsBetween(const std::string& path, const std::string& machine, std::int64_t fromMs, std::int64_t toMs)
{
    return ReasonsOf(path, machine, fromMs, toMs,
                     "AND r.sequence = (SELECT max(sequence) FROM reasons WHERE machine = r.machine AND stop_ms = r.stop_ms) AND r.reason IS NOT NULL ORDER BY r.stop_ms");
}

std::vector<GivenReason> ReasonChangesBetween(const std::string& path, const std::string& machine, std::int64_t fromMs, std::int64_t toMs)
{
    return ReasonsOf(path, machine, fromMs, toMs, "ORDER BY r.given_ms, r.stop_ms, r.sequence");
}

std::vector<ScrapEntry> ScrapBetween(const std::string& path, const std::string& machine, std::int64_t fromMs, std::int64_t toMs)
{
    return ReadTableIfThere(path, "scrap", [&](sqlite3* database) {
        const std::string sql = std::string("SELECT s.id, s.time_ms, s.count, s.replaces, b.name, s.given_ms FROM scrap s JOIN names b ON b.id = s.given_by WHERE s.") +
                                OfTheMachine + " AND s.time_ms >= ?2 AND s.time_ms < ?3 AND s.count > 0" +
                                " AND NOT EXISTS (SELECT 1 FROM scrap later WHERE later.replaces = s.id) ORDER BY s.time_ms, s.id";
        return RowsOf<ScrapEntry>(database, sql, machine, fromMs, toMs, [&](const Statement& row) {
            return ScrapEntry{row.Number(0), machine, row.Number(1), row.Number(2), row.OptionalNumber(3), row.Text(4), row.Number(5)};
        });
    });
}

std::optional<RecordedProfile> LastRecordedProfile(const std::string& path, const std::string& machine)
{
    return ReadHistoryIfThere(path, [&](sqlite3* database) -> std::optional<RecordedProfile> {
        if (!Viewed(database, "history_profiles"))
            return std::nullopt;
        Statement newest(database, "SELECT text, since_ms FROM history_profiles WHERE machine = ?1 ORDER BY written DESC LIMIT 1");
        if (!newest.Bind(1, machine).Step())
            return std::nullopt;
        return RecordedProfile{newest.Text(0), newest.Number(1)};
    });
}

std::optional<std::string> LastRecordedMachine(const std::string& path)
{
    return ReadHistoryIfThere(path, [](sqlite3* database) -> std::optional<std::string> {
        // By the order written: the newest by time would walk every machine's rows.
        if (Viewed(database, "history_runs")) {
            Statement newest(database, "SELECT machine FROM history_runs ORDER BY written DESC LIMIT 1");
            if (newest.Step())
                return newest.Text(0);
        }
        // Changes are kept by machine and time from version 3 on: the newest is the latest of
        // each machine's newest, one seek per machine.
        const char* newestChange = NamesStoredOnce(database)
                                       ? "SELECT name FROM machines m WHERE EXISTS (SELECT 1 FROM state_changes WHERE machine = m.id)"
                                         " ORDER BY (SELECT max(time_ms) FROM state_changes WHERE machine = m.id) DESC LIMIT 1"
                                       : "SELECT machine FROM state_changes ORDER BY rowid DESC LIMIT 1";
        if (!Viewed(database, "history_changes"))
            return std::nullopt;
        Statement newest(database, newestChange);
        if (newest.Step())
            return newest.Text(0);
        return std::nullopt;
    });
}
