/*
 * Runs a StateHistory on real SQLite files in temporary folders and checks what reaches the disk,
 * what the readers give back and which problems are told. Record() hands changes to a writer
 * thread, so the tests stop or destroy the history before they read, or poll its counters with
 * WaitFor(). For failures a CountingClock stands in for real waiting and can hold the writer
 * between two tries, while a Messages object gathers the reports. A raw Connection looks into the
 * file, prepares older schemas or holds a lock. The Messages object must outlive the history that
 * reports to it.
 */
#include "StateHistory.h"

#include "LinkRecording.h"
#include "StateTimeline.h"

#include "TempFolder.h"
#include "WaitFor.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace {

using Period = std::pair<std::int64_t, std::int64_t>;
using Times = std::vector<std::pair<std::string, std::int64_t>>;   // state, milliseconds

constexpr std::int64_t Day = 86400000;
// Times in the tests count from here, a moment ahead that no pruning reaches.
constexpr std::int64_t Base = 1'900'000'000'000;

// The messages a history reports, gathered from its writer thread.
class Messages {
public:
    // The function returned keeps a pointer to this object, so declare the Messages before the
    // history that gets it: locals are destroyed in reverse order, and the writer may report until
    // the history is gone.
    std::function<void(const StateHistoryProblem&)> Sink()
    {
        return [this](const StateHistoryProblem& problem) {
            std::lock_guard lock(mutex_);
            problems_.push_back(problem);
        };
    }
    // Counts the problems whose text contains the words; a problem that has them twice still
    // counts once.
    int Containing(const std::string& words) const
    {
        return CountIf([&](const StateHistoryProblem& problem) { return problem.Message.find(words) != std::string::npos; });
    }
    int OfKind(StateHistoryProblemKind kind) const
    {
        return CountIf([&](const StateHistoryProblem& problem) { return problem.Kind == kind; });
    }
    // Joins the texts for failure output, one to a line, so that a failed count shows what was
    // really told.
    std::string All() const
    {
        std::lock_guard lock(mutex_);
        std::string all;
        for (const auto& problem : problems_)
            all += problem.Message + "\n";
        return all;
    }
    std::size_t Count() const
    {
        std::lock_guard lock(mutex_);
        return problems_.size();
    }

private:
    // Takes the mutex for both public counters. They must not hold it themselves, since a
    // std::mutex cannot be locked twice by one thread.
    int CountIf(const std::function<bool(const StateHistoryProblem&)>& test) const
    {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count_if(problems_.begin(), problems_.end(), test));
    }

    mutable std::mutex mutex_;
    std::vector<StateHistoryProblem> problems_;
};

// A clock that only counts: each retry comes at once, time moving on by the delay it asked for.
// Held after a number of retries, the writer waits there until Release(), so that a test can mend
// the database between two tries.
class CountingClock final : public StateHistoryClock {
public:
    // The default, SIZE_MAX, is a number of waits no test reaches, so such a clock does not hold
    // the writer at all.
    explicit CountingClock(std::size_t holdAfter = SIZE_MAX) : holdAfter_(holdAfter) {}
    // Reads an atomic and takes no lock, so it can be called whether or not mutex_ is held.
    TimePoint Now() override { return TimePoint(std::chrono::milliseconds(nowMs_.load())); }
    // Called with the history's own mutex locked through lock, and returns with it locked again.
    // It notes the delay asked for, moves the counted time on by it, and blocks only while the
    // clock is held and done() is false.
    void WaitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, TimePoint until, const std::function<bool()>& done) override
    {
        // Checked before anything is noted, so a wait that is already over adds no entry to
        // Waits() and does not count towards the hold.
        if (done())
            return;
        const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(until - Now());
        {
            // Here mutex_ is taken while the history's mutex is already held. That is the order of
            // the two locks, and Release() has to respect it.
            std::lock_guard guard(mutex_);
            waits_.push_back(delay);
            // With a holdAfter_ of 3 the first two waits pass and the third sets the hold. Because
            // the test is >=, later waits would be held too until Release() raises the limit.
            held_ = waits_.size() >= holdAfter_;
            wake_ = &wake;
            historyMutex_ = lock.mutex();
        }
        // A moment already past gives a negative delay; the clock must not run backwards for it.
        nowMs_ += std::max<std::int64_t>(0, delay.count());
        // The block above has to have ended, since Held() locks mutex_ again. A true done() ends
        // the wait even while the clock is held, so a held writer can still be stopped.
        wake.wait(lock, [&] { return done() || !Held(); });
        // Lets the test's thread in between retries.
        lock.unlock();
        std::this_thread::yield();
        lock.lock();
    }
    // Moves the time on without sleeping, so a pause costs the test nothing.
    void Pause(std::chrono::milliseconds duration) override { nowMs_ += duration.count(); }
    // Ends the hold for good and wakes the writer if it has waited before. Call it only while the
    // history is alive, because the pointers it uses belong to that history.
    void Release()
    {
        std::condition_variable* wake = nullptr;
        std::mutex* historyMutex = nullptr;
        {
            // Copies the pointers and lets mutex_ go before the history's mutex is locked. Holding
            // both here would take them in the opposite order to WaitUntil() and could deadlock
            // with the writer.
            std::lock_guard guard(mutex_);
            // Raising the limit matters as much as clearing held_: the next wait would otherwise
            // find 4 >= 3 and hold again.
            holdAfter_ = SIZE_MAX;
            held_ = false;
            wake = wake_;
            historyMutex = historyMutex_;
        }
        // No wait has been noted yet, so there is no one to wake; with the limit raised, later
        // waits pass freely.
        if (!wake)
            return;
        // Taken once, so that the writer is either waiting for the call or sees the release.
        { std::lock_guard ordered(*historyMutex); }
        wake->notify_all();
    }
    std::vector<std::chrono::milliseconds> Waits() const
    {
        std::lock_guard guard(mutex_);
        return waits_;
    }

private:
    // Runs inside the wait's predicate with the history's mutex held, and takes mutex_ second, as
    // WaitUntil() does.
    bool Held() const
    {
        std::lock_guard guard(mutex_);
        return held_;
    }

    std::atomic<std::int64_t> nowMs_{0};
    mutable std::mutex mutex_;
    std::size_t holdAfter_;
    bool held_ = false;
    // Both pointers are borrowed from the last WaitUntil() call and stay null until there has been
    // one.
    std::condition_variable* wake_ = nullptr;
    std::mutex* historyMutex_ = nullptr;
    std::vector<std::chrono::milliseconds> waits_;
};

// A counting clock that holds the writer at its third retry.
std::shared_ptr<CountingClock> HeldClock()
{
    // The number matches the FailedTries() >= 3 that the tests wait for before they mend the
    // cause.
    return std::make_shared<CountingClock>(3);
}

// The options of a history under test: its messages told to told, its retries on a counting clock.
StateHistoryOptions Counted(Messages& told, std::size_t bound = 100, std::shared_ptr<CountingClock> clock = std::make_shared<CountingClock>())
{
    // The order is keep days, queue bound, sink, clock. The default clock argument is made anew at
    // each call, so histories do not share one by accident.
    return {400, bound, told.Sink(), std::move(clock)};
}

// In decimal 3706428, which is how the SQL of the version 2 file spells the same colour.
constexpr std::uint32_t ChangeColour = 0x388e3c;

// A change timeMs after Base.
StateChange Change(std::int64_t timeMs, std::string state, std::string machine = "Mill 1")
{
    // Only "Alarm" gets a category of its own. Every other name, "Idle" too, is recorded as
    // Running, which is why expected rows further down pair Idle with Running.
    StateCategory category = state == "Alarm" ? StateCategory::Alarm : StateCategory::Running;
    // The status word has its top bit set, 2147483649 in decimal, so a value squeezed through a
    // signed 32-bit number would come back negative and be noticed.
    return {std::move(machine), Base + timeMs, std::move(state), category, 0x80000001u, ChangeColour};
}

// Writes the changes through a history of its own and closes it, leaving a finished file. An
// assertion that fails here returns from this helper only; the calling test goes on.
void WriteChanges(const std::string& path, const std::vector<StateChange>& changes, int keepDays = 400)
{
    Messages messages;
    StateHistory history(path, {keepDays, 1000, messages.Sink(), nullptr});
    for (const auto& change : changes)
        history.Record(change);
    // Stop comes before the counters are read, since the writer thread may still have changes in
    // its queue until then.
    history.Stop();
    ASSERT_EQ(history.Written(), changes.size());
    ASSERT_EQ(messages.Count(), 0u);
}

// Drops the categories but keeps the order of the states, so the comparisons also check the order
// in which they are listed.
Times TimesOf(const PeriodStateTimes& period)
{
    Times times;
    for (const auto& state : period.States)
        times.emplace_back(state.State, state.Milliseconds);
    return times;
}

// The times in the periods from offsets after Base, then now.
std::vector<PeriodStateTimes> TimesAfterBase(const std::string& path, const std::string& machine, const std::vector<Period>& periods, std::int64_t nowMs)
{
    std::vector<Period> absolute;
    for (const auto& [start, end] : periods)
        absolute.emplace_back(Base + start, Base + end);
    return TimeInStates(path, machine, absolute, Base + nowMs);
}

// The real time of the system, needed where pruning is tested, because keep days are measured back
// from today and not from Base.
std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A raw connection of its own, as another program would hold one.
class Connection {
public:
    // sqlite3_open creates a file that is not there, which lets the schema tests build an old
    // database from nothing.
    explicit Connection(const std::string& path) { sqlite3_open(path.c_str(), &database_); }
    ~Connection() { sqlite3_close(database_); }
    // sqlite3_exec runs several statements separated by semicolons in one call. It stops at the
    // first that fails, and the assertion then shows SQLite's message.
    void Run(const char* sql) { ASSERT_EQ(sqlite3_exec(database_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(database_); }
    // Gives the first column of the first row as text, numbers included, and an empty text when
    // the query yields no row.
    std::string Text(const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(database_, sql, -1, &statement, nullptr);
        // The text belongs to the statement and is gone once that is finalized, so it is copied
        // into a string first.
        std::string text = sqlite3_step(statement) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)) : "";
        sqlite3_finalize(statement);
        return text;
    }

private:
    sqlite3* database_ = nullptr;
};

TEST(StateHistory, WritesEachChangeWithItsSchema)
{
    TempFolder folder;
    const auto path = folder.file("history.db");
    WriteChanges(path, {Change(1000, "Run"), Change(4000, "Alarm"), Change(2000, "Idle", "Lathe 2"), Change(7000, "Run")});

    Connection connection(path);
    EXPECT_EQ(connection.Text("PRAGMA user_version"), "3");
    EXPECT_EQ(connection.Text("PRAGMA journal_mode"), "wal");
    // Joins the names back through their ids, which shows that a change refers to its machine and
    // state instead of repeating their text.
    EXPECT_EQ(connection.Text("SELECT m.name || '|' || c.time_ms || '|' || c.sequence || '|' || s.name || '|' || s.category || '|' || c.status_word || '|' || s.colour"
                              " FROM state_changes c JOIN machines m ON m.id = c.machine JOIN states s ON s.id = c.state WHERE s.name = 'Alarm'"),
              "Mill 1|" + std::to_string(Base + 4000) + "|0|Alarm|alarm|2147483649|" + std::to_string(ChangeColour));
    // Names that begin with sqlite_ belong to SQLite itself and are left out; the rest are the
    // tables and indexes in alphabetical order.
    EXPECT_EQ(connection.Text("SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_schema WHERE name NOT LIKE 'sqlite_%' ORDER BY name)"),
              "machines names parts profiles profiles_by_machine reasons runs runs_by_machine scrap scrap_by_machine_time scrap_by_replaces state_changes states");
    // Run occurs in two of the four changes but has one row: Run, Alarm and Idle make 3.
    EXPECT_EQ(connection.Text("SELECT count(*) FROM states"), "3");
    const auto periods = TimesAfterBase(path, "Mill 1", {{0, 10000}}, 10000);
    // Nothing is known from 0 to 1000. Run holds from 1000 to 4000 and from 7000 to 10000, 6000
    // together, and Alarm the 3000 between. The two stretches of Run become one entry, at the
    // place where Run first appeared.
    EXPECT_EQ(TimesOf(periods.at(0)), (Times{{NoRecordState, 1000}, {"Run", 6000}, {"Alarm", 3000}}));
    EXPECT_EQ(periods.at(0).States.at(2).Category, StateCategory::Alarm);
    EXPECT_EQ(periods.at(0).States.at(0).Category, NoRecordCategory);
}

TEST(TimeInStates, AddsUpToEachPeriodsLength)
{
    struct Case {
        const char* Name;
        std::vector<StateChange> Changes;
        // Start and end of the period as offsets after Base; the end itself does not belong to it.
        Period Span;
        std::int64_t NowMs;
        Times Expected;
    };
    // Each case states the full split of its period. With a span of 1000 to 5000 and now at 3000,
    // a Run since 0 counts 2000 up to now, and the 2000 still to come are No record. When Idle and
    // Alarm both begin at 2000, Idle lasts no time and is not listed, while Alarm gets the 3000 up
    // to the end.
    const Case cases[] = {
        {"no record at all", {}, {1000, 5000}, 9000, {{NoRecordState, 4000}}},
        {"only another machine's", {Change(0, "Run", "Lathe 2")}, {1000, 5000}, 9000, {{NoRecordState, 4000}}},
        {"a change exactly at the start", {Change(0, "Idle"), Change(1000, "Run")}, {1000, 5000}, 9000, {{"Run", 4000}}},
        {"a change exactly at the end", {Change(0, "Run"), Change(5000, "Idle")}, {1000, 5000}, 9000, {{"Run", 4000}}},
        {"before the first record", {Change(3000, "Run")}, {1000, 5000}, 9000, {{NoRecordState, 2000}, {"Run", 2000}}},
        {"in force from before the start", {Change(0, "Run"), Change(2000, "Idle"), Change(4000, "Run")}, {1000, 5000}, 9000, {{"Run", 2000}, {"Idle", 2000}}},
        {"from now on", {Change(0, "Run")}, {1000, 5000}, 3000, {{"Run", 2000}, {NoRecordState, 2000}}},
        {"wholly after now", {Change(0, "Run")}, {1000, 5000}, 500, {{NoRecordState, 4000}}},
        {"two at one instant: the later written", {Change(0, "Run"), Change(2000, "Idle"), Change(2000, "Alarm")}, {1000, 5000}, 9000, {{"Run", 1000}, {"Alarm", 3000}}},
        {"an empty period", {Change(0, "Run")}, {1000, 1000}, 9000, {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Name);
        TempFolder folder;
        WriteChanges(folder.file("history.db"), test.Changes);
        // An extra period is asked for in front of the one under test, so each case also shows
        // that the result of one period does not depend on the one before it.
        const auto periods = TimesAfterBase(folder.file("history.db"), "Mill 1", {{-5000, 0}, test.Span}, test.NowMs);
        ASSERT_EQ(periods.size(), 2u);
        EXPECT_EQ(TimesOf(periods[1]), test.Expected);
        std::int64_t sum = 0;
        for (const auto& state : periods[1].States)
            sum += state.Milliseconds;
        // The rule behind all the cases: time that no state accounts for is reported as No record,
        // so nothing is lost or counted twice.
        EXPECT_EQ(sum, test.Span.second - test.Span.first);
    }
}

TEST(TimeInStates, NamesTheDatabaseItCannotRead)
{
    TempFolder folder;
    try {
        // Reading must not create a missing file; it throws, and the error has to carry the path
        // so that the user knows which database was meant.
        TimeInStates(folder.file("missing.db"), "Mill 1", {{0, 1000}}, 1000);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(folder.file("missing.db")), std::string::npos) << error.what();
    }
}

// The reader as a user who may not write the database's folder: root tries as nobody.
void ExpectReadableWithoutWriting(const TempFolder& folder, const std::string& path)
{
    // Mode 0555 takes away the right to create files in the folder, such as the -shm file a reader
    // of a WAL database may want to make. The last line restores 0755, which later writes and the
    // removal of the folder depend on.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0555), 0);
    const auto read = [&] { return MachinesInHistory(path) == std::vector<std::string>{"Mill 1"}; };
    if (::geteuid() == 0) {
        // Giving up root cannot be undone within the process, so it happens in a child and the
        // test runner keeps its rights.
        const pid_t child = ::fork();
        if (child == 0) {
            // Nothing may leave the child but its status: not even an exception into the test runner.
            bool readAsNobody = false;
            // The child leaves through _exit, which skips exit handlers and does not flush the
            // output buffers copied from the parent a second time.
            try {
                // The group goes first, because after setuid the process no longer has the right
                // to change it. If either call fails, read() is not reached and the child reports
                // failure.
                readAsNobody = ::setgid(65534) == 0 && ::setuid(65534) == 0 && read();
            } catch (...) {
            }
            ::_exit(readAsNobody ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
        EXPECT_TRUE(read());
    }
    ::chmod(folder.path().c_str(), 0755);
}

TEST(TimeInStates, ReadsAFolderItMayNotWriteWithOrWithoutAWriter)
{
    TempFolder folder;
    const auto path = folder.file("history.db");
    WriteChanges(path, {Change(1000, "Run")});
    // The last connection to close removes the -shm file, so the first read happens without one.
    ASSERT_FALSE(folder.exists("history.db-shm"));
    ExpectReadableWithoutWriting(folder, path);
    // Stays open to the end of the test. As long as it does, the -shm file remains, and the second
    // read meets the folder with a writer in it.
    Connection writer(path);
    // Copies the machine and state ids of the one row there is, so the new row refers to names
    // that exist.
    writer.Run("INSERT INTO state_changes (machine, time_ms, sequence, state, status_word) SELECT machine, 0, 0, state, 0 FROM state_changes");
    ASSERT_TRUE(folder.exists("history.db-shm"));
    ExpectReadableWithoutWriting(folder, path);
}

// With the history's database failing in one way: the failure is told once through the retries,
// the changes wait in memory, and all are written once mend() has taken the cause away. The
// history runs on the clock, held at the third retry.
void ExpectToldOnceThenWritten(StateHistory& history, CountingClock& clock, const Messages& told, const char* words, const std::function<void()>& mend, const std::string& state = "Run")
{
    history.Record(Change(1000, state));
    // Three failed tries bring the writer to the wait where the clock holds it. From then on
    // nothing is tried until Release(), and the counts below cannot change under the test.
    ASSERT_TRUE(WaitFor([&] { return history.FailedTries() >= 3; }));
    history.Record(Change(2000, "Idle"));
    EXPECT_EQ(told.Containing(words), 1);
    EXPECT_EQ(history.Written(), 0u);
    EXPECT_EQ(history.Pending(), 2u);
    // The cause has to be gone before the writer is let go, so that the very next try succeeds and
    // no second failure is told.
    mend();
    clock.Release();
    ASSERT_TRUE(WaitFor([&] { return history.Written() == 2; })) << told.All();
    EXPECT_EQ(told.Containing("recovered"), 1);
    // One report of the failure and one of the recovery; the repeated tries in between add
    // nothing.
    EXPECT_EQ(told.Count(), 2u);
}

TEST(StateHistoryFailure, EachKindIsToldOnceAndRecovers)
{
    struct Case {
        const char* Name;
        const char* Words;
        bool NeedsFileModes;   // root writes through file modes
        // Prepares the fault and returns the path to open. It runs while the history's arguments
        // are evaluated, so the fault is in place before the history exists.
        std::function<std::string(TempFolder&)> Break;
        std::function<void(TempFolder&)> Mend;
    };
    // The -wal and -shm files go along with the database, since what they hold belongs to the
    // removed file and not to the one that will be made in its place. Removing one that is not
    // there is no error.
    const auto removeDatabase = [](TempFolder& place) {
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(place.file(std::string("history.db") + suffix));
    };
    // A plain file called Config blocks the creation of a folder with that name, for root as well,
    // which makes "folder missing" usable under any user. The cases that rely on file modes are
    // passed over for root.
    const Case cases[] = {
        {"folder missing", "cannot be opened", false,
         [](TempFolder& place) { place.writeFile("Config", "a file where the folder belongs"); return place.file("Config/history.db"); },
         [](TempFolder& place) { std::filesystem::remove(place.file("Config")); place.makeFolder("Config"); }},
        {"read-only folder", "cannot be opened", true,
         [](TempFolder& place) { place.makeFolder("Config"); chmod(place.file("Config").c_str(), 0555); return place.file("Config/history.db"); },
         [](TempFolder& place) { chmod(place.file("Config").c_str(), 0755); }},
        {"read-only file", "read-only", true,
         [](TempFolder& place) { WriteChanges(place.file("history.db"), {}); chmod(place.file("history.db").c_str(), 0444); return place.file("history.db"); },
         [](TempFolder& place) { chmod(place.file("history.db").c_str(), 0644); }},
        {"not a database", "corrupt", false,
         [](TempFolder& place) { place.writeFile("history.db", std::string(4096, 'x')); return place.file("history.db"); },
         removeDatabase},
        {"damaged pages", "corrupt", false,
         [](TempFolder& place) {
             WriteChanges(place.file("history.db"), {Change(1, "Run")});
             auto bytes = place.readFile("history.db");
             // The first 100 bytes are the header of an SQLite file. They are kept, so the file
             // still looks like a database and the damage shows only when its pages are read; the
             // case before has no valid header at all.
             std::fill(bytes.begin() + 100, bytes.end(), '\xff');
             place.writeFile("history.db", bytes);
             return place.file("history.db");
         },
         removeDatabase},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Name);
        if (test.NeedsFileModes && geteuid() == 0) {
            std::printf("skipped as root: %s\n", test.Name);
            continue;
        }
        // Everything below is made anew for each case, so counts of messages and tries start at
        // zero and one fault leaves nothing for the next.
        TempFolder place;
        Messages told;
        const auto clock = HeldClock();
        StateHistory history(test.Break(place), Counted(told, 100, clock));
        ExpectToldOnceThenWritten(history, *clock, told, test.Words, [&] { test.Mend(place); });
    }
}

TEST(StateHistoryFailure, LockedByAnotherWriterUntilItCommits)
{
    TempFolder folder;
    const auto path = folder.file("history.db");
    // Creates the file and its schema before the lock is taken, so the other connection locks a
    // complete database.
    WriteChanges(path, {});
    Connection other(path);
    // IMMEDIATE takes the write lock at once, without waiting for a first write. WAL allows one
    // writer at a time, so the history is refused until the COMMIT.
    other.Run("BEGIN IMMEDIATE");
    Messages told;
    const auto clock = HeldClock();
    StateHistory history(path, Counted(told, 100, clock));
    ExpectToldOnceThenWritten(history, *clock, told, "locked", [&] { other.Run("COMMIT"); });
}

TEST(StateHistoryFailure, FullUntilRoomIsMade)
{
    TempFolder folder;
    const auto path = folder.file("history.db");
    WriteChanges(path, {});
    Messages told;
    const auto clock = HeldClock();
    StateHistory history(path, Counted(told, 100, clock));
    // The empty schema's own pages: a change that needs pages of its own does not fit.
    history.LimitPagesForTest(3);
    // A state name of 20000 letters cannot fit into space that is already there: at SQLite's
    // default page size of 4096 bytes it fills almost five pages. Setting the limit to 0 lifts it
    // again.
    ExpectToldOnceThenWritten(history, *clock, told, "full", [&] { history.LimitPagesForTest(0); }, std::string(20000, 'F'));
}

TEST(StateHistoryQueue, KeepsTheNewestUpToItsBoundAndTellsWhatStopLeaves)
{
    TempFolder folder;
    folder.writeFile("Config", "a file where the folder belongs");
    Messages told;
    {
        StateHistory history(folder.file("Config/history.db"), Counted(told, 3));
        // Five changes meet a queue of three, so those at 1000 and 2000 are pushed out and the
        // ones at 3000, 4000 and 5000 stay.
        for (int change = 1; change <= 5; ++change)
            history.Record(Change(change * 1000, "Run"));
        ASSERT_TRUE(WaitFor([&] { return history.FailedTries() >= 1; }));
        EXPECT_EQ(history.Dropped(), 2u);
        EXPECT_EQ(history.Pending(), 3u);
        // Stop must return although the file cannot be opened; what is left in the queue is then
        // given up and told by number.
        history.Stop();
        EXPECT_EQ(history.Written(), 0u);
    }
    // Read after the block, when the history is destroyed and can report nothing more.
    EXPECT_EQ(told.Containing("2 state changes were dropped while it could not be written"), 1);
    EXPECT_EQ(told.Containing("3 state changes could not be written"), 1);
}

TEST(StateHistoryQueue, WritesTheNewestAfterDroppingTheOldest)
{
    TempFolder folder;
    folder.writeFile("Config", "a file where the folder belongs");
    const auto path = folder.file("Config/history.db");
    Messages told;
    const auto clock = HeldClock();
    StateHistory history(path, Counted(told, 3, clock));
    const char* states[] = {"A", "B", "C", "D", "E"};
    for (int change = 0; change < 5; ++change)
        history.Record(Change((change + 1) * 1000, states[change]));
    // The writer is held now, so the folder can be put in order without a try falling between the
    // two steps that follow.
    ASSERT_TRUE(WaitFor([&] { return history.FailedTries() >= 3; }));
    std::filesystem::remove(folder.file("Config"));
    folder.makeFolder("Config");
    clock->Release();
    ASSERT_TRUE(WaitFor([&] { return history.Written() == 3; }));
    history.Stop();
    EXPECT_EQ(told.Containing("State history " + path + ": 2 state changes were dropped while it could not be written"), 1) << told.All();
    // The failure, the recovery and the loss of two changes, each told once.
    EXPECT_EQ(told.Count(), 3u) << told.All();
    // A and B, at 1000 and 2000, were dropped, so the record starts with C at 3000. C, D and E
    // then hold for 1000 each up to 6000.
    EXPECT_EQ(TimesOf(TimesAfterBase(path, "Mill 1", {{0, 6000}}, 6000).at(0)),
              (Times{{NoRecordState, 3000}, {"C", 1000}, {"D", 1000}, {"E", 1000}}));
}

TEST(StateHistory, PrunesChangesOlderThanItsKeepDays)
{
    TempFolder folder;
    const auto path = folder.file("history.db");
    // An offset from Base, as Change() expects. While today lies before Base it is negative, and
    // adding Base gives the real time again.
    const auto now = NowMs() - Base;
    WriteChanges(path, {Change(now - 10 * Day, "Old"), Change(now - 9 * Day, "Idle", "Lathe 2"), Change(now - Day, "Recent")});
    // The first history kept 400 days and left all three changes in place. This one keeps 5, so
    // those of 10 and 9 days ago go and that of yesterday stays.
    WriteChanges(path, {Change(now, "Run")}, 5);
    const auto mill = TimesAfterBase(path, "Mill 1", {{now - 10 * Day, now - 9 * Day}, {now - Day, now}}, now);
    EXPECT_EQ(TimesOf(mill.at(0)), (Times{{NoRecordState, Day}}));
    EXPECT_EQ(TimesOf(mill.at(1)), (Times{{"Recent", Day}}));
    // The old change of Lathe 2 is gone too, although the second history recorded only for Mill 1:
    // pruning goes by age and not by machine.
    EXPECT_EQ(TimesOf(TimesAfterBase(path, "Lathe 2", {{now - 9 * Day, now}}, now).at(0)), (Times{{NoRecordState, 9 * Day}}));
}

TEST(StateHistoryFailure, RetriesAfterATenthOfASecondDoublingToFiveSeconds)
{
    TempFolder folder;
    folder.writeFile("Config", "a file where the folder belongs");
    Messages told;
    auto clock = std::make_shared<CountingClock>();
    StateHistory history(folder.file("Config/history.db"), Counted(told, 100, clock));
    history.Record(Change(1000, "Run"));
    // The ninth failure comes after eight waits, so at least the eight entries compared below are
    // there.
    ASSERT_TRUE(WaitFor([&] { return history.FailedTries() >= 9; }));
    // A copy, because the writer goes on retrying and adding to the list until the history is
    // destroyed.
    const auto waits = clock->Waits();
    using std::chrono::milliseconds;
    // Each delay doubles the one before: 100, 200, 400 and on to 3200. The next would be 6400,
    // which is cut to 5000, and it stays there. Only the first eight are compared, since more may
    // have come meanwhile.
    EXPECT_EQ(std::vector(waits.begin(), waits.begin() + 8),
              (std::vector<milliseconds>{milliseconds(100), milliseconds(200), milliseconds(400), milliseconds(800), milliseconds(1600), milliseconds(3200), milliseconds(5000), milliseconds(5000)}));
}

// The schema of version 1, as the program wrote it before colours and runs.
constexpr const char* VersionOneSchema =
    "CREATE TABLE state_changes (machine TEXT NOT NULL, time_ms INTEGER NOT NULL, state TEXT NOT NULL,"
    " category TEXT NOT NULL, status_word INTEGER NOT NULL);"
    "CREATE INDEX state_changes_by_machine_time ON state_changes (machine, time_ms);"
    "PRAGMA user_version = 1;";

// Makes a version 1 file with one row. The extra SQL runs after that row is in, so a test can add
// what should get in the way of a migration.
void WriteVersionOne(const std::string& path, const std::string& extraSql = "")
{
    Connection connection(path);
    connection.Run(VersionOneSchema);
    connection.Run(("INSERT INTO state_changes VALUES ('Mill 1', " + std::to_string(Base + 1000) + ", 'Run', 'running', 1);" + extraSql).c_str());
}

std::string Columns(const std::string& path)
{
    // The connection lives to the end of the statement, and the text returned is a copy, so
    // nothing stays open on the file.
    return Connection(path).Text("SELECT group_concat(name, ' ') FROM pragma_table_info('state_changes')");
}

TEST(StateHistorySchema, AVersionOneFileIsMigratedKeepingItsRowsWithoutColour)
{
    TempFolder folder;
    const auto path = folder.file("history.db");
    WriteVersionOne(path);
    // Version 1 has no table of profiles. The reader has to answer with nothing instead of an
    // error, and it must not migrate the file just to read it.
    EXPECT_EQ(LastRecordedProfile(path, "Mill 1"), std::nullopt);
    EXPECT_EQ(LastRecordedMachine(path), "Mill 1");
    // Opening the file for writing is what migrates it; the recorded change then shows that the
    // new schema takes rows after the old one.
    WriteChanges(path, {Change(2000, "Idle")});

    EXPECT_EQ(Connection(path).Text("PRAGMA user_version"), "3");
    const auto changes = StateChangesAround(path, "Mill 1", Base, Base + 5000);
    // The migrated row has no colour to show and keeps that gap, while the row written now carries
    // one.
    EXPECT_EQ(changes, (std::vector<RecordedState>{{Base + 1000, "Run", StateCategory::Running, std::nullopt},
                                                   {Base + 2000, "Idle", StateCategory::Running, ChangeColour}}));
    // The span of 3000 falls into three parts: nothing known up to 1000, Run to 2000, and Idle to
    // the end.
    const auto segments = StateSegmentsWithin(changes, Base, Base + 3000, Base + 3000);
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].Colour, std::nullopt);   // "No record"
    EXPECT_EQ(segments[1].Colour, std::nullopt);
    EXPECT_EQ(segments[2].Colour, ChangeColour);
}

TEST(StateHistorySchema, AMigrationThatFailsLeavesTheFileAsItWas)
{
    TempFolder folder;
    const auto path = folder.file("history.db");
    // A table of the new version's name already there: its CREATE fails half way.
    WriteVersionOne(path, "CREATE TABLE runs (anything);");
    const auto before = Columns(path);
    {
        Messages told;
        // No change is recorded here: opening alone starts the migration and reports its failure.
        StateHistory history(path, Counted(told));
        ASSERT_TRUE(WaitFor([&] { return told.Count() >= 1; }));
        EXPECT_EQ(told.Containing("runs already exists"), 1) << told.All();
    }
    // The version, the columns and the row are all as before, so the steps done ahead of the
    // failing CREATE were taken back with it.
    EXPECT_EQ(Connection(path).Text("PRAGMA user_version"), "1");
    EXPECT_EQ(Columns(path), before);
    EXPECT_EQ(Connection(path).Text("SELECT count(*) FROM state_changes"), "1");
}

TEST(StateHistorySchema, ANewerFileIsReadButNeverWritten)
{
    TempFolder folder;
    const auto path = folder.file("history.db");
    WriteChanges(path, {Change(1000, "Run")});
    // Imitates a later schema by adding a column and raising the version to 4, one above what this
    // code writes.
    Connection(path).Run("ALTER TABLE states ADD COLUMN shift TEXT; PRAGMA user_version = 4;");
    Messages told;
    {
        StateHistory history(path, Counted(told));
        history.Record(Change(2000, "Idle"));
        // The refusal is retried like other failures, but the change stays in the queue and the
        // file is left alone.
        ASSERT_TRUE(WaitFor([&] { return history.FailedTries() >= 3; }));
        EXPECT_EQ(history.Pending(), 1u);
    }
    EXPECT_EQ(told.Containing("State history " + path + " was written by a newer version of the program (schema 4, this one knows 3); it is not written"), 1) << told.All();
    // At least three tries have met the newer schema by now, yet it is told once.
    EXPECT_EQ(told.OfKind(StateHistoryProblemKind::NewerSchema), 1);
    // Reading goes on despite the extra column, and shows the first change only, as the second was
    // not written.
    EXPECT_EQ(StateChangesAround(path, "Mill 1", Base, Base + 5000), (std::vector<RecordedState>{{Base + 1000, "Run", StateCategory::Running, ChangeColour}}));
    EXPECT_EQ(Connection(path).Text("SELECT count(*) FROM state_changes"), "1");
}

// The schema of version 2, as the program wrote it before names were stored once: two changes
// of Mill 1 at one instant, written in the order Idle, Alarm; a row migrated from version 1
// without colour; a run of Mill 1 that never closed, alive last at 4000.
constexpr const char* VersionTwoFile =
    "CREATE TABLE state_changes (machine TEXT NOT NULL, time_ms INTEGER NOT NULL, state TEXT NOT NULL,"
    " category TEXT NOT NULL, status_word INTEGER NOT NULL, colour INTEGER);"
    "CREATE INDEX state_changes_by_machine_time ON state_changes (machine, time_ms);"
    "CREATE TABLE runs (machine TEXT NOT NULL, started_ms INTEGER NOT NULL, alive_ms INTEGER NOT NULL, ended_ms INTEGER, clean INTEGER);"
    "CREATE INDEX runs_by_machine ON runs (machine, started_ms);"
    "CREATE TABLE profiles (machine TEXT NOT NULL, since_ms INTEGER NOT NULL, text TEXT NOT NULL);"
    "CREATE INDEX profiles_by_machine ON profiles (machine);"
    "PRAGMA user_version = 2;"
    "INSERT INTO state_changes VALUES ('Mill 1', 1900000001000, 'Run', 'running', 1, 3706428),"
    " ('Mill 1', 1900000003000, 'Idle', 'idle', 2, 16777215), ('Lathe 2', 1900000002000, 'Run', 'running', 1, 3706428),"
    " ('Mill 1', 1900000003000, 'Alarm', 'alarm', 4, 16711680), ('Mill 1', 1900000002000, 'Run', 'running', 1, NULL);"
    "INSERT INTO runs VALUES ('Lathe 2', 1900000000000, 1900000005000, 1900000005000, 1), ('Mill 1', 1900000000000, 1900000004000, NULL, NULL);"
    "INSERT INTO profiles VALUES ('Mill 1', 1900000000000, '[States]\nA'), ('Mill 1', 1900000000500, '[States]\nB');";

TEST(StateHistorySchema, AVersionTwoFileIsReadAsItStandsThenMigratedInPlace)
{
    TempFolder folder;
    const auto path = folder.file("history.db");
    Connection(path).Run(VersionTwoFile);
    // Ordered by time, not by insertion: the row without colour was inserted last but comes
    // second. At Base + 3000 the two changes keep the order in which they were written, Idle
    // before Alarm.
    const std::vector<RecordedState> written{{Base + 1000, "Run", StateCategory::Running, 0x388e3c},
                                             {Base + 2000, "Run", StateCategory::Running, std::nullopt},
                                             {Base + 3000, "Idle", StateCategory::Idle, 0xffffff},
                                             {Base + 3000, "Alarm", StateCategory::Alarm, 0xff0000}};
    // Called before and after the migration, to show that these readers give the same answers for
    // both schemas. The run of Lathe 2 ended at 5000, so a window from 4000 to 6000 touches it and
    // one from 6000 to 9000 does not.
    const auto expectReadable = [&] {
        EXPECT_EQ(MachinesInHistory(path), (std::vector<std::string>{"Lathe 2", "Mill 1"}));
        EXPECT_EQ(LastRecordedProfile(path, "Mill 1"), (RecordedProfile{"[States]\nB", Base + 500}));
        EXPECT_TRUE(RecordedWithin(path, "Lathe 2", Base + 4000, Base + 6000));
        EXPECT_FALSE(RecordedWithin(path, "Lathe 2", Base + 6000, Base + 9000));
    };
    expectReadable();
    EXPECT_EQ(StateChangesAround(path, "Mill 1", Base, Base + 10000), written);
    EXPECT_EQ(LastRecordedMachine(path), "Mill 1");

    {
        Messages told;
        StateHistory history(path, Counted(told));
        // Starting a run closes the one that Mill 1 left open, which adds a No record change at
        // 4000, its last sign of life. The 36 seconds up to the new start are thus not counted as
        // Alarm.
        history.BeginRun("Mill 1", Base + 40000);
        history.Stop();
        EXPECT_EQ(told.Count(), 0u) << told.All();
    }
    Connection migrated(path);
    EXPECT_EQ(migrated.Text("PRAGMA user_version"), "3");
    // Dropping the old tables leaves free pages in the file; a count of zero means they were given
    // back.
    EXPECT_EQ(migrated.Text("PRAGMA freelist_count"), "0") << "vacuumed";
    // Run with a colour and Run without one are two states, so with Idle and Alarm the file has
    // four.
    EXPECT_EQ(migrated.Text("SELECT count(*) FROM states"), "5") << "the four of the file and No record";
    // Neither tables renamed for the move nor the old index may remain afterwards.
    EXPECT_EQ(migrated.Text("SELECT count(*) FROM sqlite_schema WHERE name LIKE '%v2' OR name = 'state_changes_by_machine_time'"), "0");
    expectReadable();
    auto withNoRecord = written;
    withNoRecord.push_back({Base + 4000, NoRecordState, NoRecordCategory, NoRecordColour});
    EXPECT_EQ(StateChangesAround(path, "Mill 1", Base, Base + 10000), withNoRecord) << "the run that never closed, at its last mark";
    // The run of Lathe 2 had been closed, so no No record is added for it.
    EXPECT_EQ(StateChangesAround(path, "Lathe 2", Base, Base + 10000), (std::vector<RecordedState>{{Base + 2000, "Run", StateCategory::Running, 0x388e3c}}));
}

StateHistoryOptions Quiet()
{
    // No sink and no clock of its own, for tests that expect no failures; the bound of 1000 is far
    // above what they queue.
    return {400, 1000, {}, nullptr};
}

TEST(StateHistoryProduction, KeepsPartsAndEveryReasonGivenWithTheOneInForce)
{
    TempFolder folder;
    const auto path = folder.file("history.db");
    // These readers take a missing file as an empty record, whereas TimeInStates throws for one.
    EXPECT_EQ(PartsBetween(path, "Mill 1", Base, Base + Day), std::vector<RecordedPart>{}) << "no file yet";
    // A reason belongs to a machine and a moment. The third entry takes the place of the first,
    // and the fifth, with no reason in it, withdraws the second. The fourth has the same moment
    // but another machine and changes nothing for Mill 1.
    const std::vector<GivenReason> given{
        {"Mill 1", Base + 10000, "Tool change", false, "Anna", Base + 20000},
        {"Mill 1", Base + 50000, "Waiting for material", false, "Anna", Base + 55000},
        {"Mill 1", Base + 10000, "Setup", true, "Ben", Base + 60000},      // changed
        {"Lathe 2", Base + 10000, "Break", true, "Ben", Base + 61000},
        {"Mill 1", Base + 50000, std::nullopt, false, "Ben", Base + 70000},  // taken back
    };
    {
        StateHistory history(path, Quiet());
        history.RecordPart({"Mill 1", Base + 1000, std::nullopt});
        history.RecordPart({"Lathe 2", Base + 2000, 95000});
        history.RecordPart({"Mill 1", Base + 96000, 95000});
        history.RecordPart({"Mill 1", Base + 96000, 0});
        for (const auto& reason : given)
            history.GiveReason(reason);
    }
    // The start of the window belongs to it and the end does not: the part at 1000 is found, those
    // at 96000 are left out.
    EXPECT_EQ(PartsBetween(path, "Mill 1", Base + 1000, Base + 96000), (std::vector<RecordedPart>{{"Mill 1", Base + 1000, std::nullopt}}));
    // Two parts counted at the same instant are both kept, in the order they were recorded.
    EXPECT_EQ(PartsBetween(path, "Mill 1", Base, Base + Day),
              (std::vector<RecordedPart>{{"Mill 1", Base + 1000, std::nullopt}, {"Mill 1", Base + 96000, 95000}, {"Mill 1", Base + 96000, 0}}));
    EXPECT_EQ(GivenReasonsBetween(path, "Mill 1", Base, Base + Day), (std::vector<GivenReason>{given[2]}));
    // The window is compared with the moment the reason is for, 10000, and not with the time it
    // was given, 60000.
    EXPECT_EQ(GivenReasonsBetween(path, "Mill 1", Base + 20000, Base + Day), std::vector<GivenReason>{});
    // The full list keeps what was replaced or withdrawn, in the order given. Only given[3] is
    // missing, being for Lathe 2.
    EXPECT_EQ(ReasonChangesBetween(path, "Mill 1", Base, Base + Day), (std::vector<GivenReason>{given[0], given[1], given[2], given[4]}));
    EXPECT_EQ(ReasonChangesBetween(path, "Drill 3", Base, Base + Day), std::vector<GivenReason>{});
}

TEST(StateHistoryProduction, ScrapReplacedOrTakenBackLeavesTheEntriesInForce)
{
    TempFolder folder;
    const auto path = folder.file("history.db");
    // Each call uses a history that is destroyed on return, so its entries are in the file when
    // the test reads them.
    const auto add = [&](std::vector<ScrapEntry> entries) {
        StateHistory history(path, Quiet());
        for (auto& entry : entries)
            history.AddScrap(std::move(entry));
    };
    // New entries are handed over with an id of 0; the ids they are stored under are first seen
    // when they are read back.
    add({{0, "Mill 1", Base + 5000, 3, std::nullopt, "Anna", Base + 6000}, {0, "Mill 1", Base + 8000, 1, std::nullopt, "Anna", Base + 9000},
         {0, "Lathe 2", Base + 5000, 4, std::nullopt, "Ben", Base + 6000}});
    const auto first = ScrapBetween(path, "Mill 1", Base, Base + Day);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], (ScrapEntry{first[0].Id, "Mill 1", Base + 5000, 3, std::nullopt, "Anna", Base + 6000}));
    // A correction is a new entry that names the one it replaces. The count of 3 becomes 2, and a
    // count of 0 takes the other entry back, so it no longer appears.
    add({{0, "Mill 1", Base + 5000, 2, first[0].Id, "Ben", Base + 7000}, {0, "Mill 1", Base + 8000, 0, first[1].Id, "Ben", Base + 9500}});
    const auto now = ScrapBetween(path, "Mill 1", Base, Base + Day);
    ASSERT_EQ(now.size(), 1u);
    // The entry in force has an id of its own and still points to the one it replaced.
    EXPECT_EQ(now[0], (ScrapEntry{now[0].Id, "Mill 1", Base + 5000, 2, first[0].Id, "Ben", Base + 7000}));
    EXPECT_EQ(ScrapBetween(path, "Lathe 2", Base, Base + Day).size(), 1u);
}

TEST(StateHistoryProduction, RefusesAtTheCallWhatIsPastCorrectingOrBelowZero)
{
    TempFolder folder;
    StateHistory history(folder.file("history.db"), Quiet());
    // The last moment at which a correction for Base is accepted. The limit itself is allowed and
    // one millisecond more is refused, which the pairs of cases below show for reasons and scrap
    // alike.
    const auto late = Base + CorrectableForMs;
    struct Case {
        const char* Name;
        std::function<void()> Give;
        bool Refused;
    };
    const Case cases[] = {
        {"a reason 7 days on", [&] { history.GiveReason({"Mill 1", Base, "Setup", true, "Anna", late}); }, false},
        {"a reason a moment later", [&] { history.GiveReason({"Mill 1", Base, "Setup", true, "Anna", late + 1}); }, true},
        {"scrap 7 days on", [&] { history.AddScrap({0, "Mill 1", Base, 1, std::nullopt, "Anna", late}); }, false},
        {"scrap a moment later", [&] { history.AddScrap({0, "Mill 1", Base, 1, std::nullopt, "Anna", late + 1}); }, true},
        {"a scrap count below 0", [&] { history.AddScrap({0, "Mill 1", Base, -1, std::nullopt, "Anna", Base}); }, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Name);
        // The refusal is thrown at the caller, on its own thread, instead of being told later by
        // the writer.
        if (test.Refused)
            EXPECT_THROW(test.Give(), std::invalid_argument);
        else
            EXPECT_NO_THROW(test.Give());
    }
    history.Stop();
    // One reason and one scrap entry were accepted above; a refused one must not have reached the
    // queue. The window of one millisecond holds just Base itself.
    EXPECT_EQ(GivenReasonsBetween(history.Path(), "Mill 1", Base, Base + 1).size(), 1u);
    EXPECT_EQ(ScrapBetween(history.Path(), "Mill 1", Base, Base + 1).size(), 1u);
}

TEST(StateHistoryProduction, TheHistorySinkRecordsEachPartForTheRecordingsMachine)
{
    TempFolder folder;
    const auto path = folder.file("history.db");
    {
        StateHistory history(path, Quiet());
        // The sink gets a function that yields the history and calls it when it needs one, so the
        // history must still exist whenever something is passed to the sink.
        HistorySink sink([&]() -> StateHistory& { return history; });
        // A counted part does not name its machine. The sink takes it from Began(), which
        // therefore has to come first.
        sink.Began("Lathe 3", Base);
        sink.PartCounted({Base + 1000, std::nullopt});
        sink.PartCounted({Base + 96000, 95000});
    }
    EXPECT_EQ(PartsBetween(path, "Lathe 3", Base, Base + Day), (std::vector<RecordedPart>{{"Lathe 3", Base + 1000, std::nullopt}, {"Lathe 3", Base + 96000, 95000}}));
}

// The states of Mill 1 as offsets after Base.
std::vector<std::pair<std::int64_t, std::string>> StatesAfterBase(const std::string& path)
{
    std::vector<std::pair<std::int64_t, std::string>> states;
    // A day on either side of Base covers every change these tests record for Mill 1.
    for (const auto& change : StateChangesAround(path, "Mill 1", Base - Day, Base + Day))
        states.emplace_back(change.FromMs - Base, change.State);
    return states;
}

TEST(StateHistoryRuns, ARunThatDidNotCloseEndsInNoRecordAtItsLastSignOfLife)
{
    using States = std::vector<std::pair<std::int64_t, std::string>>;
    struct Case {
        const char* Name;
        std::function<void(StateHistory&)> FirstRun;   // ended by a crash unless it ends itself
        States Expected;
    };
    const auto alive = [](StateHistory& history, std::initializer_list<std::int64_t> times) {
        for (const auto time : times)
            history.MarkAlive("Mill 1", Base + time);
    };
    const Case cases[] = {
        {"killed after its marks: at the last one written, at most 10 s before",
         [&](StateHistory& history) {
             history.BeginRun("Mill 1", Base);
             history.Record(Change(1000, "Run"));
             // A mark is written only when 10 s have passed since the last one written. From the
             // start at 0, 5000 is too early and 12000 is written; 15000 and 21900 follow it by
             // 3000 and 9900 and are skipped. After a crash the run therefore ends at 12000.
             alive(history, {5000, 12000, 15000, 21900});
         },
         {{1000, "Run"}, {12000, NoRecordState}}},
        {"killed after a change later than its marks",
         [&](StateHistory& history) {
             history.BeginRun("Mill 1", Base);
             alive(history, {10000});
             // The change at 14000 is later than the written mark at 10000 and proves that the
             // program was still alive then. No record is placed at 14000, after Idle, and not at
             // the mark, where it would come before a state that was recorded.
             history.Record(Change(14000, "Idle"));
         },
         {{14000, "Idle"}, {14000, NoRecordState}}},
        {"killed before any mark", [](StateHistory& history) { history.BeginRun("Mill 1", Base); }, {{0, NoRecordState}}},
        {"closed cleanly",
         [&](StateHistory& history) {
             history.BeginRun("Mill 1", Base);
             history.Record(Change(1000, "Run"));
             alive(history, {12000});
             // A run that was ended needs no No record, so its last state is left standing as the
             // newest entry.
             history.EndRun("Mill 1", Base + 16000);
         },
         {{1000, "Run"}}},
        {"marks of a run never begun", [&](StateHistory& history) { history.Record(Change(1000, "Run")); alive(history, {20000}); }, {{1000, "Run"}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Name);
        TempFolder folder;
        const auto path = folder.file("history.db");
        Messages told;
        {
            StateHistory first(path, {400, 1000, told.Sink(), nullptr});
            // Leaving the block destroys the history without ending the run, which leaves the file
            // as a crash would: the run is open and only its marks tell how far it got.
            test.FirstRun(first);
        }
        StateHistory next(path, {400, 1000, told.Sink(), nullptr});
        // The next start of the same machine is what settles the open run, so the expected No
        // record appears only now.
        next.BeginRun("Mill 1", Base + 40000);
        next.Stop();
        EXPECT_EQ(StatesAfterBase(path), test.Expected);
        // The one open run is the new one; any earlier run has been closed.
        EXPECT_EQ(Connection(path).Text("SELECT count(*) FROM runs WHERE ended_ms IS NULL"), "1");
        EXPECT_EQ(told.Count(), 0u) << told.All();
    }
}

TEST(StateHistoryProfiles, KeepsEachMachinesTextWhenItChangesAndTheNewestMachine)
{
    TempFolder folder;
    const auto path = folder.file("history.db");
    EXPECT_EQ(LastRecordedProfile(path, "Mill 1"), std::nullopt);
    EXPECT_EQ(LastRecordedMachine(path), std::nullopt);
    // Destroys the history after the work, so that everything queued is written before the next
    // read.
    const auto write = [&](const std::function<void(StateHistory&)>& work) {
        StateHistory history(path, {400, 1000, {}, nullptr});
        work(history);
    };
    write([](StateHistory& history) {
        history.RecordProfile("Mill 1", "[States]\nA", Base + 1);
        history.RecordProfile("Mill 1", "[States]\nA", Base + 2);
        history.RecordProfile("Lathe 2", "[States]\nL", Base + 3);
        history.RecordProfile("Mill 1", "[States]\nB", Base + 4);
    });
    EXPECT_EQ(LastRecordedProfile(path, "Mill 1"), (RecordedProfile{"[States]\nB", Base + 4}));
    EXPECT_EQ(LastRecordedProfile(path, "Lathe 2"), (RecordedProfile{"[States]\nL", Base + 3}));
    EXPECT_EQ(LastRecordedProfile(path, "Drill 3"), std::nullopt);
    // Three texts were recorded for Mill 1, but the second equals the first and adds no row; A and
    // B remain.
    EXPECT_EQ(Connection(path).Text("SELECT count(*) FROM profiles JOIN machines m ON m.id = machine WHERE m.name = 'Mill 1'"), "2");
    // A stored profile alone does not make a machine the last recorded one; it takes a change or a
    // run.
    EXPECT_EQ(LastRecordedMachine(path), std::nullopt);

    write([](StateHistory& history) { history.Record(Change(1000, "Run", "Lathe 2")); });
    EXPECT_EQ(LastRecordedMachine(path), "Lathe 2");
    write([](StateHistory& history) {
        history.BeginRun("Mill 1", Base + 2000);
        history.Record(Change(3000, "Run", "Lathe 2"));
    });
    // The run of Mill 1 began at 2000 and Lathe 2 changed state at 3000, yet Mill 1 is the answer:
    // the latest run to begin outweighs a later change.
    EXPECT_EQ(LastRecordedMachine(path), "Mill 1");
}

// Runs work in a child process that the alarm ends if it hangs; whether it hung or failed.
void ExpectInAChildWithoutHanging(const std::function<bool()>& work)
{
    // Opening a pipe can block for ever, and a blocked thread cannot be ended from outside. A
    // child process can: the alarm's signal kills it after 20 seconds, and the runner goes on.
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(20);
        bool passed = false;
        try {
            // The work answers with a bool, because an expectation that fails in the child would
            // not be counted by the parent; the exit status is all that comes back.
            passed = work();
        } catch (...) {
        }
        ::_exit(passed ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_FALSE(WIFSIGNALED(status)) << "hung, ended by signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Whether each read function refuses the history with an error that names it.
bool EveryReadRefuses(const std::string& path)
{
    const std::function<void()> reads[] = {
        [&] { StateChangesAround(path, "Mill 1", 0, 1); },
        [&] { TimeInStates(path, "Mill 1", {{0, 1}}, 1); },
        [&] { MachinesInHistory(path); },
        [&] { LastRecordedProfile(path, "Mill 1"); },
        [&] { LastRecordedMachine(path); },
    };
    for (const auto& read : reads) {
        try {
            // A read that returns without throwing has accepted the pipe, and that alone decides
            // the answer.
            read();
            return false;
        } catch (const std::runtime_error& error) {
            // The text must hold both the path and the words "named pipe"; an error of some other
            // cause does not count as the refusal wanted here.
            if (std::string(error.what()).find(path) == std::string::npos || std::string(error.what()).find("named pipe") == std::string::npos)
                return false;
        }
    }
    return true;
}

TEST(StateHistoryFaults, APipeInPlaceOfTheFileIsRefusedBeforeAnyOpen)
{
    for (const char* suffix : {"", "-wal"}) {
        SCOPED_TRACE(std::string("a pipe as history.db") + suffix);
        TempFolder folder;
        const auto path = folder.file("history.db");
        // For the pipe in place of the -wal file a sound database has to exist first, so that the
        // pipe is the only thing wrong.
        if (*suffix)
            WriteChanges(path, {Change(1000, "Run")});
        ASSERT_EQ(::mkfifo((path + suffix).c_str(), 0644), 0);
        ExpectInAChildWithoutHanging([&] {
            Messages told;
            // Made inside the child, since fork copies only the calling thread and a writer
            // started before it would be missing there.
            StateHistory history(path, Counted(told));
            history.Record(Change(2000, "Idle"));
            // Evaluated before Stop(), while the retries are still running, so it shows one report
            // for at least three refusals.
            const bool toldOnce = WaitFor([&] { return history.FailedTries() >= 3; }) && told.OfKind(StateHistoryProblemKind::NotAFile) == 1 &&
                                  told.Containing(path + suffix + " is a named pipe") == 1;
            history.Stop();
            return toldOnce && EveryReadRefuses(path);
        });
    }
}

TEST(StateHistoryFaults, AFileDeletedWhileOpenIsStartedAnewInAFolderMadeAgain)
{
    TempFolder folder;
    const auto path = folder.file("Config/history.db");
    Messages told;
    StateHistory history(path, Counted(told));
    history.Record(Change(1000, "Run"));
    // The first change must be on disk before the folder goes, so that the history is known to
    // have the file open.
    ASSERT_TRUE(WaitFor([&] { return history.Written() == 1; }));
    // The system lets an open file be deleted. Writes to it would still succeed but end up in a
    // file without a name, so the history has to notice the loss itself.
    std::filesystem::remove_all(folder.file("Config"));
    history.Record(Change(2000, "Idle"));
    history.Record(Change(3000, "Alarm"));
    // Counts over both files: the change that vanished with the first one is still included in the
    // 3.
    ASSERT_TRUE(WaitFor([&] { return history.Written() == 3; }));
    history.Stop();
    EXPECT_EQ(StatesAfterBase(path), (std::vector<std::pair<std::int64_t, std::string>>{{2000, "Idle"}, {3000, "Alarm"}}));
    EXPECT_EQ(told.OfKind(StateHistoryProblemKind::Replaced), 1) << told.All();
    EXPECT_EQ(told.Count(), 1u) << told.All();
}

// Adds a page to the file that no table holds: SQLite appends past it, quick_check finds it.
void AddAnUnusedPage(TempFolder& folder, const std::string& name)
{
    auto bytes = folder.readFile(name);
    // Goes through unsigned char, since a plain char may be signed and a byte such as 0xff would
    // turn into a large number when widened.
    const auto byteAt = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])); };
    // The SQLite header stores its numbers with the high byte first, the page size in the two
    // bytes from 16. Bytes 0x10 and 0x00, for example, give 4096.
    const std::size_t pageSize = byteAt(16) << 8 | byteAt(17);
    // The four bytes from 28 hold the number of pages. It is raised by one to agree with the page
    // appended below; otherwise the file would merely be longer than it claims.
    const std::uint32_t pages = (byteAt(28) << 24 | byteAt(29) << 16 | byteAt(30) << 8 | byteAt(31)) + 1;
    for (int at = 0; at < 4; ++at)
        bytes[28 + static_cast<std::size_t>(at)] = static_cast<char>(pages >> (24 - 8 * at));
    bytes.append(pageSize, '\0');
    folder.writeFile(name, bytes);
}

TEST(StateHistoryFaults, ADamagedFileIsToldCorruptAndMovedAsideOnRequest)
{
    TempFolder folder;
    const auto path = folder.file("history.db");
    WriteChanges(path, {Change(1000, "Run")});
    AddAnUnusedPage(folder, "history.db");
    // Writes past the unused page with a plain connection, which does not notice it. The two rows
    // give the file content that must still be readable after it has been moved.
    Connection(path).Run(("INSERT INTO states (name, category) VALUES ('Idle', 'idle');"
                          "INSERT INTO state_changes (machine, time_ms, sequence, state, status_word) SELECT 1, " + std::to_string(Base + 500) + ", 0, max(id), 0 FROM states").c_str());

    Messages told;
    StateHistory history(path, Counted(told));
    history.Record(Change(2000, "Idle"));
    ASSERT_TRUE(WaitFor([&] { return history.FailedTries() >= 1; }));
    EXPECT_EQ(told.OfKind(StateHistoryProblemKind::Corrupt), 1) << told.All();
    EXPECT_TRUE(history.Corrupt());
    // Moving the file happens on request only; until then the history reports the damage and keeps
    // the change waiting.
    history.MoveAsideAndStartAnew();
    ASSERT_TRUE(WaitFor([&] { return history.Written() == 1; })) << told.All();
    history.Stop();
    EXPECT_FALSE(history.Corrupt());
    EXPECT_EQ(told.OfKind(StateHistoryProblemKind::MovedAside), 1) << told.All();
    // The damage and the move are told, and nothing else: going on with a new file is not told as
    // a recovery as well.
    EXPECT_EQ(told.Count(), 2u) << told.All();
    EXPECT_EQ(StatesAfterBase(path), (std::vector<std::pair<std::int64_t, std::string>>{{2000, "Idle"}}));
    // The new name contains the current date, so the file is looked for by the start of its name.
    // The extension must be exactly .db, which leaves out any -wal or -shm file beside it.
    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        if (entry.path().filename().string().starts_with("history-corrupt-") && entry.path().extension() == ".db")
            aside.push_back(entry.path().string());
    ASSERT_EQ(aside.size(), 1u);
    // The file set aside is still a database the reader can open, with the row added by hand and
    // the one written before.
    EXPECT_EQ(StatesAfterBase(aside[0]), (std::vector<std::pair<std::int64_t, std::string>>{{500, "Idle"}, {1000, "Run"}}));
}

TEST(MoveCorruptHistoryAside, NamesTheDateAndCountsOnPastTakenNamesKeepingEveryFile)
{
    TempFolder folder;
    const auto path = folder.file("StateHistory.db");
    // Noon UTC falls on the same calendar date in zones from 12 hours behind to just under 12
    // hours ahead.
    const auto now = std::chrono::sys_days(std::chrono::year(2026) / 12 / 19) + std::chrono::hours(12);
    const char* const expected[] = {"StateHistory-corrupt-2026-12-19.db", "StateHistory-corrupt-2026-12-19-2.db", "StateHistory-corrupt-2026-12-19-3.db"};
    for (const char* name : expected) {
        // Each file contains the name it is expected to end up with, so reading it back proves
        // that no earlier one was overwritten.
        folder.writeFile("StateHistory.db", name);
        folder.writeFile("StateHistory.db-wal", std::string(name) + " wal");
        EXPECT_EQ(MoveCorruptHistoryAside(path, now), folder.file(name));
        EXPECT_EQ(folder.readFile(name), name);
        // SQLite looks for the log under the full name of the database with -wal added, so the log
        // has to be renamed along with it to stay usable.
        EXPECT_EQ(folder.readFile(std::string(name) + "-wal"), std::string(name) + " wal");
        EXPECT_FALSE(folder.exists("StateHistory.db") || folder.exists("StateHistory.db-wal"));
    }
    // The last pass of the loop moved the file away, so there is nothing left to move, and that is
    // an error.
    EXPECT_THROW(MoveCorruptHistoryAside(path, now), std::runtime_error);
}

} // namespace
