// One poll tick's work on the reply ring: the ring's side of it (commit, scan, decode), without
// the port. "ns_per_byte" is the time per ring position the scan examined, in nanoseconds (the
// library prints an inverted rate with an "s" after it); "positions" is how many a tick scans.

#include "ReplyRing.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

// Ring positions the next scan will examine: those after FrameStart up to WritePos.
int PositionsToScan(const ReplyRing& ring)
{
    if (ring.FrameStart() == ring.WritePos())
        return 0;
    return (ring.WritePos() - ring.FrameStart() - 1) & ReplyRing::RingMask;
}

void Receive(ReplyRing& ring, const std::string& bytes)
{
    std::memcpy(ring.WriteArea(), bytes.data(), bytes.size());
    ring.Commit(static_cast<int>(bytes.size()));
}

// Time per scanned position, as a counter: the rate of (positions x 1e-9) per second, inverted.
benchmark::Counter NanosecondsPerPosition(double positions)
{
    return benchmark::Counter(positions * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The worst tick: 8191 positions without a DC4 to scan, no new frame, so the same stretch is
// scanned again on every tick.
void WorstCaseTick(benchmark::State& state)
{
    ReplyRing ring;
    Receive(ring, std::string(ReplyRing::RingSize - 1, 'x'));
    const int positions = PositionsToScan(ring);
    for (auto _ : state) {
        ring.ScanReplyFrames();
        ring.DecodeReply();
        benchmark::DoNotOptimize(ring.ControllerStatusWord());
    }
    state.counters["positions"] = positions;
    state.counters["ns_per_byte"] = NanosecondsPerPosition(static_cast<double>(positions) * state.iterations());
}
BENCHMARK(WorstCaseTick);

// The usual tick: one 60-byte reply arrives, is committed, found and decoded.
void TypicalTick(benchmark::State& state)
{
    std::string reply = "\x12" "abcdefghH00000001ijklmd0000ABCDn%";
    reply += std::string(59 - reply.size(), 'y') + "\x14";
    ReplyRing ring;
    double positions = 0;
    for (auto _ : state) {
        Receive(ring, reply);
        positions += PositionsToScan(ring);
        ring.ScanReplyFrames();
        ring.DecodeReply();
        benchmark::DoNotOptimize(ring.ControllerStatusWord());
    }
    state.counters["positions"] = positions / static_cast<double>(state.iterations());
    state.counters["ns_per_byte"] = NanosecondsPerPosition(positions);
}
BENCHMARK(TypicalTick);

}  // namespace

BENCHMARK_MAIN();
