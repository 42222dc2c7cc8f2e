#include "LinkRecording.h"

#include "HeldHandOvers.h"
#include "LatheProfile.h"
#include "MemorySerialDevice.h"
#include "ReplyFrames.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// Everything a sink is told, as words a test can compare.
struct SinkLog : RecordingSink {
    std::vector<std::string> told;
    std::vector<StateChange> states;
    const LinkRecording* recording = nullptr;

    void StateChanged(const StateChange& change) override
    {
        states.push_back(change);
        told.push_back("state " + change.State);
    }
    void StatusDecoded(std::uint32_t word, std::int64_t) override
    {
        // By now the state of this word is decided.
        told.push_back("word " + std::to_string(word) + " " + recording->States().CurrentDefinition().Name);
    }
    void ConditionChanged(LinkCondition condition, const std::string& error) override
    {
        told.push_back(std::string(LinkConditionText(condition)) + (error.empty() ? "" : ": " + error));
    }
    void Began(const std::string& machine, std::int64_t) override { told.push_back("began " + machine); }
    void PartCounted(const CountedPart& part) override
    {
        told.push_back("part at " + std::to_string(part.TimeUtcMs - startMs) + " cycle " +
                       (part.CycleMs ? std::to_string(*part.CycleMs) : "none"));
    }
    void ReasonWanted(std::int64_t stopStartUtcMs, const std::string& state) override
    {
        told.push_back("why " + state + " at " + std::to_string(stopStartUtcMs - startMs));
    }
    void AlertChanged(const AlertEvent& event) override
    {
        told.push_back("alert " + std::to_string(event.Rule) + (event.Cleared ? " cleared" : " fired") + " since " +
                       std::to_string(event.SinceUtcMs - startMs));
    }
    std::int64_t startMs = 0;  // the times above are told from here
    std::vector<std::string> Take() { return std::exchange(told, {}); }
};

// A recording on hand-set clocks, driven the way its session drives it.
class RecordingTest : public ::testing::Test {
protected:
    system_clock::time_point wall = system_clock::time_point{} + 1'800'000'000s;
    steady_clock::time_point steady = steady_clock::time_point{} + 1000s;
    SinkLog sink;  // first: the recording tells it of its end
    LinkRecording recording{"Lathe 3", LatheProfile(), [](std::function<void()> task) { task(); },
                            {[this] { return wall; }, [this] { return steady; }}, [this] { return wall; }};

    RecordingTest()
    {
        sink.recording = &recording;
        sink.startMs = UtcMs(wall);
        recording.AddSink(sink);
    }
    // Seconds of polling, a reply of the word every half second and a tick after each.
    void Poll(std::uint32_t word, int seconds)
    {
        for (int half = 0; half < 2 * seconds; ++half) {
            recording.StatusDecoded(word);
            recording.Ticked();
            Pass(500ms);
        }
    }
    // What the sink was told of parts, reasons wanted and alerts since the last look.
    std::vector<std::string> News()
    {
        std::vector<std::string> found;
        for (const std::string& told : sink.Take())
            for (const std::string_view wanted : {"part", "why", "alert"})
                if (told.starts_with(wanted))
                    found.push_back(told);
        return found;
    }
    void Pass(milliseconds time)
    {
        wall += time;
        steady += time;
    }
    void Lines(bool on) { recording.LineChanged({on, on}); }
    // A Link as the window makes it: begun, the port opened, the lines up.
    void Link()
    {
        recording.LinkBegun();
        recording.PortOpened();
        Lines(true);
    }
    std::vector<std::string> StateNames() const
    {
        std::vector<std::string> names;
        for (const StateChange& change : sink.states)
            names.push_back(change.State);
        return names;
    }
};

TEST_F(RecordingTest, ALinkStaysNoLinkUntilItsFirstReplyAndNeverRepeatsARowOrStepsBack)
{
    Link();
    for (int tick = 0; tick < 12; ++tick) {  // 1,980 ms: within StaleAfter, no reply yet
        Pass(165ms);
        recording.Ticked();
    }
    recording.StatusDecoded(0x01);
    recording.Ticked();
    Pass(165ms);
    recording.LinkBegun();  // Link pressed again while linked
    recording.PortOpened();
    recording.Ticked();
    Pass(165ms);
    recording.StatusDecoded(0x01);

    EXPECT_EQ(StateNames(), (std::vector<std::string>{"No link", "Running"}));
    EXPECT_GE(sink.states[1].TimeUtcMs, sink.states[0].TimeUtcMs);
}

TEST_F(RecordingTest, AControllerSilentPastStaleAfterSinceTheLinkIsNoReply)
{
    Link();
    Pass(2001ms);
    recording.Ticked();
    EXPECT_EQ(StateNames(), (std::vector<std::string>{"No link", "No reply"}));
    EXPECT_EQ(recording.Facts().Condition, LinkCondition::Waiting) << "waiting, not stale: nothing came yet";
}

TEST_F(RecordingTest, TheConditionWaitsForTheFirstReplyAndWhileDsrIsOffDecidedAtTheTick)
{
    EXPECT_EQ(recording.Facts().Condition, LinkCondition::PortClosed);
    Link();
    recording.Ticked();
    recording.StatusDecoded(0x10);
    recording.StatusDecoded(0x10);
    Lines(false);
    EXPECT_EQ(recording.Facts().Condition, LinkCondition::Polling) << "DSR off counts at the next tick";
    recording.Ticked();
    Lines(true);
    recording.StatusDecoded(0x11);
    EXPECT_EQ(sink.Take(), (std::vector<std::string>{"began Lathe 3", "state No link", "waiting", "state Idle",
                                                     "word 16 Idle", "polling", "word 16 Idle", "state No link",
                                                     "waiting", "state Running", "word 17 Running", "polling"}))
        << "a reply from before DSR went off does not count for the link that comes up";
}

TEST_F(RecordingTest, PollingGoesStaleWhenRepliesStopAndComesBackWithTheNext)
{
    Link();
    recording.StatusDecoded(1);
    sink.Take();
    Pass(2000ms);
    recording.Ticked();
    EXPECT_EQ(recording.Facts().Condition, LinkCondition::Polling) << "StaleAfter, not longer";
    Pass(1ms);
    recording.Ticked();
    recording.Ticked();
    recording.StatusDecoded(1);
    EXPECT_EQ(sink.Take(), (std::vector<std::string>{"state No reply", "stale", "state Running", "word 1 Running",
                                                     "polling"}));
}

TEST_F(RecordingTest, AFailureHoldsUntilTheNextOpenAndItsCloseIsNoConditionOfItsOwn)
{
    Link();
    recording.StatusDecoded(1);
    sink.Take();
    recording.LinkFailed("Read failed (win error code: 104)", "connection reset");
    EXPECT_EQ(recording.Facts().NewestError, "Read failed (win error code: 104): connection reset");
    recording.Failed(LinkCondition::Lost, recording.Facts().NewestError);
    Lines(false);
    recording.PortClosed();
    recording.Ticked();
    recording.LinkBegun();
    EXPECT_EQ(recording.Facts().NewestError, "") << "a new Link has no error yet";
    recording.PortOpened();
    recording.Closed();
    recording.PortClosed();
    EXPECT_EQ(sink.Take(), (std::vector<std::string>{"lost: Read failed (win error code: 104): connection reset",
                                                     "state No link", "waiting", "closed"}));
}

TEST_F(RecordingTest, TheFactsKeepTheNewestWordAndWhenItAndTheBytesCame)
{
    Link();
    const auto start = wall;
    const unsigned char bytes[] = {'x'};
    recording.BytesReceived(bytes, 1);
    Pass(5ms);
    recording.StatusDecoded(0xA3);
    const LinkFacts& facts = recording.Facts();
    EXPECT_EQ(facts.BytesCameAt, start);
    EXPECT_EQ(facts.StatusWord, 0xA3u);
    EXPECT_EQ(facts.DecodedAtWall, wall);
    EXPECT_EQ(facts.DecodedAt, steady);
    EXPECT_TRUE(facts.Lines.DSR);
    EXPECT_EQ(recording.Traffic().History().back().state, "Emergency stop") << "the row names its word's state";
}

// The recording's run in the history: marked alive as it goes, so that a run that never closed
// (the program killed) leaves "No record" from its last mark at the next start.
TEST_F(RecordingTest, ARunThatNeverClosedShowsAsNoRecordFromItsLastSignOfLife)
{
    TempFolder folder;
    const std::string path = folder.file("history.db");
    const std::int64_t start = UtcMs(wall);
    {
        StateHistory history(path, {});
        HistorySink historySink([&]() -> StateHistory& { return history; });
        recording.AddSink(historySink);
        Link();
        Pass(1ms);
        for (int tick = 0; tick < 100; ++tick) {  // 16.5 s of replies
            recording.StatusDecoded(0x01);
            recording.Ticked();
            Pass(165ms);
        }
        recording.RemoveSink(historySink);  // killed: the run is never ended
        history.Stop();
    }
    StateHistory restarted(path, {});
    restarted.BeginRun("Lathe 3", start + 3'600'000);
    restarted.Stop();
    const auto changes = StateChangesAround(path, "Lathe 3", start, start + 7'200'000);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].State, "No link");
    EXPECT_EQ(changes[1].State, "Running");
    EXPECT_EQ(changes[2].State, NoRecordState);
    EXPECT_GE(changes[2].FromMs, start + 6'500) << "from a mark, at most 10 s before the end";
    EXPECT_LE(changes[2].FromMs, start + 16'500);
}

// Asked once per stop, when it has lasted ReasonAfter; the stop is a stretch of any states not
// running; alerts come at the ticks.
TEST_F(RecordingTest, AStopAsksForItsReasonOnceAndAlertsFireAndClearAtTheTicks)
{
    MachineProfile profile = LatheProfile();
    profile.ReasonAfter = 120s;
    profile.Alerts = {{1, "alarm", StateCategory::Alarm, 60s, std::nullopt}};
    recording.SetProfile(profile);
    Link();
    Poll(0x01, 10);
    Poll(0x00, 100);   // idle from 10 s
    Poll(0x20, 100);   // alarm from 110 s: the same stop, asked at 130 s
    Poll(0x01, 70);    // running from 210 s: the alarm clears a rearm time later
    Poll(0x00, 125);   // a new stop at 280 s
    EXPECT_EQ(News(), (std::vector<std::string>{"why Idle at 10000", "alert 1 fired since 110000",
                                                  "alert 1 cleared since 110000", "why Idle at 280000"}));
}

// Over the in-memory line, a session's replies as a controller sends them: bit 0 (cycle
// running) falling is a part; the profile that says so comes after the recording was made.
TEST_F(RecordingTest, PartsCountFromTheRepliesOnTheLineAfreshAtEachLink)
{
    MachineProfile counting = LatheProfile();
    counting.Parts = PartCounting{0, BitEdge::Falls};
    recording.SetProfile(counting);
    const auto line = MemoryLine::Create();
    HeldHandOvers handOvers;
    LinkSession session{line->opener(), handOvers.post()};
    session.AddObserver(recording);
    line->setCTS(true);
    line->setDSR(true);
    session.BeginLink();
    session.Open();
    struct Reply {
        std::int64_t AtMs;
        const char* Word;  // as it travels: "00000003" is 0x03
    };
    const std::vector<Reply> script = {{100, "00000001"}, {200, "00000000"}, {300, "00000001"}, {800, "00000003"},
                                       {900, "00000001"}, {1300, "00000000"}, {1400, "00000000"}, {1500, "00000001"},
                                       {1600, "00000000"}};
    std::int64_t at = 0;
    for (const Reply& reply : script) {
        Pass(milliseconds(reply.AtMs - at));
        at = reply.AtMs;
        line->receive(ReplyFrame(reply.Word));
        session.Tick();
    }
    EXPECT_EQ(News(), (std::vector<std::string>{"part at 200 cycle none", "part at 1300 cycle 900", "part at 1600 cycle 100"}))
        << "the feed hold at 800 ran no cycle";

    session.BeginLink();
    for (const char* word : {"00000000", "00000001", "00000000"}) {
        Pass(100ms);
        line->receive(ReplyFrame(word));
        session.Tick();
    }
    EXPECT_EQ(News(), (std::vector<std::string>{"part at 1900 cycle none"})) << "a new Link's first part";
    session.RemoveObserver(recording);
}

} // namespace
