/*
 * Plays timed sequences of replies, ticks and changes into a StatusPacing and checks after each
 * step which word, if any, went out. Time is passed in with every call, so the tests need no
 * waiting. A word that comes too soon is held, and a later tick, reply or change releases the
 * newest one unless it equals the word already published.
 */
#include "StatusPacing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// One thing the pacing is told at a time (ms on the caller's clock), and the word published
// after it: none when nothing went out.
struct Step {
    // Reply goes to Decoded, Tick to Ticked and Change to SentWithChange. Word is read only for a
    // Reply; the 0 in the other steps is filler.
    enum Kind { Reply, Tick, Change } What;
    std::int64_t AtMs;
    std::uint32_t Word = 0;
    std::optional<std::uint32_t> Sent;  // the word that went out at this step
};

struct Case {
    std::string Name;
    std::vector<Step> Steps;
};

TEST(StatusPacing, SendsAWordAtMostOnceAnIntervalAndNeverLosesTheLastOfABurst)
{
    // The interval's edge is inclusive: a held word stays back at 999 and goes out at 1000. After
    // a change sends a word at 150, the next may go at 1150, so the tick at 1000 stays silent.
    const std::vector<Case> cases{
        {"the first word goes out at once", {{Step::Reply, 0, 1, 1}}},
        {"a steady word goes out once",
         {{Step::Reply, 0, 1, 1}, {Step::Reply, 200, 1, {}}, {Step::Tick, 1200, 0, {}}, {Step::Reply, 5000, 1, {}}}},
        {"a burst: the first at once, the newest at the tick once the interval passed",
         {{Step::Reply, 0, 1, 1},
          {Step::Reply, 100, 2, {}},
          {Step::Reply, 200, 3, {}},
          {Step::Tick, 300, 0, {}},
          {Step::Tick, 999, 0, {}},
          {Step::Tick, 1000, 0, 3},
          {Step::Tick, 1100, 0, {}}}},
        {"a word every reply goes out once an interval",
         {{Step::Reply, 0, 1, 1},
          {Step::Reply, 500, 2, {}},
          {Step::Reply, 1000, 3, 3},
          {Step::Reply, 1500, 4, {}},
          {Step::Reply, 2000, 5, 5}}},
        {"a burst that comes back to the published word sends nothing more",
         {{Step::Reply, 0, 1, 1}, {Step::Reply, 100, 2, {}}, {Step::Reply, 200, 1, {}}, {Step::Tick, 1500, 0, {}}}},
        {"a change takes the held word along at once, and the interval runs from there",
         {{Step::Reply, 0, 1, 1},
          {Step::Reply, 100, 2, {}},
          {Step::Change, 150, 0, 2},
          {Step::Tick, 1000, 0, {}},
          {Step::Reply, 1000, 3, {}},
          {Step::Tick, 1150, 0, 3}}},
        {"a change with no new word leaves the interval as it was",
         {{Step::Reply, 0, 1, 1}, {Step::Change, 900, 0, {}}, {Step::Reply, 1000, 2, 2}}},
    };
    for (const Case& c : cases) {
        // A fresh object for each case, so nothing is published yet and its first word goes out at
        // once.
        StatusPacing pacing(1000ms);
        for (const Step& step : c.Steps) {
            // Taken before the call because a Change step yields no sent flag here; its sending
            // shows only as a difference in Published().
            const std::optional<std::uint32_t> before = pacing.Published();
            bool sent = false;
            if (step.What == Step::Reply)
                sent = pacing.Decoded(step.Word, step.AtMs);
            else if (step.What == Step::Tick)
                sent = pacing.Ticked(step.AtMs);
            else
                pacing.SentWithChange(step.AtMs);
            const std::optional<std::uint32_t> wentOut =
                step.What == Step::Change ? (pacing.Published() != before ? pacing.Published() : std::nullopt)
                                          : (sent ? pacing.Published() : std::nullopt);
            EXPECT_EQ(wentOut, step.Sent) << c.Name << ", at " << step.AtMs << " ms";
        }
    }
}

TEST(StatusPacing, WithoutAnIntervalEveryNewWordGoesOutAtOnce)
{
    // With a zero interval even words in the same millisecond pass, but a repeat of the published
    // word is still held back.
    StatusPacing pacing(0ms);
    EXPECT_TRUE(pacing.Decoded(1, 0));
    EXPECT_TRUE(pacing.Decoded(2, 0));
    EXPECT_FALSE(pacing.Decoded(2, 0));
    EXPECT_EQ(pacing.Published(), 2u);
}

} // namespace
