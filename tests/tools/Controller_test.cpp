/*
 * Drives a Controller by hand: bytes from the program go in together with a time, reply bytes come
 * back, and the log lines land in a vector. All times are worked out from one fixed start, so
 * periods and scripts are tested without sleeping. Replies are numbered through the life of a
 * controller, and that number is the second argument of each expected ReplyFrame.
 */
#include "Controller.h"
#include "Frames.h"
#include "StatusScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::chrono_literals;
using cncsim::Clock;

namespace {

const std::string Request = "\x12%\rO9000\rN0\rv1\rD10831\r%\x14";
const std::string Mdi = "\x12%\rO9000\rN000011\rG00X0\r%\x14";

struct ControllerTest : ::testing::Test {
    // Declared before the log, whose callback writes into it, so it is still there as long as the
    // log is.
    std::vector<std::string> lines;
    cncsim::Log log{[this](const std::string& line) { lines.push_back(line); }};
    Clock::time_point now = Clock::now();
};

// The cut falls after the N of "N0", 10 bytes into the request. The program before it is logged
// but not answered and does not use up a reply number, so the first reply is number 1.
TEST_F(ControllerTest, AnswersARequestCutAcrossReadsOnceItIsWhole)
{
    cncsim::Controller controller(log, 0x1234ABCD, 0ms);
    EXPECT_EQ(controller.fromProgram(Mdi + Request.substr(0, 10), now), "");
    EXPECT_EQ(controller.fromProgram(Request.substr(10), now), cncsim::ReplyFrame(0x1234ABCD, 1));
    EXPECT_EQ(lines, (std::vector<std::string>{"rx <DC2>%<CR>O9000<CR>N000011<CR>G00X0<CR>%<DC4>",
                                               "rx <DC2>%<CR>O9000<CR>N0<CR>v1<CR>D10831<CR>%<DC4>",
                                               "tx <DC2>%<CR>O9000<CR>H00000001<CR>N001d1234:;<LT>=<CR>%<DC4> (status 0x1234ABCD)"}));
    EXPECT_FALSE(controller.nextRepeat()) << "no repeats unless asked";
}

// Without a given word the status is 0xC0DE0000 plus the reply number. Reply 3 carries the set
// word and still counts, so the counter returns with 4.
TEST_F(ControllerTest, CountsOrReportsTheWordItIsGiven)
{
    cncsim::Controller controller(log, std::nullopt, 0ms);
    EXPECT_EQ(controller.fromProgram(Request + Request, now), cncsim::ReplyFrame(0xC0DE0001, 1) + cncsim::ReplyFrame(0xC0DE0002, 2));
    controller.setStatus(0xFEDCBA98);
    EXPECT_EQ(controller.fromProgram(Request, now), cncsim::ReplyFrame(0xFEDCBA98, 3));
    controller.setStatus(std::nullopt);
    EXPECT_EQ(controller.fromProgram(Request, now), cncsim::ReplyFrame(0xC0DE0004, 4));
}

// Even replies are flipped: 0x10 becomes 0x80000010 in reply 2. Changing the word does not restart
// the alternation, so reply 4 is flipped as well.
TEST_F(ControllerTest, FlipsItsBitsInEveryOtherReplyWhateverTheWord)
{
    cncsim::Controller controller(log, 0x10, 0ms);
    controller.flipEveryOther(0x80000000);
    EXPECT_EQ(controller.fromProgram(Request + Request + Request, now),
              cncsim::ReplyFrame(0x10, 1) + cncsim::ReplyFrame(0x80000010, 2) + cncsim::ReplyFrame(0x10, 3));
    controller.setStatus(0x13);
    EXPECT_EQ(controller.fromProgram(Request, now), cncsim::ReplyFrame(0x80000013, 4));
}

// The period runs from the request: nothing at 164 ms, reply 2 at 165 ms, the next one due at 330
// ms.
TEST_F(ControllerTest, RepeatsOnItsPeriodUntilANewConnection)
{
    cncsim::Controller controller(log, 5, 165ms);
    controller.fromProgram(Request, now);
    ASSERT_EQ(controller.nextRepeat(), now + 165ms);
    EXPECT_EQ(controller.repeatIfDue(now + 164ms), "");
    EXPECT_EQ(controller.repeatIfDue(now + 165ms), cncsim::ReplyFrame(5, 2));
    EXPECT_EQ(controller.nextRepeat(), now + 330ms);
    // Leaves half a request in the collector. Were it kept, the rest sent below would complete it
    // and draw a reply.
    controller.fromProgram("\x12%\rO9000", now);
    controller.newConnection();
    EXPECT_FALSE(controller.nextRepeat());
    EXPECT_EQ(controller.fromProgram("\rN0\r%\x14", now), "") << "the half frame went with the old connection";
}

TEST_F(ControllerTest, PlaysItsScriptByTheTimeOfEachReplyUntilAWordIsSet)
{
    cncsim::Controller controller(log, std::nullopt, 0ms);
    EXPECT_FALSE(controller.resumeScript()) << "nothing to go back to";
    // The script loops every 15 s: 11 for the first 10, 22 for the last 5. Having started 12 s
    // ago, it is at 22 now, and 3 s later it is back at 11.
    controller.play(cncsim::ParseStatusScript("# day\n10s 11\n5s 22", "day.script"), now - 12s);
    const auto wordAt = [&](Clock::time_point when) {
        // Cleared first, so that an old line cannot pass for this reply's. The text from the last
        // " (" on tells the word and where it came from.
        lines.clear();
        controller.fromProgram(Request, when);
        return lines.empty() ? std::string() : lines.back().substr(lines.back().rfind(" ("));
    };
    EXPECT_EQ(wordAt(now), " (status 0x00000022, script line 3)");
    EXPECT_EQ(wordAt(now + 3s), " (status 0x00000011, script line 2)") << "the loop begins again";
    controller.setStatus(0xABCD);
    EXPECT_EQ(wordAt(now + 4s), " (status 0x0000ABCD)");
    ASSERT_TRUE(controller.resumeScript());
    // 12 + 15 = 27 s since the start, which is 12 s into the second loop.
    EXPECT_EQ(wordAt(now + 15s), " (status 0x00000022, script line 3)") << "the script's clock ran on meanwhile";
    // The fifth reply: the four calls of wordAt() each took a number.
    EXPECT_EQ(controller.fromProgram(Request, now + 15s), cncsim::ReplyFrame(0x22, 5));
}

}  // namespace
