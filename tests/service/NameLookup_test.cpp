// The broker's name is looked up off the loop: the result comes through the post, and a look-up
// given up on (the service stopping) neither holds its owner up nor reaches it later.

#include "NameLookup.h"

#include "HeldHandOvers.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

TEST(NameLookup, GivesTheNumericAddressesOrTheResolversWords)
{
    const struct {
        std::string host;
        std::vector<std::string> addresses;  // none: the resolver's words instead
    } cases[] = {
        {"127.0.0.1", {"127.0.0.1"}},
        {"::1", {"::1"}},
        {"no-such-broker.invalid", {}},  // "Name or service not known", or a failure to ask
    };
    for (const auto& c : cases) {
        const NameLookup::Result result = NameLookup::ResolveHost(c.host);
        EXPECT_EQ(result.Error.empty(), !c.addresses.empty()) << c.host << ": " << result.Error;
        EXPECT_EQ(result.Addresses, c.addresses) << c.host;
    }
}

TEST(NameLookup, TheResultComesOnlyThroughThePost)
{
    HeldHandOvers held;
    std::optional<NameLookup::Result> got;
    NameLookup lookup("broker.shop", held.post(), [&](NameLookup::Result result) { got = std::move(result); },
                      [](const std::string& host) { return NameLookup::Result{{host + "-address"}, ""}; });
    ASSERT_TRUE(held.waitForOne());
    EXPECT_FALSE(got.has_value()) << "not before the post ran";
    held.runAll();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->Addresses, std::vector<std::string>{"broker.shop-address"});
}

// A resolver that waits on a dead name server: the owner goes at once, and the result that
// comes later reaches nobody.
TEST(NameLookup, AnOwnerGivingUpIsNeverHeldUpNorToldLater)
{
    HeldHandOvers held;
    const auto answer = std::make_shared<std::latch>(1);  // the resolver's thread may outlive the test
    bool told = false;
    auto lookup = std::make_unique<NameLookup>(
        "broker.shop", held.post(), [&](NameLookup::Result) { told = true; },
        [answer](const std::string&) {
            answer->wait();
            return NameLookup::Result{{"10.0.0.1"}, ""};
        });
    auto destroyed = std::async(std::launch::async, [&] { lookup.reset(); });
    const bool returned = destroyed.wait_for(10s) == std::future_status::ready;
    answer->count_down();
    EXPECT_TRUE(returned) << "the owner waited for the resolver";
    destroyed.wait();
    held.waitForOne(200ms);
    held.runAll();
    EXPECT_FALSE(told);
}

} // namespace
