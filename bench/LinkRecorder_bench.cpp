// The poll tick's cost to the link monitor's recorder, without and with the status history
// appended to a file (arg 0, 1). Each tick one reply arrives and the status word changes, so that
// every tick makes a history row; the ticks are paced at the fastest poll, 1 ms apart, so that the
// file's writer works beside them as it would in the program, and only the ticks are timed.
// Counters: "poll_thread_writes" is the write calls the ticking thread made per tick (the kernel
// counts each thread's, /proc/thread-self/io); "median_us", "p99_us" and "worst_us" the ticks'
// times in order; "rows_in_file" the rows the file took by the stop, a header aside.

#include "LinkRecorder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

}  // namespace

BENCHMARK_MAIN();
