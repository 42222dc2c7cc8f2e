/*
 * Checks that the soft limit on open files rises to what is asked, is never lowered and stops at
 * the hard limit, above which a shortage is reported.
 */
#include "DescriptorLimit.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {

// The process's own limit, lowered and raised again within what the hard limit allows.
TEST(DescriptorLimit, RaisesTheSoftLimitUpToTheHardOne)
{
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // Leaves room below the hard limit for the 200 asked for further down.
    ASSERT_GE(before.rlim_max, 256u);
    rlimit lowered = before;
    lowered.rlim_cur = 128;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    EXPECT_EQ(RaiseDescriptorLimit(200).soft, 200u);
    EXPECT_EQ(RaiseDescriptorLimit(100).soft, 200u) << "never lowered";
    const DescriptorLimit capped = RaiseDescriptorLimit(before.rlim_max + 1);
    EXPECT_EQ(capped.soft, before.rlim_max);
    EXPECT_EQ(DescriptorShortage(before.rlim_max + 1, capped).empty(), false);
    ::setrlimit(RLIMIT_NOFILE, &before);
}

}  // namespace
