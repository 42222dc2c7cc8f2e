// The poll tick's cost to the link monitor's recorder, without and with the status history
// appended to a file (arg 0, 1). Each tick one reply arrives and the status word changes, so that
// every tick makes a history row; the ticks are paced at the fastest poll, 1 ms apart, so that the
// file's writer works beside them as it would in the program, and only the ticks are timed.
// Counters: "poll_thread_writes" is the write calls the ticking thread made per tick (the kernel
// counts each thread's, /proc/thread-self/io); "median_us", "p99_us" and "worst_us" the ticks'
// times in order; "rows_in_file" the rows the file took by the stop, a header aside.
//
// RecordingTick is the tick through the whole recording (a reply decoded, then the tick), on
// clocks that move 1 ms a tick: with the lathe's profile as it is (arg 0), and counting parts
// with 5 or 50 alert rules (arg 5, 50); the second arg 1 changes the state (and counts a part
// every other tick) at every tick, the worst a tick can be, 0 keeps the word.

#include "LatheProfile.h"
#include "LinkRecorder.h"
#include "LinkRecording.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The write calls the calling thread has made so far.
double ThreadWrites()
{
    std::ifstream io("/proc/thread-self/io");
    std::string name;
    double count = 0;
    while (io >> name >> count)
        if (name == "syscw:")
            return count;
    return -1;
}

double LinesIn(const std::string& path)
{
    std::ifstream file(path);
    return static_cast<double>(std::count(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>(), '\n'));
}

void TickWithRecorder(benchmark::State& state)
{
    const bool appending = state.range(0) != 0;
    char folderTemplate[] = "/tmp/recorder-bench-XXXXXX";
    const std::string folder = ::mkdtemp(folderTemplate);
    const std::string path = folder + "/history.csv";
    // A problem the writer hands over is dropped: the stop tells it again, in HistoryFileMessage().
    LinkRecorder recorder{[](std::function<void()>) {}};
    if (appending)
        recorder.AppendHistoryTo(path);
    const std::string reply = "\x12%\rO9000\rH00000001\rN001d1234:;<=\rd\r%\x14";
    const auto* bytes = reinterpret_cast<const unsigned char*>(reply.data());
    std::uint32_t word = 0x1234ABCD;
    std::chrono::steady_clock::duration worst{};
    std::vector<std::chrono::steady_clock::duration> all;
    all.reserve(3000);
    const double writesBefore = ThreadWrites();
    for (auto _ : state) {
        const auto tickStart = std::chrono::steady_clock::now();
        recorder.BytesReceived(bytes, reply.size());
        recorder.StatusDecoded(word ^= 0x80);
        recorder.Ticked();
        const auto took = std::chrono::steady_clock::now() - tickStart;
        worst = std::max(worst, took);
        all.push_back(took);
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double writes = ThreadWrites() - writesBefore;
    std::sort(all.begin(), all.end());
    state.counters["median_us"] = std::chrono::duration<double, std::micro>(all[all.size() / 2]).count();
    state.counters["p99_us"] = std::chrono::duration<double, std::micro>(all[all.size() * 99 / 100]).count();
    recorder.StopAppendingHistory();
    const auto ticks = static_cast<double>(state.iterations());
    state.counters["poll_thread_writes"] = writes / ticks;
    state.counters["worst_us"] = std::chrono::duration<double, std::micro>(worst).count();
    if (appending)
        state.counters["rows_in_file"] = LinesIn(path) - 1;
    if (!recorder.HistoryFileMessage().empty())
        state.SkipWithError(recorder.HistoryFileMessage().c_str());
    std::filesystem::remove_all(folder);
}
BENCHMARK(TickWithRecorder)->Arg(0)->Arg(1)->Iterations(3000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The lathe counting a part when its cycle bit falls, with rules on every category and state of
// it, in turn, one of each lasting a second and repeating every minute.
MachineProfile CountingLathe(int rules)
{
    MachineProfile profile = LatheProfile();
    if (rules == 0)
        return profile;
    profile.Parts = PartCounting{0, BitEdge::Falls};
    profile.IdealCycle = std::chrono::seconds(95);
    profile.ReasonAfter = std::chrono::seconds(120);
    const std::vector<std::pair<std::string, std::optional<StateCategory>>> subjects = {
        {"idle", StateCategory::Idle}, {"alarm", StateCategory::Alarm}, {"Running", std::nullopt},
        {"No reply", std::nullopt}, {"Feed hold", std::nullopt}};
    for (int rule = 0; rule < rules; ++rule) {
        const auto& [subject, category] = subjects[static_cast<std::size_t>(rule) % subjects.size()];
        profile.Alerts.push_back({rule + 1, subject, category, std::chrono::seconds(1 + rule / 5), std::chrono::minutes(1)});
    }
    return profile;
}

void RecordingTick(benchmark::State& state)
{
    using namespace std::chrono;
    system_clock::time_point wall = system_clock::time_point{} + seconds(1'800'000'000);
    steady_clock::time_point steady = steady_clock::time_point{} + seconds(1000);
    LinkRecording recording{"Lathe 3", CountingLathe(static_cast<int>(state.range(0))), [](std::function<void()> task) { task(); },
                            {[&] { return wall; }, [&] { return steady; }}, [&] { return wall; }};
    recording.LinkBegun();
    recording.PortOpened();
    recording.LineChanged({true, true});
    const bool changing = state.range(1) != 0;
    std::uint32_t word = 0x01;
    for (auto _ : state) {
        wall += milliseconds(1);
        steady += milliseconds(1);
        recording.StatusDecoded(word);
        recording.Ticked();
        if (changing)
            word ^= 0x01;  // running, then idle: a part
    }
    state.counters["ns_per_tick"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-9,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(RecordingTick)->ArgsProduct({{0, 5, 50}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
