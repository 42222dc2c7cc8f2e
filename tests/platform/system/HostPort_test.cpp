/*
 * Runs ParseHostPort over a table of texts and checks both outcomes: the HostPort it returns, or
 * the exact message of the EHostPort it throws. MessageOf catches the exception, so one loop
 * serves accepted and refused rows alike. A second test passes a lowest port as the extra argument
 * and shows that it moves the accepted range and the wording of the message.
 */
#include "HostPort.h"

#include "ErrorOf.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(HostPort, ReadsNamesAndAddressesAndSaysWhatIsWrongWithTheRest)
{
    // The port is what follows the last colon outside brackets: host:80:81 is refused for the host
    // 'host:80', not for its port. A number too long to hold, such as the one of twenty nines, is
    // reported as not a number, while 65536 is still read and reported as out of range.
    const struct {
        std::string text;
        std::optional<HostPort> read;  // nullopt: refused with problem
        std::string problem;
    } cases[] = {
        {"broker.shop:1883", HostPort{"broker.shop", 1883}, ""},
        {"cnc-room:1", HostPort{"cnc-room", 1}, ""},
        {"127.0.0.1:65535", HostPort{"127.0.0.1", 65535}, ""},
        {"[::1]:4001", HostPort{"::1", 4001}, ""},
        {"[fe80::1%eth0]:23", HostPort{"fe80::1%eth0", 23}, ""},
        {"[::ffff:192.0.2.1]:80", HostPort{"::ffff:192.0.2.1", 80}, ""},
        {"", std::nullopt, "no port"},
        {"host", std::nullopt, "no port"},
        {"host:", std::nullopt, "no port"},
        {"[::1]", std::nullopt, "no port"},
        {":4001", std::nullopt, "no host"},
        {"[]:4001", std::nullopt, "no host"},
        {"host:0", std::nullopt, "port 0 out of range 1 to 65535"},
        {"host:65536", std::nullopt, "port 65536 out of range 1 to 65535"},
        {"host:99999999999999999999", std::nullopt, "port '99999999999999999999' is not a number"},
        {"host:40x1", std::nullopt, "port '40x1' is not a number"},
        {"host:+80", std::nullopt, "port '+80' is not a number"},
        {"host:4001?logging=debug", std::nullopt, "port '4001?logging=debug' is not a number"},
        {"::1:4001", std::nullopt, "an IPv6 address goes in brackets: [::1]:4001"},
        {"[::1:4001", std::nullopt, "no ']' after the IPv6 address"},
        {"[::1]4001", std::nullopt, "':' and the port expected after ']'"},
        {"[host]:4001", std::nullopt, "'host' is not an IPv6 address"},
        {"[fe80::1%]:4001", std::nullopt, "'fe80::1%' is not an IPv6 address"},
        {"mqtts://broker:8883", std::nullopt, "scheme 'mqtts://' where the host goes"},
        {"a b:80", std::nullopt, "'a b' is not a host name"},
        {"host..shop:80", std::nullopt, "'host..shop' is not a host name"},
        {"host:80:81", std::nullopt, "'host:80' is not a host name"},
        {"192.0.2.256:80", std::nullopt, "'192.0.2.256' is not an IPv4 address"},
        {"192.0.2:80", std::nullopt, "'192.0.2' is not an IPv4 address"},
        {"192.0.2.1.:80", std::nullopt, "'192.0.2.1.' is not an IPv4 address"},
        {"192.0.2.1.5:80", std::nullopt, "'192.0.2.1.5' is not an IPv4 address"},
        {"0.0.0.0:80", HostPort{"0.0.0.0", 80}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Stays nullopt when ParseHostPort throws, because the assignment in the lambda is then
        // never reached; that is what refused rows expect.
        std::optional<HostPort> read;
        const auto problem = MessageOf<EHostPort>([&] { read = ParseHostPort(c.text); });
        EXPECT_EQ(read, c.read);
        // With nothing thrown there is no message, and value_or turns that into the empty problem
        // of an accepted row.
        EXPECT_EQ(problem.value_or(""), c.problem);
    }
}

TEST(HostPort, ALowestPortOfZeroLetsAListenerTakeAnyFreePort)
{
    // The second argument is the lowest port allowed. Without it the same port is refused, as the
    // host:0 row above shows.
    EXPECT_EQ(ParseHostPort("127.0.0.1:0", 0), (HostPort{"127.0.0.1", 0}));
    // The upper limit stays at 65535, and the message names the lower limit actually in force.
    EXPECT_EQ(MessageOf<EHostPort>([] { ParseHostPort("127.0.0.1:65536", 0); }), "port 65536 out of range 0 to 65535");
}

}  // namespace
