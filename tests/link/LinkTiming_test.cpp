/*
 * Checks that the relink delay doubles per failure from 1000 ms and stops at 30000, where six
 * would give 32000.
 */
#include "LinkTiming.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(RelinkDelay, DoublesFromOneSecondToThirty)
{
    const std::pair<int, int> cases[] = {{0, 1000}, {1, 1000}, {2, 2000}, {3, 4000}, {5, 16000}, {6, 30000}, {50, 30000}};
    for (const auto& [failures, milliseconds] : cases)
        EXPECT_EQ(RelinkDelay(failures).count(), milliseconds) << failures;
}

} // namespace
