#include "ControlLine.h"
#include "Options.h"

#include "ErrorOf.h"

#include <gtest/gtest.h>

using cncsim::Options;
using cncsim::ParseOptions;

namespace {

TEST(Options, ReadsEveryOption)
{
    const Options options = ParseOptions({"--listen", "[::1]:5000", "--port-file", "p", "--cts", "off", "--dsr", "on",
                                          "--status", "0xabc", "--every", "165", "--controllers", "100",
                                          "--replace-client"});
    EXPECT_EQ(options.host, "::1");
    EXPECT_EQ(options.port, 5000u);
    EXPECT_EQ(options.portFile, "p");
    EXPECT_FALSE(options.cts);
    EXPECT_TRUE(options.dsr);
    EXPECT_EQ(options.status, 0xABCu);
    EXPECT_EQ(options.every, std::chrono::milliseconds(165));
    EXPECT_EQ(options.controllers, 100u);
    EXPECT_TRUE(options.replaceClient);
    EXPECT_FALSE(options.help);

    const Options defaults = ParseOptions({"--port", "7000", "--status", "counter"});
    EXPECT_EQ(defaults.host, "127.0.0.1");
    EXPECT_EQ(defaults.port, 7000u);
    EXPECT_EQ(defaults.status, std::nullopt);
    EXPECT_EQ(defaults.controllers, 1u);
    EXPECT_FALSE(defaults.replaceClient);
    EXPECT_TRUE(ParseOptions({"--help"}).help);
}

TEST(Options, RefusesWhatItCannotUseWithTheReason)
{
    const struct {
        std::vector<std::string> arguments;
        const char* reason;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--status"}, "missing value after --status"},
        {{"--status", "123456789"}, "bad option --status 123456789"},
        {{"--listen", "5000"}, "bad option --listen 5000"},
        {{"--listen", ":5000"}, "bad option --listen :5000"},
        {{"--port", "65536"}, "bad option --port 65536"},
        {{"--every", "-5"}, "bad option --every -5"},
        {{"--controllers", "0"}, "bad option --controllers 0"},
        {{"--controllers", "1001"}, "bad option --controllers 1001"},
        {{"--device", "/dev/ttyS0", "--controllers", "2"}, "--device serves one controller; --controllers needs network ports"},
        {{"--port", "65535", "--controllers", "2"}, "--controllers 2 from port 65535 runs past port 65535"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageOf<std::invalid_argument>([&] { ParseOptions(c.arguments); }), c.reason) << c.reason;
}

TEST(ControlLine, TakesAnOptionalControllerNumber)
{
    const struct {
        std::string line;
        std::optional<unsigned> controller;
        std::string command;
        std::string argument;
    } cases[] = {
        {"dsr off", std::nullopt, "dsr", "off"},
        {"3 status 1234ABCD", 3u, "status", "1234ABCD"},
        {"  send 12 ff 14 \r", std::nullopt, "send", "12 ff 14"},
        {"quit\r", std::nullopt, "quit", ""},
        {"12 drop", 12u, "drop", ""},
        {"", std::nullopt, "", ""},
        {"0 cts on", std::nullopt, "0", "cts on"},
    };
    for (const auto& c : cases) {
        const auto parsed = cncsim::ParseControlLine(c.line);
        EXPECT_EQ(parsed.controller, c.controller) << c.line;
        EXPECT_EQ(parsed.command, c.command) << c.line;
        EXPECT_EQ(parsed.argument, c.argument) << c.line;
    }
}

}  // namespace
