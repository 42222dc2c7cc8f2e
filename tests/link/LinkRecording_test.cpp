#include "LinkRecording.h"

#include "LatheProfile.h"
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
        recording.AddSink(sink);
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

} // namespace
