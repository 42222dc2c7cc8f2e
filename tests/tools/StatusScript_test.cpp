/*
 * Checks the reading and playing of status scripts. ParseStatusScript turns text into steps of
 * duration, word and line number, or throws a StatusScriptError whose full message is compared;
 * ReadStatusScript does the same from a file. stepAt is then asked which step is on at a given
 * time, and the step's line number serves to tell the steps apart.
 */
#include "StatusScript.h"

#include "ErrorOf.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using cncsim::ParseStatusScript;
using cncsim::ScriptStep;
using cncsim::StatusScriptError;

namespace {

TEST(StatusScript, ReadsStepsWithTheirUnitsAndLines)
{
    const struct {
        std::string text;
        std::vector<ScriptStep> steps;
    } cases[] = {
        {"90s 00000001", {{90s, 1, 1}}},
        {"1500ms 3\n2m 0xFEDCBA98\n1h 0X0", {{1500ms, 3, 1}, {2min, 0xFEDCBA98, 2}, {1h, 0, 3}}},
        {"# a day\n\n  \t\r\n 5s\tabc  # alarm\r\n#20s 1\n24h 1", {{5s, 0xABC, 4}, {24h, 1, 6}}},
        {"1ms ffffffff", {{1ms, 0xFFFFFFFF, 1}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseStatusScript(c.text, "day.script").steps(), c.steps) << c.text;
}

TEST(StatusScript, RefusesABadLineNamingFileLineAndFault)
{
    // A duration that cannot be read and one that is out of range get different messages: 1.5s is
    // bad, 25h is out of range. A script without steps has no line to blame, so its message names
    // the file alone.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"90s", "day.script:1: expected a duration and a status word, as in '90s 00000001'"},
        {"1s 1\n90s 1 2", "day.script:2: expected a duration and a status word, as in '90s 00000001'"},
        {"90 00000001", "day.script:1: bad duration '90': expected a whole number and ms, s, m or h, as in 1500ms or 90s"},
        {"1.5s 1", "day.script:1: bad duration '1.5s': expected a whole number and ms, s, m or h, as in 1500ms or 90s"},
        {"-5s 1", "day.script:1: bad duration '-5s': expected a whole number and ms, s, m or h, as in 1500ms or 90s"},
        {"5min 1", "day.script:1: bad duration '5min': expected a whole number and ms, s, m or h, as in 1500ms or 90s"},
        {"s 1", "day.script:1: bad duration 's': expected a whole number and ms, s, m or h, as in 1500ms or 90s"},
        {"0s 1", "day.script:1: duration '0s' out of range: a step lasts from 1ms to 24h"},
        {"25h 1", "day.script:1: duration '25h' out of range: a step lasts from 1ms to 24h"},
        {"999999999h 1", "day.script:1: duration '999999999h' out of range: a step lasts from 1ms to 24h"},
        {"# x\n5s 123456789", "day.script:2: bad status word '123456789': expected up to 8 hex digits"},
        {"5s counter", "day.script:1: bad status word 'counter': expected up to 8 hex digits"},
        {"", "day.script: no steps: a script needs at least one line such as '90s 00000001'"},
        {"# only a comment\n\n", "day.script: no steps: a script needs at least one line such as '90s 00000001'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageOf<StatusScriptError>([&] { ParseStatusScript(c.text, "day.script"); }), c.message) << c.text;
}

TEST(StatusScript, ReadsItsFileOrSaysWhyNot)
{
    TempFolder folder;
    folder.writeFile("day.script", "10s 1\n20s 2\n");
    EXPECT_EQ(cncsim::ReadStatusScript(folder.file("day.script")).length(), 30s);
    // The end of this message is the system's own text for a missing file.
    EXPECT_EQ(MessageOf<StatusScriptError>([&] { cncsim::ReadStatusScript(folder.file("none.script")); }),
              folder.file("none.script") + ": cannot read: No such file or directory");
}

TEST(StatusScript, PlaysEachStepForItsDurationInALoop)
{
    const auto script = ParseStatusScript("10s 1\n500ms 2\n20s 3", "day.script");
    ASSERT_EQ(script.length(), 30500ms);
    const struct {
        std::chrono::milliseconds sinceStart;
        int line;
    } cases[] = {
        {0ms, 1},     {9999ms, 1},  {10s, 2},      {10499ms, 2}, {10500ms, 3}, {30499ms, 3},
        {30500ms, 1}, {40500ms, 2}, {-1ms, 3},     {-20001ms, 2}, {-30500ms, 1}, {30500ms * 1000 + 10200ms, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(script.stepAt(c.sinceStart).line, c.line) << c.sinceStart.count() << " ms";
}

}  // namespace
