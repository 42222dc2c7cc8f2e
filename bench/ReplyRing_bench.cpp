// One poll tick's work on the reply ring: the ring's side of it (commit, scan, decode), without
// the port. "ns_per_byte" is the time per ring position the scan examined, in nanoseconds (the
// library prints an inverted rate with an "s" after it); "positions" is how many a tick scans.

#include "LatheProfile.h"
#include "LinkRecorder.h"
#include "MachineStateTracker.h"
#include "ReplyRing.h"
#include "StateHistory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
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

// The worst tick with something arriving, as the session runs it: one byte comes, and the whole
// ring after a decodable frame (8190 positions, no newer DC4) is scanned again and decoded, so
// the observers hear of the byte, of the word and of the tick's end every tick. Run without an
// observer, with the link monitor's recorder, and with the whole recording the program keeps;
// their cost is the difference. The word handed on flips bit 7 every other tick when asked, so
// that with the lathe's profile every tick is a change of state (emergency stop, running) that
// the history queues: the recording's worst.
void WorstCaseTickObserved(benchmark::State& state, std::initializer_list<LinkObserver*> observers,
                           bool changeEveryTick = false)
{
    ReplyRing ring;
    const std::string reply = "\x12%\rO9000\rH00000001\rN001d1234:;<=\rd\r%\x14";
    Receive(ring, reply + std::string(ReplyRing::RingSize - 1 - reply.size(), 'x'));
    ring.ScanReplyFrames();
    const int positions = PositionsToScan(ring);
    const unsigned char arrived = 'x';
    const std::uint32_t flip = changeEveryTick ? 0x80 : 0;
    std::uint32_t flipped = 0;
    for (auto _ : state) {
        for (LinkObserver* observer : observers)
            observer->BytesReceived(&arrived, 1);
        ring.ScanReplyFrames();
        ring.DecodeReply();
        flipped ^= flip;
        for (LinkObserver* observer : observers)
            observer->StatusDecoded(ring.ControllerStatusWord() ^ flipped);
        for (LinkObserver* observer : observers)
            observer->Ticked();
        benchmark::DoNotOptimize(ring.ControllerStatusWord());
    }
    state.counters["positions"] = positions;
}

void WorstCaseTickWithoutObserver(benchmark::State& state)
{
    WorstCaseTickObserved(state, {});
}
BENCHMARK(WorstCaseTickWithoutObserver);

void WorstCaseTickWithMonitor(benchmark::State& state)
{
    LinkRecorder recorder{[](std::function<void()>) {}};  // no file, so nothing to hand over
    WorstCaseTickObserved(state, {&recorder});
}
BENCHMARK(WorstCaseTickWithMonitor);

// The state recording the main window keeps from its start: the state tracker on the lathe's
// profile, feeding a real history database in a folder of its own (the recorder beside it is the
// monitor's, above). Arg 0: the same word every tick; arg 1: a change of state every tick.
void WorstCaseTickWithRecording(benchmark::State& state)
{
    char folderTemplate[] = "/tmp/tick-bench-XXXXXX";
    const std::string folder = ::mkdtemp(folderTemplate);
    {
        StateHistory history(folder + "/" + StateHistoryFileName, {});
        MachineStateTracker tracker("Lathe 3", LatheProfile());
        tracker.OnChange = [&history](const StateChange& change) { history.Record(change); };
        tracker.LinkBegun();
        tracker.LineChanged({true, true});
        WorstCaseTickObserved(state, {&tracker}, state.range(0) != 0);
        state.counters["changes_written"] = static_cast<double>(history.Written());
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(WorstCaseTickWithRecording)->Arg(0)->Arg(1);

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
