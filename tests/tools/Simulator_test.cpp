/*
 * Drives a whole simulator in one process, without a client connecting. Text commands go in
 * through control, the lines it reports are collected by a callback, and replies are drawn by
 * handing a request program straight to a station's controller. Each reply raises that
 * controller's sequence number, so the expected frames depend on how often a test has asked
 * before.
 */
#include "Simulator.h"

#include "Frames.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A hex escape runs on through any hex digits after it, so \x12 ends here only because % is not
// one.
const std::string Request = "\x12%\rO9000\rN0\r%\x14";

struct SimulatorTest : ::testing::Test {
    // Must stay declared before simulator: members are built in order, and the simulator already
    // reports lines while it is constructed.
    std::vector<std::string> lines;
    cncsim::Simulator simulator{[] {
                                    cncsim::Options options;
                                    options.controllers = 3;
                                    options.status = 0x11111111;
                                    return options;
                                }(),
                                [this](const std::string& line) { lines.push_back(line); }};

    bool said(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    std::string replyOf(unsigned controller)
    {
        return simulator.station(controller).controller().fromProgram(Request, cncsim::Clock::now());
    }
};

TEST_F(SimulatorTest, EachControllerServesOnItsOwnPortAndSaysSo)
{
    for (unsigned k = 1; k <= 3; ++k) {
        const std::string port = simulator.station(k).port();
        EXPECT_NE(port, "0");
        EXPECT_TRUE(said(std::to_string(k) + " listening 127.0.0.1:" + port)) << k;
        EXPECT_TRUE(said(std::to_string(k) + " lines cts on dsr on")) << k;
    }
}

TEST_F(SimulatorTest, ACommandGoesToTheNumberedControllerOrToAll)
{
    EXPECT_TRUE(simulator.control("2 status 22222222"));
    EXPECT_EQ(replyOf(1), cncsim::ReplyFrame(0x11111111, 1));
    EXPECT_EQ(replyOf(2), cncsim::ReplyFrame(0x22222222, 1));
    EXPECT_TRUE(simulator.control("status 33333333"));
    // Controllers 1 and 2 have each replied once above, so this is their second reply, while
    // controller 3 replies for the first time.
    for (unsigned k = 1; k <= 3; ++k)
        EXPECT_EQ(replyOf(k), cncsim::ReplyFrame(0x33333333, k == 3 ? 1 : 2)) << k;
    EXPECT_TRUE(simulator.control("3 dsr off"));
    EXPECT_TRUE(said("3 lines cts on dsr off"));
    EXPECT_FALSE(said("1 lines cts on dsr off"));
}

TEST_F(SimulatorTest, SaysWhatItCannotDoAndStopsOnQuit)
{
    // There are three controllers, so 4 does not exist, and "status script" is refused because
    // this simulator was given no script. control still returns true, as only quit ends the run.
    for (const char* line : {"4 dsr off", "dsr maybe", "status xyz", "status script", "send 1", "suspend now", "bogus"}) {
        EXPECT_TRUE(simulator.control(line));
        EXPECT_TRUE(said("error: cannot do \"" + std::string(line) + "\"")) << line;
    }
    EXPECT_TRUE(simulator.control(""));
    EXPECT_FALSE(simulator.control("quit"));
    EXPECT_TRUE(said("stopping"));
}

TEST(SimulatorScript, EachControllerStartsItsOwnWayIntoTheScriptAndCanGoBackToIt)
{
    cncsim::Options options;
    options.controllers = 4;
    std::vector<std::string> lines;
    // The steps last hours, so the time the test itself takes cannot move a controller into the
    // next step.
    cncsim::Simulator simulator(options, [&](const std::string& line) { lines.push_back(line); },
                                cncsim::ParseStatusScript("1h 10\n1h 20\n2h 30", "fleet.script"));
    const auto replyOf = [&](unsigned controller) {
        return simulator.station(controller).controller().fromProgram(Request, cncsim::Clock::now());
    };
    // A round is 4 h: the controllers start 0, 1, 2 and 3 hours into it.
    const std::uint32_t expected[] = {0x10, 0x20, 0x30, 0x30};
    for (unsigned k = 1; k <= 4; ++k)
        EXPECT_EQ(replyOf(k), cncsim::ReplyFrame(expected[k - 1], 1)) << k;
    // A fixed word replaces the script only until "status script". Controller 2 then shows 0x20
    // again, its place an hour into the round, and its sequence number runs on through both
    // changes.
    EXPECT_TRUE(simulator.control("2 status 99"));
    EXPECT_EQ(replyOf(2), cncsim::ReplyFrame(0x99, 2));
    EXPECT_TRUE(simulator.control("2 status script"));
    EXPECT_EQ(replyOf(2), cncsim::ReplyFrame(0x20, 3));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "2 status script"), lines.end());
}

}  // namespace
