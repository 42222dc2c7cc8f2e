/*
 * Checks how a timeline of machine states becomes a list of stops, how reasons are attached to
 * those stops, and how the reasons are totalled and ranked. The first test turns a table of
 * durations into segments, passes them through StopsWithin and compares a shortened form of the
 * result. The second hands the stops found by StopsWithin to AttachReasons, which changes the list
 * in place, and the third gives RankReasons stops made by hand.
 */
#include "StopList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr StateCategory Running = StateCategory::Running;
constexpr StateCategory Idle = StateCategory::Idle;
constexpr StateCategory Hold = StateCategory::Hold;
constexpr StateCategory Alarm = StateCategory::Alarm;
constexpr StateCategory Off = StateCategory::Off;

struct Piece {
    std::int64_t Ms;
    const char* State;
    StateCategory Category;
};

// Segments one after another from 0.
std::vector<StateSegment> Segments(const std::vector<Piece>& pieces)
{
    std::vector<StateSegment> segments;
    // The end of one piece is the start of the next, so there are no gaps: pieces of 10, 5 and 5
    // become 0 to 10, 10 to 15 and 15 to 20.
    std::int64_t at = 0;
    for (const Piece& piece : pieces) {
        segments.push_back({at, at + piece.Ms, piece.State, piece.Category});
        at += piece.Ms;
    }
    return segments;
}

struct Found {
    std::int64_t Start;
    std::int64_t End;
    std::string State;
    bool Open;
    bool operator==(const Found&) const = default;
};

std::vector<Found> Brief(const std::vector<Stop>& stops)
{
    std::vector<Found> found;
    for (const Stop& stop : stops)
        found.push_back({stop.StartMs, stop.EndMs, stop.State, stop.Open});
    return found;
}

struct StopCase {
    const char* What;
    std::vector<Piece> Pieces;
    StopListOptions Options;
    bool OpenAtEnd;
    std::vector<Found> Expected;
};

TEST(StopList, StopsAreTheStretchesNotRunningNamedByTheirFirstStateMergedThenThinned)
{
    // Options holds the shortest stop to keep, then the gap below which stops merge. With a gap of
    // 3, the stops 0 to 5 and 7 to 12 become one, while the next at 15 stays apart because 15 - 12
    // is not less than 3. With {4, 2}, two stops of 2 first merge into 0 to 5 and so pass the
    // limit of 4, which the lone alarm of 2 does not.
    const std::vector<StopCase> cases = {
        {"a stretch of several states is one stop, named by the first",
         {{10, "Running", Running}, {5, "Idle", Idle}, {5, "Feed hold", Hold}, {10, "Running", Running}, {3, "Alarm", Alarm}},
         {}, false, {{10, 20, "Idle", false}, {30, 33, "Alarm", false}}},
        {"the last stop lasts on at the end", {{10, "Running", Running}, {3, "Alarm", Alarm}}, {}, true, {{10, 13, "Alarm", true}}},
        {"a stop that ended before the end is not open", {{3, "Alarm", Alarm}, {10, "Running", Running}}, {}, true, {{0, 3, "Alarm", false}}},
        {"No record is no stop and parts stops",
         {{5, "Idle", Idle}, {5, NoRecordState, Off}, {5, "No link", Off}}, {}, false, {{0, 5, "Idle", false}, {10, 15, "No link", false}}},
        {"stops less than the gap apart are one",
         {{5, "Idle", Idle}, {2, "Running", Running}, {5, "Feed hold", Hold}, {3, "Running", Running}, {1, "Alarm", Alarm}},
         {0, 3}, false, {{0, 12, "Idle", false}, {15, 16, "Alarm", false}}},
        {"merged before the short ones go",
         {{2, "Idle", Idle}, {1, "Running", Running}, {2, "Idle", Idle}, {5, "Running", Running}, {2, "Alarm", Alarm}},
         {4, 2}, false, {{0, 5, "Idle", false}}},
        {"without merging both short ones go",
         {{2, "Idle", Idle}, {1, "Running", Running}, {2, "Idle", Idle}}, {3, 0}, false, {}},
        {"an open stop is kept open through a merge",
         {{2, "Idle", Idle}, {1, "Running", Running}, {2, "Alarm", Alarm}}, {0, 2}, true, {{0, 5, "Idle", true}}},
        {"nothing but running", {{10, "Running", Running}}, {}, true, {}},
    };
    for (const StopCase& c : cases)
        EXPECT_EQ(Brief(StopsWithin(Segments(c.Pieces), c.Options, c.OpenAtEnd)), c.Expected) << c.What;
}

TEST(StopList, TheNewestReasonGivenForAStopsStartHoldsAndATakenBackOneLeavesNone)
{
    std::vector<Stop> stops = StopsWithin(Segments({{10, "Idle", Idle}, {10, "Running", Running}, {10, "Alarm", Alarm},
                                                    {10, "Running", Running}, {10, "Idle", Idle}}));
    ASSERT_EQ(stops.size(), 3u);
    // A reason belongs to the stop with exactly its start, and for one start the highest last
    // number wins whatever the list order: 900 beats 500 at 20.
    AttachReasons(stops, {
                             {"Lathe 3", 20, "Setup", true, "ann", 900},        // newer, told first
                             {"Lathe 3", 20, "Tool change", false, "bob", 500},
                             {"Lathe 3", 0, "Waiting for material", false, "ann", 100},
                             {"Lathe 3", 0, std::nullopt, true, "ann", 200},     // taken back
                             {"Lathe 3", 25, "Break", true, "ann", 300},         // no stop starts there
                             {"Lathe 3", 40, "Tool change", false, "ann", 300},
                         });
    // The entry at 200 has no reason and replaces the one at 100. Its planned flag is true, yet
    // the stop must end up unplanned.
    EXPECT_EQ(stops[0].Reason, std::nullopt);
    EXPECT_FALSE(stops[0].Planned);
    EXPECT_EQ(stops[1].Reason, "Setup");
    EXPECT_TRUE(stops[1].Planned);
    EXPECT_EQ(stops[2].Reason, "Tool change");
    EXPECT_FALSE(stops[2].Planned);
}

TEST(StopList, ReasonsRankByTimeThenByStopsWithTheUnexplainedUnderNone)
{
    auto stop = [](std::int64_t ms, std::optional<std::string> reason, bool planned) {
        // Starting at 0 makes the end equal to the length, so ms is what gets added up.
        return Stop{0, ms, "Idle", Idle, std::move(reason), planned, false};
    };
    const std::vector<Stop> stops = {stop(10, "Tool change", false), stop(30, std::nullopt, false), stop(15, "Tool change", false),
                                     stop(25, "Setup", true)};
    // Tool change sums 10 and 15 to 25, level with Setup, and goes first with two stops against
    // one.
    EXPECT_EQ(RankReasons(stops), (std::vector<ReasonTotal>{{std::nullopt, false, 1, 30},
                                                            {"Tool change", false, 2, 25},
                                                            {"Setup", true, 1, 25}}));
    EXPECT_TRUE(RankReasons({}).empty());
}

} // namespace
