/*
 * Checks the strict match of a variable against a stream's two numbers, and the UTC prefix of log
 * lines.
 */
#include "LogStamp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LogStamp, StandardErrorIsTheJournalOnlyWhenTheVariableNamesItsVeryStream)
{
    struct Case {
        std::string Variable;
        bool Names;
    };
    // Both halves must match whole: a missing half, trailing letter, hex prefix or minus sign
    // gives false.
    const std::vector<Case> cases{
        {"64769:1234", true},
        {"64769:1235", false},
        {"64768:1234", false},
        {"64769:", false},
        {":1234", false},
        {"64769", false},
        {"", false},
        {"64769:1234x", false},
        {"0x40:1234", false},
        {"-1:1234", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NamesStream(c.Variable, 64769, 1234), c.Names) << c.Variable;
}

TEST(LogStamp, ALineStartsWithItsUtcTime)
{
    // The count is milliseconds since 1970, so its last three digits, 207, become the fraction.
    EXPECT_EQ(StampedLine(1797342109207, "m1: polling"), "2026-12-15T13:41:49.207Z m1: polling");
}

} // namespace
