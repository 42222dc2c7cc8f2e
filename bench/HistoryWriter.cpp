// The writer that bench/history-kill.sh kills: "write" records state changes without end and
// prints, after each batch lands, how many are in the database; "check" prints the database's
// integrity check and its row count; "run" begins a run of one machine, changes its state every
// 25 s and marks it alive every 0.1 s as a poll would, printing once its first change is in;
// "restart" begins and ends a run of that machine, as the next start would, and prints the time
// of its newest "No record" row (UTC ms).
//   HistoryWriter DATABASE write|check|run|restart

#include "StateHistory.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

constexpr const char* RunMachine = "Mill 1";

std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

StateHistoryOptions Options()
{
    return {400, 100000, [](const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); }};
}

int Write(const std::string& path)
{
    StateHistory history(path, Options());
    const auto start = NowMs();
    std::uint64_t reported = 0;
    for (std::int64_t change = 0;; ++change) {
        history.Record({"Machine " + std::to_string(change % 7), start + change, change % 3 ? "Running" : "Idle",
                        change % 3 ? StateCategory::Running : StateCategory::Idle, static_cast<std::uint32_t>(change)});
        if (change % 100 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (history.Written() != reported) {
                reported = history.Written();
                std::printf("%llu\n", static_cast<unsigned long long>(reported));
                std::fflush(stdout);
            }
        }
    }
}

// One value of a statement of one row, as text.
std::string Single(sqlite3* database, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    // Appended piece by piece: GCC 12 at -O3 takes "(" + a temporary string for an overlapping
    // copy (-Wrestrict).
    std::string value = "(";
    value.append(sqlite3_errmsg(database)).append(")");
    if (sqlite3_prepare_v2(database, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
        value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return value;
}

int Run(const std::string& path)
{
    StateHistory history(path, Options());
    history.BeginRun(RunMachine, NowMs());
    bool told = false;
    for (int tick = 0;; ++tick) {
        if (tick % 250 == 0)
            history.Record({RunMachine, NowMs(), tick % 2 ? "Running" : "Idle", tick % 2 ? StateCategory::Running : StateCategory::Idle, 0, 0x388e3c});
        history.MarkAlive(RunMachine, NowMs());
        if (!told && history.Written() > 0) {
            told = true;
            std::printf("recording\n");
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

int Restart(const std::string& path)
{
    {
        StateHistory history(path, Options());
        const auto now = NowMs();
        history.BeginRun(RunMachine, now);
        history.EndRun(RunMachine, now);
    }
    const auto changes = StateChangesAround(path, RunMachine, 0, NowMs() + 1);
    const auto noRecord = std::find_if(changes.rbegin(), changes.rend(), [](const RecordedState& change) { return change.State == NoRecordState; });
    if (noRecord == changes.rend())
        return 1;
    std::printf("%lld\n", static_cast<long long>(noRecord->FromMs));
    return 0;
}

int Check(const std::string& path)
{
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::printf("cannot open: %s\n", sqlite3_errmsg(database));
        sqlite3_close(database);
        return 1;
    }
    const auto integrity = Single(database, "PRAGMA integrity_check");
    const auto rows = Single(database, "SELECT count(*) FROM state_changes");
    std::printf("%s %s\n", integrity.c_str(), rows.c_str());
    sqlite3_close(database);
    return integrity == "ok" ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc == 3 ? argv[2] : "";
    if (mode == "write")
        return Write(argv[1]);
    if (mode == "check")
        return Check(argv[1]);
    if (mode == "run")
        return Run(argv[1]);
    if (mode == "restart")
        return Restart(argv[1]);
    std::fprintf(stderr, "usage: HistoryWriter DATABASE write|check|run|restart\n");
    return 2;
}
