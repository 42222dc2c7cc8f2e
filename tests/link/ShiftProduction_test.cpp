/*
 * Checks the production figures of a running shift: parts, scrap and cycle times, joined with the
 * state times the caller passes in. Parts reach ShiftProduction through Recall from the history or
 * through PartCounted as they happen, and InputsAt gives the figures for one shift at one moment.
 * UTC keeps local shift times equal to offsets from Day.
 */
#include "ShiftProduction.h"

#include "ScopedTimeZone.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t Minute = 60'000;
constexpr std::int64_t Hour = 60 * Minute;
constexpr std::int64_t Day = 1797292800000;  // 2026-12-15 00:00 UTC

class ShiftProductionInUtc : public testing::Test {
    ScopedTimeZone zone_{"UTC"};

protected:
    MachineProfile Profile() const
    {
        MachineProfile profile;
        profile.Shifts = {{1, 6 * 60, 14 * 60}, {2, 14 * 60, 22 * 60}};
        profile.IdealCycle = 80s;
        return profile;
    }
    // The morning shift's totals at 08:00: an hour running, half an hour idle, half an hour untold.
    static ShiftTime MorningAtEight()
    {
        ShiftTime totals{Day + 6 * Hour, Day + 14 * Hour, {}};
        // The remaining half hour of the two is given to no category, so that it has to show up as
        // time without a record.
        totals.Ms[static_cast<std::size_t>(StateCategory::Running)] = Hour;
        totals.Ms[static_cast<std::size_t>(StateCategory::Idle)] = 30 * Minute;
        return totals;
    }
};

TEST_F(ShiftProductionInUtc, StartsFromTheHistorysPartsOfTheShiftAndCountsOn)
{
    ShiftProduction production(Profile());
    // The part at 05:00 precedes the shift's start at 06:00. The 1 is scrap already known, to
    // which ScrapAdded brings 2 more.
    production.Recall({{"Lathe 3", Day + 5 * Hour, 70'000}, {"Lathe 3", Day + 6 * Hour + 10 * Minute, std::nullopt},
                       {"Lathe 3", Day + 7 * Hour, 90'000}},
                      1, Day + 7 * Hour + 30 * Minute);
    production.PartCounted({Day + 7 * Hour + 40 * Minute, 100'000});
    production.ScrapAdded(2, Day + 7 * Hour + 50 * Minute);

    const OeeInputs inputs = production.InputsAt(MorningAtEight(), Day + 8 * Hour, 2 * Hour - 15 * Minute);
    EXPECT_EQ(inputs.Parts, 3) << "the part before the shift is not its";
    EXPECT_EQ(inputs.Scrap, 3);
    EXPECT_EQ(inputs.LastCycleMs, 100'000);
    // Of the three parts, the one at 06:10 has no cycle and must not count as zero: (90,000 +
    // 100,000) / 2 = 95,000.
    EXPECT_EQ(inputs.AverageCycleMs, 95'000) << "of the parts with a cycle";
    EXPECT_EQ(inputs.IdealCycleMs, 80'000);
    EXPECT_EQ(inputs.LengthMs, 2 * Hour);
    EXPECT_EQ(inputs.PlannedMs, 2 * Hour - 15 * Minute);
    EXPECT_EQ(inputs.NoRecordMs, 30 * Minute);
    EXPECT_EQ(inputs.CategoryMs[static_cast<std::size_t>(StateCategory::Off)], 30 * Minute) << "No record is off's";
    EXPECT_FALSE(inputs.PlannedByCalendar);
}

TEST_F(ShiftProductionInUtc, TheNextShiftBeginsAtNothing)
{
    MachineProfile profile = Profile();
    // A break is what makes PlannedByCalendar true here; the profile without breaks gives false
    // above.
    profile.Breaks = {{1, 10 * 60, 10 * 60 + 15}};
    ShiftProduction production(profile);
    production.PartCounted({Day + 7 * Hour, std::nullopt});
    production.PartCounted({Day + 8 * Hour, 50'000});

    ShiftTime afternoon{Day + 14 * Hour, Day + 22 * Hour, {}};
    const OeeInputs before = production.InputsAt(afternoon, Day + 14 * Hour + 10 * Minute, 10 * Minute);
    EXPECT_EQ(before.Parts, 0) << "no part yet this shift";
    EXPECT_EQ(before.LastCycleMs, std::nullopt);
    EXPECT_TRUE(before.PlannedByCalendar);

    // The average is this part's own 60,000; the morning's 50,000 must not enter it.
    production.PartCounted({Day + 14 * Hour + 20 * Minute, 60'000});
    const OeeInputs after = production.InputsAt(afternoon, Day + 14 * Hour + 30 * Minute, 30 * Minute);
    EXPECT_EQ(after.Parts, 1);
    EXPECT_EQ(after.AverageCycleMs, 60'000);
}

} // namespace
