/*
 * Drives a LinkSession over an in-memory line and checks what goes out, what comes in and what is
 * reported. The session's own thread is a queue of hand-overs that runs when a test calls runAll,
 * so a line change after the open reaches the session's CTS and DSR flags only then. Those flags
 * decide whether the clearing program and MDI blocks are sent and whether a tick reads. Recorder
 * turns the observer's calls into text in the order they come, so comparing one vector checks both
 * content and order.
 */
#include "LinkSession.h"

#include "ErrorOf.h"
#include "HeldHandOvers.h"
#include "MemorySerialDevice.h"
#include "ProgramFrames.h"
#include "ReplyFrames.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <sstream>

using namespace std::chrono_literals;

namespace {

using Action = MemoryLine::Action;

// Every observer call, as one line of text each.
class Recorder : public LinkObserver {
public:
    void FrameSent(const std::string& frame, std::size_t written) override
    {
        // Both lengths are kept, so a frame written only in part would read as 10/15 and fail
        // against 15/15.
        calls.push_back("sent " + std::to_string(frame.size()) + "/" + std::to_string(written));
        frames.push_back(frame);
    }
    void BytesReceived(const unsigned char* data, std::size_t size) override
    {
        calls.push_back("received " + std::string(reinterpret_cast<const char*>(data), size));
    }
    void StatusDecoded(std::uint32_t word) override
    {
        // Hex without padding: 0x0BADCAFE is recorded as "decoded BADCAFE", its leading zero gone.
        std::ostringstream text;
        text << "decoded " << std::hex << std::uppercase << word;
        calls.push_back(text.str());
    }
    void LineChanged(const LineStatus& status) override
    {
        calls.push_back(std::string("lines CTS ") + (status.CTS ? "on" : "off") + " DSR " + (status.DSR ? "on" : "off"));
    }
    void LinkFailed(const std::string& message, const std::string& detail) override
    {
        calls.push_back("failed " + message + " [" + detail + "]");
    }

    std::vector<std::string> calls;
    std::vector<std::string> frames;
};

class LinkSessionTest : public ::testing::Test {
protected:
    // Lines as given, the port opened, and the actions of the open itself forgotten.
    void OpenWith(bool cts, bool dsr)
    {
        // The lines are set before the open because Open itself takes them into the flags; set
        // afterwards, they would need a hand-over to be run.
        line->setCTS(cts);
        line->setDSR(dsr);
        session.Open();
        line->clearActions();
    }

    // The line and the hand-overs stand before the session because its initialiser uses both, and
    // members are destroyed in reverse order, so both outlive it.
    std::shared_ptr<MemoryLine> line = MemoryLine::Create();
    HeldHandOvers handOvers;  // the session's thread, run by the test
    LinkSession session{line->opener(), handOvers.post()};
    std::vector<std::string> events;  // what the session's own callbacks saw
    Recorder recorder;
};

TEST_F(LinkSessionTest, OpenReportsTheLinesCtsFirstThroughFlagsCallbacksAndObserver)
{
    // Each callback compares the flag with the value it is given: "set" means the flag was already
    // updated when the callback ran, "stale" that it was not.
    session.OnCTSChange = [this](bool on) { events.push_back(std::string("CTS ") + (session.Status().CTS == on ? "set" : "stale")); };
    session.OnDSRChange = [this](bool on) { events.push_back(std::string("DSR ") + (session.Status().DSR == on ? "set" : "stale")); };
    session.AddObserver(recorder);
    line->setDSR(true);
    session.Open();
    EXPECT_TRUE(session.Port().Connected());
    EXPECT_EQ(session.Status(), (LineStatus{.CTS = false, .DSR = true}));
    EXPECT_EQ(events, (std::vector<std::string>{"CTS set", "DSR set"}));
    // CTS is reported although it stayed off, and that first report still shows DSR off: Open
    // takes over one line at a time and reports after each.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"lines CTS off DSR off", "lines CTS off DSR on"}));

    line->setCTS(true);
    // With the port open, the change arrives as a hand-over, and Status keeps the old value until
    // runAll has run it.
    ASSERT_TRUE(handOvers.waitForOne());
    handOvers.runAll();
    EXPECT_EQ(session.Status(), (LineStatus{.CTS = true, .DSR = true}));
    EXPECT_EQ(recorder.calls.back(), "lines CTS on DSR on");

    session.Close();
    EXPECT_FALSE(session.Port().Connected());
    EXPECT_EQ(session.Status(), LineStatus{});
    // Two events from the open, one from CTS coming on and two from the close make five.
    EXPECT_EQ(events.size(), 5u);
    EXPECT_EQ(recorder.calls.back(), "lines CTS off DSR off");
}

TEST_F(LinkSessionTest, OpenWhileDsrIsOnLeavesThePortAlone)
{
    OpenWith(true, true);
    session.Open();
    // OpenWith has cleared its own actions, so an entry here would mean that the second Open
    // touched the port.
    EXPECT_TRUE(line->actions().empty());
    EXPECT_TRUE(session.Port().Connected());
}

TEST_F(LinkSessionTest, FailedOpenThrowsAndLeavesThePortClosedAndTheFlagsClear)
{
    session.AddObserver(recorder);
    // Both lines are up, so the clear flags at the end show that a failed open takes neither of
    // them over.
    line->setCTS(true);
    line->setDSR(true);
    line->failOpenWith(ENOENT);
    const auto error = ErrorOf<EComPort>([&] { session.Open(); });
    ASSERT_TRUE(error) << "no error";
    EXPECT_STREQ(error->what(), "Unable to open com port (win error code: 2)");
    // The failure is the one call: no line is reported for a port that never opened.
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0], "failed Unable to open com port (win error code: 2) [" + error->Detail() + "]");
    EXPECT_FALSE(session.Port().Connected());
    EXPECT_EQ(session.Status(), LineStatus{});
}

struct GateCase {
    const char* name;
    bool cts, dsr;
    bool clears;  // clearing program and purge ahead of the request, MDI block sent
};

TEST_F(LinkSessionTest, LinkOpensThenRequestsWithTheClearingProgramOnlyWithBothLinesUp)
{
    const GateCase cases[] = {
        {"neither line", false, false, false},
        {"CTS only", true, false, false},
        {"DSR only", false, true, false},
        {"both lines", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each case starts with clear flags and a closed port; with the
        // fixture's session, the flags of one case would carry over into the next.
        LinkSession link(line->opener(), handOvers.post());
        line->setCTS(c.cts);
        line->setDSR(c.dsr);
        line->clearActions();
        link.Open();
        link.SendRequestProgram(LinkRequestText());
        std::vector<Action> expected{{Action::Open, ""}};
        if (c.clears) {
            expected.push_back({Action::Write, ClearingProgram()});
            expected.push_back({Action::PurgeInput, ""});
        }
        // The request goes out in all four cases; the lines decide only what precedes it.
        expected.push_back({Action::Write, RequestProgram(LinkRequestText())});
        EXPECT_EQ(line->actions(), expected);

        line->clearActions();
        link.SendClearProgram();
        link.SendMdiBlock("G0 X1");
        // Unlike the request, these two are skipped without an error unless both lines are up, so
        // nothing is written in the first three cases.
        EXPECT_EQ(line->written(), c.clears ? ClearingProgram() + MdiBlockProgram("G0 X1") : "");
    }
}

TEST_F(LinkSessionTest, FramesGoOutByteForByte)
{
    OpenWith(true, true);
    session.SendRequestProgram("");
    session.SendMdiBlock("");
    // The expected bytes are spelled out instead of built with the frame helpers, so a mistake
    // shared by helper and session would show. An empty text still keeps its own carriage return,
    // hence the two in a row before the percent sign.
    EXPECT_EQ(line->actions(),
              (std::vector<Action>{{Action::Write, "\x14\x12%\rO9000\rN1\r%\x14"},
                                   {Action::PurgeInput, ""},
                                   {Action::Write, "\x12%\rO9000\r\r%\x14"},
                                   {Action::Write, "\x12%\rO9000\rN000011\r\r%\x14"}}));
}

TEST_F(LinkSessionTest, RequestIsWrittenEvenOnAClosedPortAndItsErrorPassesOn)
{
    session.AddObserver(recorder);
    // The port was never opened, so the flags are clear and no clearing program is tried; the
    // request is tried all the same and its error reaches both the observer and the caller.
    EXPECT_THROW(session.SendRequestProgram(LinkRequestText()), EComPort);
    ASSERT_EQ(recorder.calls.size(), 1u);
    // rfind from position 0 tests for a prefix, which leaves the error number after it open.
    EXPECT_EQ(recorder.calls[0].rfind("failed WriteFile function failed (win error code: ", 0), 0u) << recorder.calls[0];
}

TEST_F(LinkSessionTest, MdiBlocksWaitTheIntervalAfterEveryBlockEvenWhenSkipped)
{
    std::vector<std::chrono::milliseconds> waits;
    const auto wait = [&](std::chrono::milliseconds interval) { waits.push_back(interval); };
    // The wait is passed in, so the test records the intervals and does not sleep. Two blocks give
    // two waits, the last block included.
    session.SendMdiBlocks({"G0 X1", "G0 X2"}, 700, wait);
    EXPECT_TRUE(line->written().empty()) << "flags clear: nothing goes out";
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{700ms, 700ms}));

    OpenWith(true, true);
    waits.clear();
    session.SendMdiBlocks({"G0 X1"}, -5, wait);
    EXPECT_EQ(line->written(), MdiBlockProgram("G0 X1"));
    // A negative interval is not handed to the wait as it is but goes through MdiInterval first.
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{MdiInterval(-5)}));
}

TEST_F(LinkSessionTest, TicksReadOnlyWhileDsrIsOnAndDecodeTheNewestReply)
{
    OpenWith(true, false);
    // Digits above 9 travel as the characters that follow '9' in ASCII: ':' is A and '?' is F, so
    // "1234:;<=" is 0x1234ABCD.
    line->receive(ReplyFrame("1234:;<="));
    session.Tick();
    EXPECT_EQ(session.Replies().WritePos(), 0) << "DSR off: nothing is read";

    line->setDSR(true);
    ASSERT_TRUE(handOvers.waitForOne());
    handOvers.runAll();
    ASSERT_TRUE(session.Status().DSR);
    session.Tick();
    // The frame that arrived while DSR was off was left on the line, and this tick reads all 35
    // bytes of it.
    EXPECT_EQ(session.Replies().WritePos(), 35);
    EXPECT_EQ(session.Replies().ControllerStatusWord(), 0x1234ABCDu);
    line->receive(ReplyFrame("?>=<;:98"));
    session.Tick();
    EXPECT_EQ(session.Replies().ControllerStatusWord(), 0xFEDCBA98u);

    session.Tick();
    EXPECT_EQ(session.Replies().WritePos(), 70) << "nothing waiting: nothing changes";
}

TEST_F(LinkSessionTest, ObserverSeesFramesBytesDecodesAndFailures)
{
    session.AddObserver(recorder);
    OpenWith(true, true);
    recorder.calls.clear();
    session.SendRequestProgram(LinkRequestText());
    EXPECT_EQ(recorder.frames, (std::vector<std::string>{ClearingProgram(), RequestProgram(LinkRequestText())}));
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"sent 15/15", "sent 24/24"}));

    recorder.calls.clear();
    // Two bytes hold no reply, so they are reported as received but not decoded.
    line->receive("ab");
    session.Tick();
    line->receive(ReplyFrame("0;:=<:?>"));
    session.Tick();
    // The start of a new reply leaves the one before it as the newest whole one, so the same word
    // is decoded again.
    line->receive(ReplyFrame("0000").substr(0, 10));
    session.Tick();
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"received ab", "received " + ReplyFrame("0;:=<:?>"),
                                                        "decoded BADCAFE", "received " + ReplyFrame("0000").substr(0, 10),
                                                        "decoded BADCAFE"}))
        << "a decode whose markers hold is reported even when the word stays";

    recorder.calls.clear();
    line->failCallsWith(EIO);
    line->receive("x");
    EXPECT_THROW(session.Tick(), EComPort);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].rfind("failed ", 0), 0u) << recorder.calls[0];
    // The frame of 35 bytes, the "ab" and the 10 bytes of the cut reply are all that was stored;
    // the "x" never got in.
    EXPECT_EQ(session.Replies().WritePos(), 35 + 2 + 10) << "a failed tick changes nothing";
}

TEST_F(LinkSessionTest, WithoutAnObserverOrAfterItsRemovalNothingIsReported)
{
    session.AddObserver(recorder);
    session.RemoveObserver(recorder);
    OpenWith(true, true);
    session.SendRequestProgram(LinkRequestText());
    session.SendMdiBlock("G1");
    line->receive(ReplyFrame("00000001"));
    session.Tick();
    line->failCallsWith(EIO);
    // The error must reach the caller even when nobody observes, and the Close after it must not
    // throw although the line still fails.
    EXPECT_THROW(session.SendMdiBlock("G1"), EComPort);
    session.Close();
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(session.Replies().ControllerStatusWord(), 1u);
}

}  // namespace
