#include "StateHistory.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

constexpr int SchemaVersion = 1;
constexpr std::size_t BatchSize = 1000;
constexpr auto FirstRetryDelay = 100ms;
constexpr auto LongestRetryDelay = 5s;
constexpr auto StopFlushBound = 2s;
constexpr auto PruneInterval = 1h;
constexpr int BusyTimeoutMs = 200;
constexpr std::int64_t MsPerDay = 86400000;
// SQLite clamps max_page_count to its own ceiling: this lifts a test's limit.
constexpr std::int64_t NoPageLimit = 0x7ffffffe;

const char* const CreateSchema =
    "CREATE TABLE IF NOT EXISTS state_changes (machine TEXT NOT NULL, time_ms INTEGER NOT NULL,"
    " state TEXT NOT NULL, category TEXT NOT NULL, status_word INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS state_changes_by_machine_time ON state_changes (machine, time_ms);"
    "PRAGMA user_version = 1;";

struct FailureKind {
    int Code;
    const char* Words;
};

// What the operator is told for each SQLite result; the kind is also what is reported only once.
constexpr FailureKind FailureKinds[] = {
    {SQLITE_CANTOPEN, "cannot be opened"}, {SQLITE_PERM, "cannot be opened"},
    {SQLITE_READONLY, "is read-only"},     {SQLITE_FULL, "is full"},
    {SQLITE_BUSY, "is locked"},            {SQLITE_LOCKED, "is locked"},
    {SQLITE_CORRUPT, "is corrupt"},        {SQLITE_NOTADB, "is corrupt"},
};

const char* FailureWords(int code)
{
    for (const auto& kind : FailureKinds)
        if (kind.Code == (code & 0xff))
            return kind.Words;
    return "cannot be written";
}

struct SqliteError {
    int Code;
    std::string Message;
};

void Check(sqlite3* database, int result)
{
    if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW)
        throw SqliteError{result, database ? sqlite3_errmsg(database) : sqlite3_errstr(result)};
}

void Execute(sqlite3* database, const char* sql)
{
    Check(database, sqlite3_exec(database, sql, nullptr, nullptr, nullptr));
}

// A prepared statement, finalised when it goes.
class Statement {
public:
    Statement(sqlite3* database, const char* sql) : database_(database)
    {
        Check(database, sqlite3_prepare_v2(database, sql, -1, &statement_, nullptr));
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
    // Whether a row came.
    bool Step()
    {
        const int result = sqlite3_step(statement_);
        Check(database_, result);
        return result == SQLITE_ROW;
    }
    void Reset() { sqlite3_reset(statement_); }
    std::int64_t Number(int column) const { return sqlite3_column_int64(statement_, column); }
    std::string Text(int column) const
    {
        const auto* text = sqlite3_column_text(statement_, column);
        return text ? reinterpret_cast<const char*>(text) : "";
    }

private:
    sqlite3* database_;
    sqlite3_stmt* statement_ = nullptr;
};

sqlite3* OpenDatabase(const std::string& path, int flags)
{
    sqlite3* database = nullptr;
    const int result = sqlite3_open_v2(path.c_str(), &database, flags, nullptr);
    if (result != SQLITE_OK) {
        SqliteError error{result, database ? sqlite3_errmsg(database) : sqlite3_errstr(result)};
        sqlite3_close(database);
        throw error;
    }
    sqlite3_extended_result_codes(database, 1);
    return database;
}

void PrepareForWriting(sqlite3* database)
{
    // SQLite opens a write-protected file for reading; checked before WAL mode is asked for, as the
    // WAL files it would make take the file's protection and outlast a later repair of the file.
    if (sqlite3_db_readonly(database, "main") == 1)
        throw SqliteError{SQLITE_READONLY, "the file is write-protected"};
    Check(database, sqlite3_busy_timeout(database, BusyTimeoutMs));
    Execute(database, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
    Statement version(database, "PRAGMA user_version");
    version.Step();
    const auto found = version.Number(0);
    if (found > SchemaVersion)
        throw SqliteError{SQLITE_MISMATCH, "made by a newer version (schema " + std::to_string(found) + ")"};
    if (found < SchemaVersion)
        Execute(database, CreateSchema);
}

// Every machine's name in the table, in byte order: one index seek per machine, where a DISTINCT
// would walk every row of every machine.
std::vector<std::string> MachineNames(sqlite3* database)
{
    std::vector<std::string> names;
    Statement first(database, "SELECT machine FROM state_changes ORDER BY machine LIMIT 1");
    Statement next(database, "SELECT machine FROM state_changes WHERE machine > ?1 ORDER BY machine LIMIT 1");
    for (bool found = first.Step(); found; found = next.Bind(1, names.back()).Step()) {
        names.push_back(names.empty() ? first.Text(0) : next.Text(0));
        next.Reset();
    }
    return names;
}

std::int64_t NowUtcMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace

StateHistory::StateHistory(std::string path, StateHistoryOptions options)
    : path_(std::move(path)), options_(std::move(options)), writer_([this] { RunWriter(); })
{
}

StateHistory::~StateHistory()
{
    Stop();
}

void StateHistory::Record(StateChange change)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(change));
        if (queue_.size() > options_.QueueBound) {
            queue_.pop_front();
            ++dropped_;
        }
    }
    wake_.notify_one();
}

std::size_t StateHistory::Pending() const
{
    std::lock_guard lock(mutex_);
    return queue_.size();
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
    auto flushDeadline = std::chrono::steady_clock::time_point::max();
    // Opened at once, so that a database that cannot be written is told before the first change.
    std::vector<StateChange> nothing;
    WriteBatch(nothing);
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_ && flushDeadline == std::chrono::steady_clock::time_point::max())
            flushDeadline = std::chrono::steady_clock::now() + StopFlushBound;
        if (queue_.empty() || std::chrono::steady_clock::now() >= flushDeadline)
            break;
        const auto count = std::min(queue_.size(), BatchSize);
        std::vector<StateChange> batch(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.begin() + static_cast<std::ptrdiff_t>(count)));
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(count));
        lock.unlock();
        const bool written = WriteBatch(batch);
        lock.lock();
        if (written) {
            retryDelay = FirstRetryDelay;
            continue;
        }
        ++failedTries_;
        // Back to the front, in order; the bound still holds, the oldest going first.
        queue_.insert(queue_.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
        while (queue_.size() > options_.QueueBound) {
            queue_.pop_front();
            ++dropped_;
        }
        wake_.wait_until(lock, std::min(std::chrono::steady_clock::now() + retryDelay, flushDeadline), [this, flushDeadline] {
            return stopping_ && flushDeadline == std::chrono::steady_clock::time_point::max();
        });
        retryDelay = std::min<std::chrono::steady_clock::duration>(retryDelay * 2, LongestRetryDelay);
    }
    const auto unwritten = queue_.size();
    lock.unlock();
    if (unwritten > 0)
        Report("State history " + path_ + ": " + std::to_string(unwritten) + " state changes could not be written before closing");
    Close();
}

bool StateHistory::WriteBatch(std::vector<StateChange>& batch)
{
    const bool written = Attempt([this, &batch] {
        if (!database_) {
            database_ = OpenDatabase(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            PrepareForWriting(database_);
        }
        if (pageLimit_ != appliedPageLimit_) {
            appliedPageLimit_ = pageLimit_;
            // A number of our own, not outside text: PRAGMA takes no bound parameters.
            Execute(database_, ("PRAGMA max_page_count = " + std::to_string(appliedPageLimit_ > 0 ? appliedPageLimit_ : NoPageLimit)).c_str());
        }
        Execute(database_, "BEGIN IMMEDIATE");
        try {
            Statement insert(database_, "INSERT INTO state_changes (machine, time_ms, state, category, status_word) VALUES (?1, ?2, ?3, ?4, ?5)");
            for (const auto& change : batch) {
                insert.Bind(1, change.Machine).Bind(2, change.TimeUtcMs).Bind(3, change.State).Bind(4, std::string(StateCategoryName(change.Category))).Bind(5, static_cast<std::int64_t>(change.StatusWord));
                insert.Step();
                insert.Reset();
            }
            Execute(database_, "COMMIT");
        } catch (const SqliteError&) {
            sqlite3_exec(database_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    });
    if (!written)
        return false;
    // Told before it is counted: whoever sees the count has the recovery's message too.
    Recovered();
    written_ += batch.size();
    // The batch is in: a failed prune is reported but never writes the batch again.
    Attempt([this] { PruneIfDue(); });
    return true;
}

bool StateHistory::Attempt(const std::function<void()>& work)
{
    try {
        work();
        return true;
    } catch (const SqliteError& error) {
        const std::string kind = FailureWords(error.Code);
        if (failingKinds_.insert(kind).second)
            Report("State history " + path_ + " " + kind + " (" + error.Message + "): state changes are kept in memory and the write is retried");
        // Reopened on the next try: the file may have been replaced, repaired or made writable.
        Close();
        return false;
    }
}

void StateHistory::Recovered()
{
    if (failingKinds_.empty())
        return;
    failingKinds_.clear();
    Report("State history " + path_ + " recovered: state changes are written again");
}

void StateHistory::PruneIfDue()
{
    const auto now = std::chrono::steady_clock::now();
    if (now < nextPrune_)
        return;
    nextPrune_ = now + PruneInterval;
    const std::int64_t cutoff = NowUtcMs() - static_cast<std::int64_t>(options_.KeepDays) * MsPerDay;
    // Machine by machine, so that each delete runs along the index.
    Statement prune(database_, "DELETE FROM state_changes WHERE machine = ?1 AND time_ms < ?2");
    for (const std::string& machine : MachineNames(database_)) {
        prune.Bind(1, machine).Bind(2, cutoff).Step();
        prune.Reset();
    }
}

void StateHistory::Report(const std::string& message) const
{
    if (options_.OnProblem)
        options_.OnProblem(message);
}

void StateHistory::Close()
{
    sqlite3_close_v2(database_);
    database_ = nullptr;
    appliedPageLimit_ = 0;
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
bool CannotMakeWalFiles(const SqliteError& error, const std::string& path)
{
    const int code = error.Code & 0xff;
    std::error_code ignored;
    return (code == SQLITE_READONLY || code == SQLITE_CANTOPEN) && std::filesystem::exists(path, ignored) &&
           !std::filesystem::exists(path + "-shm", ignored);
}

// What read gives from the history. Without a writer there is no WAL to merge, so a reader that
// cannot make the WAL's files reads the file as it stands; a writer that starts meanwhile writes
// to its WAL, not to the file, until a checkpoint.
template <class Read>
auto ReadHistory(const std::string& path, Read read)
{
    try {
        try {
            return read(ReadingDatabase(OpenDatabase(path, SQLITE_OPEN_READONLY), sqlite3_close_v2).get());
        } catch (const SqliteError& error) {
            if (!CannotMakeWalFiles(error, path))
                throw;
            return read(ReadingDatabase(OpenDatabase(ImmutableUri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI), sqlite3_close_v2).get());
        }
    } catch (const SqliteError& error) {
        throw std::runtime_error("Cannot read the state history " + path + ": " + error.Message);
    }
}

std::vector<RecordedState> ChangesBetween(sqlite3* database, const std::string& machine, std::int64_t fromMs, std::int64_t toMs)
{
    std::vector<RecordedState> changes;
    Statement before(database, "SELECT time_ms, state, category FROM state_changes WHERE machine = ?1 AND time_ms <= ?2 ORDER BY time_ms DESC, rowid DESC LIMIT 1");
    before.Bind(1, machine).Bind(2, fromMs);
    if (before.Step())
        changes.push_back({before.Number(0), before.Text(1), StoredStateCategory(before.Text(2))});
    Statement within(database, "SELECT time_ms, state, category FROM state_changes WHERE machine = ?1 AND time_ms > ?2 AND time_ms < ?3 ORDER BY time_ms, rowid");
    within.Bind(1, machine).Bind(2, fromMs).Bind(3, toMs);
    while (within.Step())
        changes.push_back({within.Number(0), within.Text(1), StoredStateCategory(within.Text(2))});
    return changes;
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
            segments.push_back({from, until, state.State, state.Category});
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
