// The state history: what Record() and MarkAlive() cost the poll thread, and the report of one machine by shift
// from a generated database: the history's own query over 31 days (93 periods), every machine
// over one day, the parts and reasons of one machine over 31 days, and the whole of
// cnc-timer-report's work (periods, query, CSV) over 31 days and, ten times past the goal, 310.
// The database holds 3 machines x 400 days x 500 changes a day by default, with a part each 95 s
// of running and a reason for each stop longer than 2 minutes; HISTORY_BENCH_FULL=1
// makes it 100 machines x 365 days x 500 (18 million rows, a few minutes to build), and
// HISTORY_BENCH_MACHINES=N with it N machines instead of 100. It is kept at HISTORY_BENCH_DB
// (default /tmp/cnc-timer-history-bench.db) and reused by later runs of the same size. "db_MB" is
// its size on disk with its WAL.

#include "StateHistory.h"
#include "TimeReport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace {

constexpr std::int64_t Day = 86400000;
constexpr std::int64_t Hour = 3600000;
constexpr int ChangesPerDay = 500;
constexpr std::int64_t CycleMs = 95000;
constexpr std::int64_t ReasonAfterMs = 120000;
constexpr std::array<const char*, 4> Reasons = {"Waiting for material", "Tool change", "Setup", "Break"};

struct StateName {
    const char* State;
    StateCategory Category;
};
constexpr std::array<StateName, 4> States = {{{"Running", StateCategory::Running}, {"Idle", StateCategory::Idle}, {"Alarm", StateCategory::Alarm}, {"Setup", StateCategory::Setup}}};

struct Fleet {
    int Machines;
    int Days;
};

Fleet BenchFleet()
{
    const char* full = std::getenv("HISTORY_BENCH_FULL");
    if (!full || std::string(full) != "1")
        return {3, 400};
    const char* machines = std::getenv("HISTORY_BENCH_MACHINES");
    return {machines ? std::max(1, std::atoi(machines)) : 100, 365};
}

std::string BenchDatabase()
{
    const char* path = std::getenv("HISTORY_BENCH_DB");
    return path ? path : "/tmp/cnc-timer-history-bench.db";
}

std::uint64_t Rows(Fleet fleet)
{
    return static_cast<std::uint64_t>(fleet.Machines) * fleet.Days * ChangesPerDay;
}

std::string MachineName(int machine)
{
    return "Machine " + std::to_string(machine);
}

std::int64_t TodayStartMs()
{
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return now - now % Day;
}

double SizeOnDiskMB(const std::string& path)
{
    std::uintmax_t bytes = 0;
    for (const char* suffix : {"", "-wal"}) {
        std::error_code error;
        const auto size = std::filesystem::file_size(path + suffix, error);
        bytes += error ? 0 : size;
    }
    return static_cast<double>(bytes) / 1e6;
}

std::string ReadText(const std::string& path)
{
    std::ifstream file(path);
    std::string text;
    std::getline(file, text);
    return text;
}

// What the machine does between its changes: a part each CycleMs of running, a reason for
// each stop longer than ReasonAfterMs when it ends.
struct MachineDay {
    bool Running = false;
    std::int64_t Since = 0;
    std::int64_t RunningTowardsPart = 0;
    std::optional<std::int64_t> StopStart;
};

struct BuiltRows {
    std::uint64_t Changes = 0;
    std::uint64_t Parts = 0;
    std::uint64_t Reasons = 0;
};

void Advance(StateHistory& history, const std::string& machine, MachineDay& day, std::int64_t time, bool running, unsigned seed, BuiltRows& rows)
{
    if (day.Running) {
        day.RunningTowardsPart += time - day.Since;
        for (; day.RunningTowardsPart >= CycleMs; day.RunningTowardsPart -= CycleMs, ++rows.Parts)
            history.RecordPart({machine, time - day.RunningTowardsPart + CycleMs, CycleMs});
    }
    if (!running && day.Running)
        day.StopStart = time;
    if (running && day.StopStart) {
        if (time - *day.StopStart > ReasonAfterMs) {
            const auto reason = (seed >> 4) % Reasons.size();
            history.GiveReason({machine, *day.StopStart, Reasons[reason], reason >= 2, "operator", time});
            ++rows.Reasons;
        }
        day.StopStart.reset();
    }
    day.Running = running;
    day.Since = time;
}

// Every machine's changes, parts and reasons, day by day up to today, written through the history itself.
BuiltRows BuildDatabase(const std::string& path, Fleet fleet)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(path + suffix);
    StateHistory history(path, {fleet.Days + 1, 200000, {}});
    const std::int64_t firstDay = TodayStartMs() - static_cast<std::int64_t>(fleet.Days) * Day;
    std::vector<MachineDay> machines(static_cast<std::size_t>(fleet.Machines));
    BuiltRows rows;
    unsigned seed = 12345;
    for (int day = 0; day < fleet.Days; ++day) {
        for (int machine = 0; machine < fleet.Machines; ++machine) {
            for (int change = 0; change < ChangesPerDay; ++change) {
                seed = seed * 1103515245u + 12345u;
                const auto& state = States[(seed >> 16) % States.size()];
                const std::int64_t time = firstDay + day * Day + change * (Day / ChangesPerDay) + (seed >> 8) % (Day / ChangesPerDay);
                Advance(history, MachineName(machine), machines[static_cast<std::size_t>(machine)], time, state.Category == StateCategory::Running, seed, rows);
                history.Record({MachineName(machine), time, state.State, state.Category, seed});
            }
            while (history.Pending() > 100000)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Stop() writes for a short while only: the queue is emptied first.
    while (history.Pending() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    history.Stop();
    rows.Changes = history.Written();
    return rows;
}

// A history of the poll thread's benches in the temporary folder, removed when it goes.
struct ScratchHistory {
    const std::string Path = (std::filesystem::temp_directory_path() / "cnc-timer-record-bench.db").string();
    StateHistory History{Path, {400, 1000000, {}}};
    ~ScratchHistory()
    {
        History.Stop();
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(Path + suffix);
    }
};

void RecordOnPollThread(benchmark::State& state)
{
    ScratchHistory scratch;
    std::int64_t time = TodayStartMs();
    for (auto _ : state)
        scratch.History.Record({"Machine 1", ++time, "Running", StateCategory::Running, 0x12345678u});
    state.counters["dropped"] = static_cast<double>(scratch.History.Dropped());
}
BENCHMARK(RecordOnPollThread);

// What marking the run alive costs each poll tick of 20 ms: one tick in 500 queues a mark.
void MarkAliveOnPollThread(benchmark::State& state)
{
    ScratchHistory scratch;
    std::int64_t time = TodayStartMs();
    scratch.History.BeginRun("Machine 1", time);
    for (auto _ : state)
        scratch.History.MarkAlive("Machine 1", time += 20);
}
BENCHMARK(MarkAliveOnPollThread);

// The bench database, built first if it does not hold the fleet's rows; nothing, with the
// benchmark told to skip, when the build came out short.
std::optional<std::string> PreparedDatabase(benchmark::State& state, Fleet fleet)
{
    const auto path = BenchDatabase();
    // Built once for each row count: the counts sit in a file beside the database.
    const auto rowsFile = path + ".rows";
    if (ReadText(rowsFile).starts_with(std::to_string(Rows(fleet)) + " changes"))
        return path;
    const auto started = std::chrono::steady_clock::now();
    const auto built = BuildDatabase(path, fleet);
    if (built.Changes != Rows(fleet)) {
        state.SkipWithError("the generated database is short of rows");
        return std::nullopt;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    std::ofstream(rowsFile) << built.Changes << " changes, " << built.Parts << " parts, " << built.Reasons << " reasons, built in " << seconds << " s";
    return path;
}

void CountDatabase(benchmark::State& state, Fleet fleet, const std::string& path)
{
    state.counters["rows"] = static_cast<double>(Rows(fleet));
    state.counters["db_MB"] = SizeOnDiskMB(path);
    state.SetLabel(ReadText(path + ".rows"));
}

std::vector<std::pair<std::int64_t, std::int64_t>> ShiftsOf31Days()
{
    const auto firstPeriodStart = TodayStartMs() - 31 * Day;
    std::vector<std::pair<std::int64_t, std::int64_t>> shifts;
    for (std::int64_t start = firstPeriodStart; start < firstPeriodStart + 31 * Day; start += 8 * Hour)
        shifts.emplace_back(start, start + 8 * Hour);
    return shifts;
}

// Runs read(path) each iteration over the bench database, then counts the database.
template <class Read>
void OverBenchDatabase(benchmark::State& state, Read read)
{
    const auto fleet = BenchFleet();
    const auto path = PreparedDatabase(state, fleet);
    if (!path)
        return;
    for (auto _ : state)
        read(*path);
    CountDatabase(state, fleet, *path);
}

void ReportOneMachine31DaysByShift(benchmark::State& state)
{
    const auto shifts = ShiftsOf31Days();
    const auto machine = MachineName(BenchFleet().Machines / 2);
    OverBenchDatabase(state, [&](const std::string& path) { benchmark::DoNotOptimize(TimeInStates(path, machine, shifts, TodayStartMs())); });
}
BENCHMARK(ReportOneMachine31DaysByShift)->Unit(benchmark::kMillisecond);

// The plant's table of yesterday: every machine's states over one day.
void ReportEveryMachineOneDay(benchmark::State& state)
{
    const std::vector<std::pair<std::int64_t, std::int64_t>> yesterday{{TodayStartMs() - Day, TodayStartMs()}};
    const int machines = BenchFleet().Machines;
    OverBenchDatabase(state, [&](const std::string& path) {
        for (int machine = 0; machine < machines; ++machine)
            benchmark::DoNotOptimize(TimeInStates(path, MachineName(machine), yesterday, TodayStartMs()));
    });
}
BENCHMARK(ReportEveryMachineOneDay)->Unit(benchmark::kMillisecond);

// What the OEE of one machine by shift over 31 days reads besides its states.
void PartsAndReasonsOneMachine31Days(benchmark::State& state)
{
    const auto machine = MachineName(BenchFleet().Machines / 2);
    const auto from = TodayStartMs() - 31 * Day;
    OverBenchDatabase(state, [&](const std::string& path) {
        benchmark::DoNotOptimize(PartsBetween(path, machine, from, TodayStartMs()));
        benchmark::DoNotOptimize(GivenReasonsBetween(path, machine, from, TodayStartMs()));
    });
}
BENCHMARK(PartsAndReasonsOneMachine31Days)->Unit(benchmark::kMillisecond);

// cnc-timer-report for one machine by three 8-hour shifts over the last state.range(0) days up
// to yesterday, local dates, its CSV written to a stream that drops it.
void ReportCommandOneMachineByShift(benchmark::State& state)
{
    const auto fleet = BenchFleet();
    const auto path = PreparedDatabase(state, fleet);
    if (!path)
        return;
    const auto profile = (std::filesystem::temp_directory_path() / "cnc-timer-report-bench.ini").string();
    std::ofstream(profile) << "[Shifts]\n1=06:00-14:00\n2=14:00-22:00\n3=22:00-06:00\n";
    using namespace std::chrono;
    const sys_days today = floor<days>(system_clock::now());
    const ReportRequest request{*path, {MachineName(fleet.Machines / 2)}, year_month_day(today - days(state.range(0))),
                                year_month_day(today - days(1)), ReportGrouping::Shift, profile};
    std::ostream dropped(nullptr);
    for (auto _ : state)
        WriteTimeReport(request, TodayStartMs(), dropped);
    CountDatabase(state, fleet, *path);
    std::filesystem::remove(profile);
}
BENCHMARK(ReportCommandOneMachineByShift)->Arg(31)->Arg(310)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
