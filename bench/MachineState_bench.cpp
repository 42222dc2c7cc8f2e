// The machine state decision a poll tick adds: "ns_per_decision" is the time of one decision,
// in nanoseconds (the library prints an inverted rate with an "s" after it). The lathe profile
// is a realistic one; the worst case is a profile of 64 states where only the last holds.

#include "MachineState.h"

#include "LatheProfile.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>

namespace {

using std::chrono::milliseconds;

// 64 states, each wanting a bit set and another clear that the word 0 never meets, then the
// state that always holds.
MachineProfile LongestProfile()
{
    MachineProfile profile;
    for (std::uint32_t i = 0; i < 64; ++i)
        profile.States.push_back({"State", {std::uint32_t{1} << (i % 32), std::uint32_t{1} << ((i + 1) % 32)}, StateCategory::Setup, 0});
    profile.States.push_back({"Rest", {}, StateCategory::Idle, 0});
    return profile;
}

benchmark::Counter NanosecondsPerDecision(double decisions)
{
    return benchmark::Counter(decisions * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Words a lathe sends over a shift: mostly running or idle, now and then held or in alarm.
constexpr std::array<std::uint32_t, 8> LatheWords = {0x01, 0x01, 0x00, 0x01, 0x03, 0x00, 0x21, 0x81};

void LatheTicks(benchmark::State& state)
{
    const MachineStateDecision decision(LatheProfile());
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(decision.Decide(true, ReplyAge::Fresh, LatheWords[next]));
        next = (next + 1) % LatheWords.size();
    }
    state.counters["ns_per_decision"] = NanosecondsPerDecision(static_cast<double>(state.iterations()));
}
BENCHMARK(LatheTicks);

void WorstCaseTick(benchmark::State& state)
{
    const MachineStateDecision decision(LongestProfile());
    std::uint32_t word = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(word);
        benchmark::DoNotOptimize(decision.Decide(true, ReplyAge::Fresh, word));
    }
    state.counters["ns_per_decision"] = NanosecondsPerDecision(static_cast<double>(state.iterations()));
}
BENCHMARK(WorstCaseTick);

} // namespace

BENCHMARK_MAIN();
