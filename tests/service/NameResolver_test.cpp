// What a look-up of the system's resolver gives, in the forms its users need: numeric text to
// connect to, or the resolver's words for why there is none. Look-ups through the loop, hanging
// ones among them, are tried with the network lines that use them (LoopNetworkDevice_test.cpp).

#include "NameResolver.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(NameResolver, GivesTheNumericAddressesOrTheResolversWords)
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
        const ResolvedName answer = NameResolver::SystemLookup(c.host, "1883");
        std::vector<std::string> addresses;
        for (const ResolvedName::Address& address : answer.addresses)
            addresses.push_back(NumericHost(address));
        EXPECT_EQ(addresses, c.addresses) << c.host;
        EXPECT_EQ(answer.status != 0, c.addresses.empty()) << c.host;
        if (c.addresses.empty()) {
            EXPECT_FALSE(LookupFailureWords(answer).empty()) << c.host;
        }
    }
}

// An answer runs for whoever asked (EventLoop.h): what its handler throws is told under that name.
TEST(NameResolver, AnswersForTheOwnerOfTheTaskThatAsked)
{
    std::vector<std::string> reports;
    EventLoop loop([&](const std::string& owner, const std::string& what) {
        reports.push_back(owner + ": " + what);
        if (reports.size() == 2)
            loop.Stop();
    });
    NameResolver names(loop, 1, [](const std::string&, const std::string&) { return ResolvedName{}; });
    {
        const EventLoop::OnBehalfOf owner(loop, "Lathe 3");
        names.Look("127.0.0.1", 23, [](const ResolvedName&) { throw std::runtime_error("numeric"); });
        names.Look("cnc-7", 23, [](const ResolvedName&) { throw std::runtime_error("looked up"); });
    }
    const auto guard = loop.At(EventLoop::Clock::now() + std::chrono::seconds(10), [&] { loop.Stop(); });
    loop.Run({});
    loop.Cancel(guard);
    EXPECT_EQ(reports, (std::vector<std::string>{"Lathe 3: numeric", "Lathe 3: looked up"}));
}

} // namespace
