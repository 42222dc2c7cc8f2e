#include "StateHistory.h"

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
    std::function<void(const std::string&)> Sink()
    {
        return [this](const std::string& message) {
            std::lock_guard lock(mutex_);
            messages_.push_back(message);
        };
    }
    int Containing(const std::string& words) const
    {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count_if(messages_.begin(), messages_.end(), [&](const std::string& message) { return message.find(words) != std::string::npos; }));
    }
    std::string All() const
    {
        std::lock_guard lock(mutex_);
        std::string all;
        for (const auto& message : messages_)
            all += message + "\n";
        return all;
    }
    std::size_t Count() const
    {
        std::lock_guard lock(mutex_);
        return messages_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
};

// A change timeMs after Base.
StateChange Change(std::int64_t timeMs, std::string state, std::string machine = "Mill 1")
{
    StateCategory category = state == "Alarm" ? StateCategory::Alarm : StateCategory::Running;
    return {std::move(machine), Base + timeMs, std::move(state), std::move(category), 0x80000001u};
}

void WriteChanges(const std::string& path, const std::vector<StateChange>& changes, int keepDays = 400)
{
    Messages messages;
    StateHistory history(path, {keepDays, 1000, messages.Sink()});
    for (const auto& change : changes)
        history.Record(change);
    history.Stop();
    ASSERT_EQ(history.Written(), changes.size());
    ASSERT_EQ(messages.Count(), 0u);
}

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

std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A raw connection of its own, as another program would hold one.
class Connection {
public:
    explicit Connection(const std::string& path) { sqlite3_open(path.c_str(), &database_); }
    ~Connection() { sqlite3_close(database_); }
    void Run(const char* sql) { ASSERT_EQ(sqlite3_exec(database_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(database_); }
    std::string Text(const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(database_, sql, -1, &statement, nullptr);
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
    EXPECT_EQ(connection.Text("PRAGMA user_version"), "1");
    EXPECT_EQ(connection.Text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(connection.Text("SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name = 'state_changes_by_machine_time'"), "1");
    EXPECT_EQ(connection.Text("SELECT machine || '|' || time_ms || '|' || state || '|' || category || '|' || status_word FROM state_changes WHERE state = 'Alarm'"),
              "Mill 1|" + std::to_string(Base + 4000) + "|Alarm|alarm|2147483649");
    const auto periods = TimesAfterBase(path, "Mill 1", {{0, 10000}}, 10000);
    EXPECT_EQ(TimesOf(periods.at(0)), (Times{{NoRecordState, 1000}, {"Run", 6000}, {"Alarm", 3000}}));
    EXPECT_EQ(periods.at(0).States.at(2).Category, StateCategory::Alarm);
    EXPECT_EQ(periods.at(0).States.at(0).Category, NoRecordCategory);
}

TEST(TimeInStates, AddsUpToEachPeriodsLength)
{
    struct Case {
        const char* Name;
        std::vector<StateChange> Changes;
        Period Span;
        std::int64_t NowMs;
        Times Expected;
    };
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
        const auto periods = TimesAfterBase(folder.file("history.db"), "Mill 1", {{-5000, 0}, test.Span}, test.NowMs);
        ASSERT_EQ(periods.size(), 2u);
        EXPECT_EQ(TimesOf(periods[1]), test.Expected);
        std::int64_t sum = 0;
        for (const auto& state : periods[1].States)
            sum += state.Milliseconds;
        EXPECT_EQ(sum, test.Span.second - test.Span.first);
    }
}

TEST(TimeInStates, NamesTheDatabaseItCannotRead)
{
    TempFolder folder;
    try {
        TimeInStates(folder.file("missing.db"), "Mill 1", {{0, 1000}}, 1000);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(folder.file("missing.db")), std::string::npos) << error.what();
    }
}

// The reader as a user who may not write the database's folder: root tries as nobody.
void ExpectReadableWithoutWriting(const TempFolder& folder, const std::string& path)
{
    ASSERT_EQ(::chmod(folder.path().c_str(), 0555), 0);
    const auto read = [&] { return MachinesInHistory(path) == std::vector<std::string>{"Mill 1"}; };
    if (::geteuid() == 0) {
        const pid_t child = ::fork();
        if (child == 0) {
            // Nothing may leave the child but its status: not even an exception into the test runner.
            bool readAsNobody = false;
            try {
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
    ASSERT_FALSE(folder.exists("history.db-shm"));
    ExpectReadableWithoutWriting(folder, path);
    Connection writer(path);
    writer.Run("INSERT INTO state_changes VALUES ('Mill 1', 0, 'Idle', 'idle', 0)");
    ASSERT_TRUE(folder.exists("history.db-shm"));
    ExpectReadableWithoutWriting(folder, path);
}

// With the history's database failing in one way: the failure is told once through the retries,
// the changes wait in memory, and all are written once mend() has taken the cause away.
void ExpectToldOnceThenWritten(StateHistory& history, const Messages& told, const char* words, const std::function<void()>& mend, const std::string& state = "Run")
{
    history.Record(Change(1000, state));
    ASSERT_TRUE(WaitFor([&] { return history.FailedTries() >= 3; }));
    history.Record(Change(2000, "Idle"));
    EXPECT_EQ(told.Containing(words), 1);
    EXPECT_EQ(history.Written(), 0u);
    EXPECT_EQ(history.Pending(), 2u);
    mend();
    ASSERT_TRUE(WaitFor([&] { return history.Written() == 2; })) << told.All();
    EXPECT_EQ(told.Containing("recovered"), 1);
    EXPECT_EQ(told.Count(), 2u);
}

TEST(StateHistoryFailure, EachKindIsToldOnceAndRecovers)
{
    struct Case {
        const char* Name;
        const char* Words;
        bool NeedsFileModes;   // root writes through file modes
        std::function<std::string(TempFolder&)> Break;
        std::function<void(TempFolder&)> Mend;
    };
    const auto removeDatabase = [](TempFolder& place) {
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(place.file(std::string("history.db") + suffix));
    };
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
        TempFolder place;
        Messages told;
        StateHistory history(test.Break(place), {400, 100, told.Sink()});
        ExpectToldOnceThenWritten(history, told, test.Words, [&] { test.Mend(place); });
    }
}

TEST(StateHistoryFailure, LockedByAnotherWriterUntilItCommits)
{
    TempFolder folder;
    const auto path = folder.file("history.db");
    WriteChanges(path, {});
    Connection other(path);
    other.Run("BEGIN IMMEDIATE");
    Messages told;
    StateHistory history(path, {400, 100, told.Sink()});
    ExpectToldOnceThenWritten(history, told, "locked", [&] { other.Run("COMMIT"); });
}

TEST(StateHistoryFailure, FullUntilRoomIsMade)
{
    TempFolder folder;
    const auto path = folder.file("history.db");
    WriteChanges(path, {});
    Messages told;
    StateHistory history(path, {400, 100, told.Sink()});
    // The empty schema's own pages: a change that needs pages of its own does not fit.
    history.LimitPagesForTest(3);
    ExpectToldOnceThenWritten(history, told, "full", [&] { history.LimitPagesForTest(0); }, std::string(20000, 'F'));
}

TEST(StateHistoryQueue, KeepsTheNewestUpToItsBoundAndTellsWhatStopLeaves)
{
    TempFolder folder;
    folder.writeFile("Config", "a file where the folder belongs");
    Messages told;
    {
        StateHistory history(folder.file("Config/history.db"), {400, 3, told.Sink()});
        for (int change = 1; change <= 5; ++change)
            history.Record(Change(change * 1000, "Run"));
        ASSERT_TRUE(WaitFor([&] { return history.FailedTries() >= 1; }));
        EXPECT_EQ(history.Dropped(), 2u);
        EXPECT_EQ(history.Pending(), 3u);
        history.Stop();
        EXPECT_EQ(history.Written(), 0u);
    }
    EXPECT_EQ(told.Containing("3 state changes could not be written"), 1);
}

TEST(StateHistoryQueue, WritesTheNewestAfterDroppingTheOldest)
{
    TempFolder folder;
    folder.writeFile("Config", "a file where the folder belongs");
    const auto path = folder.file("Config/history.db");
    Messages told;
    StateHistory history(path, {400, 3, told.Sink()});
    const char* states[] = {"A", "B", "C", "D", "E"};
    for (int change = 0; change < 5; ++change)
        history.Record(Change((change + 1) * 1000, states[change]));
    ASSERT_TRUE(WaitFor([&] { return history.FailedTries() >= 1; }));
    std::filesystem::remove(folder.file("Config"));
    folder.makeFolder("Config");
    ASSERT_TRUE(WaitFor([&] { return history.Written() == 3; }));
    history.Stop();
    EXPECT_EQ(TimesOf(TimesAfterBase(path, "Mill 1", {{0, 6000}}, 6000).at(0)),
              (Times{{NoRecordState, 3000}, {"C", 1000}, {"D", 1000}, {"E", 1000}}));
}

TEST(StateHistory, PrunesChangesOlderThanItsKeepDays)
{
    TempFolder folder;
    const auto path = folder.file("history.db");
    const auto now = NowMs() - Base;
    WriteChanges(path, {Change(now - 10 * Day, "Old"), Change(now - 9 * Day, "Idle", "Lathe 2"), Change(now - Day, "Recent")});
    WriteChanges(path, {Change(now, "Run")}, 5);
    const auto mill = TimesAfterBase(path, "Mill 1", {{now - 10 * Day, now - 9 * Day}, {now - Day, now}}, now);
    EXPECT_EQ(TimesOf(mill.at(0)), (Times{{NoRecordState, Day}}));
    EXPECT_EQ(TimesOf(mill.at(1)), (Times{{"Recent", Day}}));
    EXPECT_EQ(TimesOf(TimesAfterBase(path, "Lathe 2", {{now - 9 * Day, now}}, now).at(0)), (Times{{NoRecordState, 9 * Day}}));
}

} // namespace
