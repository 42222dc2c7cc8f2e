/*
 * Checks the limit on traffic lines: a fixed number may be written per window, the surplus is only
 * counted, and one summary line tells how many were left out. The times are passed in, so no test
 * has to wait.
 */
#include "Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::chrono_literals;
using cncsim::Clock;
using cncsim::Log;

namespace {

TEST(Log, SumsUpTrafficBeyondItsShareOfASecond)
{
    // Declared before the log, which writes into it through its callback.
    std::vector<std::string> lines;
    Log log([&](const std::string& line) { lines.push_back(line); }, "2 ");
    const auto start = Clock::now();
    for (std::size_t k = 0; k < Log::TrafficLinesPerSecond + 1234; ++k)
        log.traffic("rx " + std::to_string(k), start + 1ms);
    log.say("lines cts on dsr off");
    // Of the traffic only the permitted share is written; the one line on top is the one from
    // say().
    ASSERT_EQ(lines.size(), Log::TrafficLinesPerSecond + 1);
    EXPECT_EQ(lines.front(), "2 rx 0");
    EXPECT_EQ(lines.back(), "2 lines cts on dsr off") << "the simulator's own lines always go out";

    // The window begins with the first traffic line, at 1 ms, not with the creation of the log.
    ASSERT_EQ(log.nextFlush(), start + 1ms + Log::Window);
    log.flush(start + 500ms);
    EXPECT_EQ(lines.size(), Log::TrafficLinesPerSecond + 1) << "not before the second is over";
    log.flush(start + 1ms + Log::Window);
    EXPECT_EQ(lines.back(), "2 ... 1234 more lines");
    // With the summary written nothing is pending, so there is no time left to wait for.
    EXPECT_FALSE(log.nextFlush());

    log.traffic("rx again", start + 1ms + Log::Window);
    EXPECT_EQ(lines.back(), "2 rx again") << "a new second, a new share";
}

// Nobody calls flush() here: the next traffic line finds the old window over and has to write its
// summary first, or the count would appear after later lines or get lost.
TEST(Log, ANewSecondWritesTheLastOnesSummaryFirst)
{
    std::vector<std::string> lines;
    Log log([&](const std::string& line) { lines.push_back(line); });
    const auto start = Clock::now();
    for (std::size_t k = 0; k < Log::TrafficLinesPerSecond + 1; ++k)
        log.traffic("tx", start);
    log.traffic("later", start + 2s);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "... 1 more lines");
    EXPECT_EQ(lines.back(), "later");
}

}  // namespace
