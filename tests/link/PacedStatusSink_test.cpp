#include "PacedStatusSink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// What reached the publisher behind the pacing, one line a call.
class Calls : public RecordingSink {
public:
    void StateChanged(const StateChange& change) override { Lines.push_back("state " + change.State); }
    void StatusDecoded(std::uint32_t word, std::int64_t utcMs) override
    {
        Lines.push_back("word " + std::to_string(word) + " at " + std::to_string(utcMs));
    }
    void ConditionChanged(LinkCondition condition, const std::string&) override
    {
        Lines.push_back(std::string("link ").append(LinkConditionText(condition)));
    }
    void Alive(std::int64_t utcMs) override { Lines.push_back("alive " + std::to_string(utcMs)); }
    std::vector<std::string> Lines;
};

} // namespace

TEST(PacedStatusSink, PassesAWordAloneOncePerIntervalAndEverythingElseAtOnce)
{
    Calls publisher;
    PacedStatusSink paced(publisher, 1000ms);
    paced.ConditionChanged(LinkCondition::Polling, "");
    paced.StatusDecoded(1, 0);
    paced.StatusDecoded(2, 165);
    paced.Alive(330);
    paced.StatusDecoded(3, 495);
    paced.StateChanged({"m", 500, "Feed hold", StateCategory::Hold, 3});  // takes word 3 along
    paced.Alive(1200);
    paced.StatusDecoded(4, 1600);  // more than the interval after the state's word: at once
    paced.StatusDecoded(5, 1700);
    paced.Alive(2500);
    paced.Alive(2640);  // the newest word held goes out at the first tick past the interval
    EXPECT_EQ(publisher.Lines, (std::vector<std::string>{"link polling", "word 1 at 0", "alive 330", "state Feed hold",
                                                         "alive 1200", "word 4 at 1600", "alive 2500",
                                                         "word 5 at 2640", "alive 2640"}));
}
