#include "PartCounter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One step of a script: a word decoded, the machine starting or stopping to run, a new Link.
struct Step {
    enum Kind { Word, Runs, Stops, NewLink } What;
    std::int64_t AtMs;
    std::uint32_t Bits = 0;
};

// The parts the script counted, as "at:cycle" ("at:-" without a cycle).
std::vector<std::string> Play(PartCounter& counter, const std::vector<Step>& script)
{
    std::vector<std::string> parts;
    for (const Step& step : script) {
        switch (step.What) {
        case Step::Word:
            if (const auto part = counter.Decoded(step.Bits, step.AtMs))
                parts.push_back(std::to_string(part->TimeUtcMs) + ":" + (part->CycleMs ? std::to_string(*part->CycleMs) : "-"));
            break;
        case Step::Runs:
        case Step::Stops:
            counter.RunningChanged(step.What == Step::Runs, step.AtMs);
            break;
        case Step::NewLink:
            counter.Restart();
            break;
        }
    }
    return parts;
}

// Bit 2 is the part's bit; bit 0 beside it changes nothing.
const std::vector<Step> Script = {
    {Step::Runs, 0},          {Step::Word, 0, 0x4},      {Step::Word, 10, 0x0},  // first part: no cycle
    {Step::Word, 15, 0x1},    {Step::Word, 20, 0x4},     {Step::Stops, 40},      {Step::Runs, 50},
    {Step::Word, 70, 0x1},                                                      // ran 30 + 20
    {Step::Word, 80, 0x0},    {Step::Word, 85, 0x4},     {Step::NewLink, 90},    {Step::Word, 95, 0x0},  // the new Link's first word
    {Step::Word, 100, 0x4},   {Step::Word, 110, 0x0},                            // first of the Link
    {Step::Stops, 115},       {Step::Word, 120, 0x4},    {Step::Word, 130, 0x0},  // ran 5
};

TEST(PartCounter, CountsTheEdgeTheProfileNamesWithTheRunningTimeSinceThePreviousPartOfTheLink)
{
    PartCounter falls(PartCounting{2, BitEdge::Falls});
    EXPECT_EQ(Play(falls, Script), (std::vector<std::string>{"10:-", "70:50", "110:-", "130:5"}));
    EXPECT_EQ(falls.Counted(), 4);

    PartCounter rises(PartCounting{2, BitEdge::Rises});
    EXPECT_EQ(Play(rises, Script), (std::vector<std::string>{"20:-", "85:55", "100:-", "120:15"}))
        << "85: ran 20-40 and 50-85; the word at 95 after the new Link only sets the level";

    PartCounter none;
    EXPECT_EQ(Play(none, Script), std::vector<std::string>{});
}

TEST(PartCounter, AnotherBitCountsFromItsOwnLevelAndNoneStopsCounting)
{
    PartCounter counter(PartCounting{0, BitEdge::Falls});
    counter.RunningChanged(true, 0);
    EXPECT_FALSE(counter.Decoded(0x1, 0));
    EXPECT_TRUE(counter.Decoded(0x0, 10));
    counter.SetCounting(PartCounting{1, BitEdge::Falls});
    EXPECT_FALSE(counter.Decoded(0x2, 20));
    const auto part = counter.Decoded(0x0, 30);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->CycleMs, 20) << "the cycle runs on from the previous part";
    counter.SetCounting(std::nullopt);
    EXPECT_FALSE(counter.Decoded(0x2, 40));
    EXPECT_FALSE(counter.Decoded(0x0, 50));
    EXPECT_EQ(counter.Counted(), 2);
}

} // namespace
