// The machine state window's refresh without the window: what StateView::Update costs each second
// with 96 and 1,440 shifts a day and 3,000 state changes over the last 7 days. "Cached" is the
// usual second (nothing new in the history); "AfterChange" a second in which the history changed,
// so the last days are read again (from memory here: the reading's cost is the history's own,
// measured by StateHistory_bench); "FromDatabase" the same read from a SQLite history file with
// its change stamp. "GrowingHistory" writes 3,000 changes one per refresh, as a machine changing
// state every few minutes for a week. "heap_kB" is the heap in use after the run and
// "arena_kB" what the heap took from the system: neither may grow with the changes.

#include "HistoryStamp.h"
#include "StateView.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace {

using std::chrono::system_clock;

constexpr int Changes = 3000;
constexpr int RecentDays = 7;

std::vector<ShiftTimes> ShiftsOfADay(int count)
{
    std::vector<ShiftTimes> shifts;
    const int length = 24 * 60 / count;
    for (int shift = 0; shift < count; ++shift)
        shifts.push_back({shift + 1, shift * length, (shift + 1) * length % (24 * 60)});
    return shifts;
}

// Running and idle by turns, evenly over the last 7 days up to now.
std::vector<RecordedState> WeekOfChanges(system_clock::time_point now)
{
    std::vector<RecordedState> changes;
    const std::int64_t nowMs = UtcMs(now);
    const std::int64_t step = static_cast<std::int64_t>(RecentDays) * 86'400'000 / Changes;
    for (int change = 0; change < Changes; ++change)
        changes.push_back({nowMs - (Changes - change) * step, change % 2 ? "Idle" : "Running", change % 2 ? StateCategory::Idle : StateCategory::Running});
    return changes;
}

std::vector<RecordedState> ChangesAround(const std::vector<RecordedState>& changes, std::int64_t fromMs, std::int64_t toMs)
{
    auto first = std::upper_bound(changes.begin(), changes.end(), fromMs, [](std::int64_t time, const RecordedState& change) { return time < change.FromMs; });
    if (first != changes.begin())
        --first;
    auto last = std::lower_bound(first, changes.end(), toMs, [](const RecordedState& change, std::int64_t time) { return change.FromMs < time; });
    return {first, last};
}

void ReportHeap(benchmark::State& state)
{
    const auto heap = mallinfo2();
    state.counters["heap_kB"] = static_cast<double>(heap.uordblks) / 1024.0;
    state.counters["arena_kB"] = static_cast<double>(heap.arena + heap.hblkhd) / 1024.0;
}

void RefreshFromMemory(benchmark::State& state, bool historyChanges)
{
    const auto shifts = ShiftsOfADay(static_cast<int>(state.range(0)));
    auto now = system_clock::now();
    const auto changes = WeekOfChanges(now);
    HistoryStamp stamp;
    StateView view([&](std::int64_t fromMs, std::int64_t toMs) { return ChangesAround(changes, fromMs, toMs); }, [&] { return stamp; }, RecentDays);
    const RecordedState current{changes.back().FromMs, changes.back().State, changes.back().Category};
    view.Update(shifts, now, current);
    for (auto _ : state) {
        now += std::chrono::seconds(1);
        stamp.Facts[0] += historyChanges ? 1 : 0;
        view.Update(shifts, now, current);
        benchmark::DoNotOptimize(view.Recent().data());
    }
    ReportHeap(state);
}

void Cached(benchmark::State& state)
{
    RefreshFromMemory(state, false);
}

void AfterChange(benchmark::State& state)
{
    RefreshFromMemory(state, true);
}

// The window's own reading: the stamp of a real history file, and the week read from it each time
// it changed (here every second, the worst case).
void FromDatabase(benchmark::State& state)
{
    const auto shifts = ShiftsOfADay(static_cast<int>(state.range(0)));
    const auto path = (std::filesystem::temp_directory_path() / "cnc-timer-state-view-bench.db").string();
    std::filesystem::remove(path);
    auto now = system_clock::now();
    const auto changes = WeekOfChanges(now);
    {
        StateHistory history(path, {});
        for (const auto& change : changes)
            history.Record({"Lathe 3", change.FromMs, change.State, change.Category, 0, 0});
        history.Stop();
    }
    HistoryStamp stamp;
    StateView view([&](std::int64_t fromMs, std::int64_t toMs) { return StateChangesAround(path, "Lathe 3", fromMs, toMs); },
                   [&] { return stamp; }, RecentDays);
    std::int64_t writes = 0;
    for (auto _ : state) {
        now += std::chrono::seconds(1);
        stamp = HistoryChangeStamp(path);
        stamp.Facts[0] += ++writes;  // as if written since
        view.Update(shifts, now, std::nullopt);
        benchmark::DoNotOptimize(view.Recent().data());
    }
    ReportHeap(state);
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
}

// Each refresh a new change in the history, for a week's worth of changes.
void GrowingHistory(benchmark::State& state)
{
    const auto shifts = ShiftsOfADay(static_cast<int>(state.range(0)));
    auto now = system_clock::now();
    const auto week = WeekOfChanges(now);
    std::vector<RecordedState> written;
    HistoryStamp stamp;
    StateView view([&](std::int64_t fromMs, std::int64_t toMs) { return ChangesAround(written, fromMs, toMs); }, [&] { return stamp; }, RecentDays);
    for (auto _ : state) {
        state.PauseTiming();
        written.assign(week.begin(), week.end());
        state.ResumeTiming();
        for (std::size_t change = 0; change < week.size(); ++change) {
            now += std::chrono::seconds(1);
            written.resize(change + 1);
            ++stamp.Facts[0];
            view.Update(shifts, now, std::nullopt);
        }
    }
    ReportHeap(state);
}

BENCHMARK(GrowingHistory)->Arg(96)->Unit(benchmark::kMillisecond);
BENCHMARK(Cached)->Arg(96)->Arg(1440)->Unit(benchmark::kMicrosecond);
BENCHMARK(AfterChange)->Arg(96)->Arg(1440)->Unit(benchmark::kMicrosecond);
BENCHMARK(FromDatabase)->Arg(96)->Arg(1440)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
