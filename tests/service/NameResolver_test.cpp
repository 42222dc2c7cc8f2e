// What a look-up of the system's resolver gives, in the forms its users need: numeric text to
// connect to, or the resolver's words for why there is none. Look-ups through the loop, hanging
// ones among them, are tried with the network lines that use them (LoopNetworkDevice_test.cpp).

#include "NameResolver.h"

#include <gtest/gtest.h>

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

} // namespace
