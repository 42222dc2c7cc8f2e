/*
 * Pins down how the simulator reads its command line and its control input. ParseOptions is given
 * argument lists, and its result or the exact text of the std::invalid_argument it throws is
 * compared. Usage is searched for pieces of the help text, and ParseControlLine has a table of
 * lines with the parts they split into. The tests share no state, but they hold whole messages, so
 * rewording one in the parser means changing it here too.
 */
#include "ControlLine.h"
#include "Options.h"

#include "ErrorOf.h"

#include <gtest/gtest.h>

using cncsim::Options;
using cncsim::ParseOptions;

namespace {

TEST(Options, ReadsEveryOption)
{
    // Both 0xabc and 80000000 are read as hex, with and without a prefix. The brackets that keep
    // the colons of ::1 apart from the port do not reach host.
    const Options options = ParseOptions({"--listen", "[::1]:5000", "--port-file", "p", "--cts", "off", "--dsr", "on",
                                          "--status", "0xabc", "--every", "165", "--controllers", "100",
                                          "--replace-client", "--flip", "80000000"});
    EXPECT_EQ(options.host, "::1");
    EXPECT_EQ(options.port, 5000u);
    EXPECT_EQ(options.portFile, "p");
    EXPECT_FALSE(options.cts);
    EXPECT_TRUE(options.dsr);
    EXPECT_EQ(options.status, 0xABCu);
    EXPECT_EQ(options.every, std::chrono::milliseconds(165));
    EXPECT_EQ(options.controllers, 100u);
    EXPECT_TRUE(options.replaceClient);
    EXPECT_EQ(options.flip, 0x80000000u);
    EXPECT_FALSE(options.help);

    // This list leaves the other options out, so the checks on it cover defaults. The word counter
    // gives nullopt, which keeps it apart from a fixed status word of 0.
    const Options defaults = ParseOptions({"--port", "7000", "--status", "counter"});
    EXPECT_EQ(defaults.host, "127.0.0.1");
    EXPECT_EQ(defaults.port, 7000u);
    EXPECT_EQ(defaults.status, std::nullopt);
    EXPECT_EQ(defaults.controllers, 1u);
    EXPECT_FALSE(defaults.replaceClient);
    EXPECT_EQ(defaults.flip, 0u);
    EXPECT_TRUE(ParseOptions({"--help"}).help);
    // Without -h this would be refused twice over: --device does not go with two controllers, and
    // --bogus is unknown. Help wins although it stands between them.
    EXPECT_TRUE(ParseOptions({"--device", "/dev/ttyS0", "--controllers", "2", "-h", "--bogus"}).help)
        << "help is answered whatever the rest says";
    EXPECT_EQ(ParseOptions({"--listen", "localhost:0"}).port, 0u);
    EXPECT_EQ(ParseOptions({"--script", "day.script", "--controllers", "3"}).script, "day.script");
    EXPECT_EQ(defaults.script, "");
}

TEST(Options, HelpListsEveryOptionInOneColumn)
{
    const std::string usage = cncsim::Usage();
    // rfind from position 0 can match only at the very start, so this is a starts-with check.
    EXPECT_EQ(usage.rfind("usage: cnc-sim [--listen HOST:PORT", 0), 0u);
    // The leading newline ties each text to the start of a line, and the spaces tie the
    // descriptions to one column: two spaces, the 18 characters of --listen HOST:PORT and four
    // more make 24.
    for (const char* line : {"\n  --listen HOST:PORT    serve RFC 2217 there", "\n  --status HEX|counter  a fixed status word",
                             "\n                        every controller starts with it\n", "\n  --help, -h            print",
                             "\n  --script FILE         play the status words of FILE in a loop",
                             "\nA script has one step a line, a duration and a status word",
                             "\nStandard input takes one command a line"})
        EXPECT_NE(usage.find(line), std::string::npos) << line;
}

TEST(Options, RefusesWhatItCannotUseWithTheReason)
{
    // Limits are tried just outside: port 65536, and 0 and 10001 controllers. The last case has
    // two values that are fine alone but not together, as two controllers from port 65535 would
    // need port 65536.
    const struct {
        std::vector<std::string> arguments;
        const char* reason;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"7000"}, "unexpected argument '7000'"},
        {{"--status"}, "option '--status' needs a value: --status HEX|counter"},
        {{"--port=7000"}, "option '--port' takes its value as the next argument: --port 7000"},
        {{"--replace-client=yes"}, "option '--replace-client' takes no value"},
        {{"--status", "123456789"}, "bad value '123456789' for option '--status': expected up to 8 hex digits, or counter"},
        {{"--cts", "maybe"}, "bad value 'maybe' for option '--cts': expected on or off"},
        {{"--listen", "5000"}, "bad value '5000' for option '--listen': no port"},
        {{"--listen", ":5000"}, "bad value ':5000' for option '--listen': no host"},
        {{"--listen", "::1:5000"}, "bad value '::1:5000' for option '--listen': an IPv6 address goes in brackets: [::1]:5000"},
        {{"--listen", "localhost:65536"}, "bad value 'localhost:65536' for option '--listen': port 65536 out of range 0 to 65535"},
        {{"--port", "65536"}, "bad value '65536' for option '--port': expected a port from 0 to 65535"},
        {{"--port-file", ""}, "bad value '' for option '--port-file': expected a path"},
        {{"--script", ""}, "bad value '' for option '--script': expected a path"},
        {{"--script", "day.script", "--status", "1"}, "--status and --script both set the status word: give one of them"},
        {{"--every", "-5"}, "bad value '-5' for option '--every': expected milliseconds from 0 to 99999999"},
        {{"--controllers", "0"}, "bad value '0' for option '--controllers': expected a number from 1 to 10000"},
        {{"--controllers", "10001"}, "bad value '10001' for option '--controllers': expected a number from 1 to 10000"},
        {{"--device", "/dev/ttyS0", "--controllers", "2"}, "--device serves one controller; --controllers needs network ports"},
        {{"--port", "65535", "--controllers", "2"}, "--controllers 2 from port 65535 runs past port 65535"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageOf<std::invalid_argument>([&] { ParseOptions(c.arguments); }), c.reason) << c.reason;
}

TEST(ControlLine, TakesAnOptionalControllerNumber)
{
    // Controllers count from 1, so the 0 in the last line stays the command and "cts on" becomes
    // its argument. In "send 12 ff 14" the number follows the command and so belongs to the
    // argument.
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
