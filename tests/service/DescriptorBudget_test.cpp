/*
 * Checks the descriptor arithmetic and the startup complaint built on it, with no real descriptors
 * opened. One test turns made-up fleets into a needed count, and the other sets such a count
 * against a pair of soft and hard limits and compares the whole message.
 */
#include "DescriptorBudget.h"

#include <gtest/gtest.h>

namespace {

// Only the first withAdapter controllers get a port of their own, the rest get 0: Fleet(3, 1)
// gives 7878, 0, 0.
ServiceConfig Fleet(int controllers, int withAdapter)
{
    ServiceConfig config;
    for (int k = 0; k < controllers; ++k) {
        ControllerSettings controller;
        controller.Name = "m";
        controller.Name += std::to_string(k);
        controller.Address = "rfc2217://10.0.0.1:4001";
        controller.MTConnectPort = k < withAdapter ? static_cast<std::uint16_t>(7878 + k) : 0;
        config.Controllers.push_back(controller);
    }
    return config;
}

TEST(DescriptorBudget, CountsTwoAControllerAndEachAdaptersClients)
{
    struct Case {
        int controllers, withAdapter;
        std::uint64_t needed;
    };
    // An empty fleet needs 64 and a controller adds 2, so {3, 1} comes to 64 + 6 = 70 and its one
    // adapter to the other 5.
    for (const Case& c : std::initializer_list<Case>{{0, 0, 64}, {1000, 0, 2064}, {3, 1, 75}, {10000, 0, 20064}})
        EXPECT_EQ(DescriptorsNeeded(Fleet(c.controllers, c.withAdapter)), c.needed) << c.controllers;
}

TEST(DescriptorBudget, SaysWhatIsShortAndWhatToRaise)
{
    struct Case {
        std::uint64_t needed;
        DescriptorLimit limit;
        std::string problem;
    };
    const std::string raise = ": raise the limit on open files (LimitNOFILE= in the service unit, ulimit -n in a shell)";
    // The soft limit decides and may be met exactly: 2064 of 2064 is no problem, while 2063 is one
    // however high the hard limit.
    for (const Case& c : std::initializer_list<Case>{
             {2064, {65536, 65536}, ""},
             {2064, {2064, 2064}, ""},
             {2064, {1024, 1024}, "2064 open descriptors are needed, the limit is 1024 (hard limit 1024)" + raise},
             {2064, {2063, 524288}, "2064 open descriptors are needed, the limit is 2063 (hard limit 524288)" + raise},
         })
        EXPECT_EQ(DescriptorLimitProblem(c.needed, c.limit), c.problem) << c.limit.soft;
}

}  // namespace
