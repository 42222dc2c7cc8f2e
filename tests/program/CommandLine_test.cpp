#include "CommandLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

CommandLine Parse(std::vector<std::string> arguments)
{
    return ParseCommandLine(arguments, "1.2.3");
}

TEST(CommandLineTest, NoArgumentsStartsTheWindowUnlinked)
{
    const CommandLine commandLine = Parse({});
    EXPECT_FALSE(commandLine.Link);
    EXPECT_FALSE(commandLine.ExitStatus);
    EXPECT_EQ(commandLine.Output + commandLine.Error, "");
}

TEST(CommandLineTest, LinkAsksForTheLinkCommandAndStillStarts)
{
    const CommandLine commandLine = Parse({"--link"});
    EXPECT_TRUE(commandLine.Link);
    EXPECT_FALSE(commandLine.ExitStatus);
}

TEST(CommandLineTest, MonitorAsksForTheLinkMonitorAloneOrWithLink)
{
    EXPECT_TRUE(Parse({"--monitor"}).Monitor);
    EXPECT_FALSE(Parse({"--monitor"}).Link);
    const CommandLine both = Parse({"--link", "--monitor"});
    EXPECT_TRUE(both.Link && both.Monitor);
    EXPECT_FALSE(both.ExitStatus);
    EXPECT_FALSE(Parse({"--link"}).Monitor);
    EXPECT_NE(CommandLineUsage().find("  --monitor     open the link monitor"), std::string::npos);
}

TEST(CommandLineTest, VersionAndHelpPrintAndEndWithSuccess)
{
    const CommandLine version = Parse({"--link", "--version", "--bogus"});
    EXPECT_EQ(version.ExitStatus, 0);
    EXPECT_EQ(version.Output, "Timer 1.2.3\n");
    EXPECT_EQ(version.Error, "");

    const CommandLine help = Parse({"--help"});
    EXPECT_EQ(help.ExitStatus, 0);
    EXPECT_EQ(help.Output, CommandLineUsage());
    for (const char* option : {"--link", "--version", "--help"})
        EXPECT_NE(help.Output.find(option), std::string::npos) << option;
}

TEST(CommandLineTest, AnythingUnknownIsNamedOnStandardErrorWithStatusTwo)
{
    const struct {
        std::vector<std::string> arguments;
        std::string named;
    } cases[] = {
        {{"--monitr"}, "unknown option '--monitr'"},
        {{"--link", "-x", "--help"}, "unknown option '-x'"},
        {{"COM3"}, "unexpected argument 'COM3'"},
        {{"-"}, "unexpected argument '-'"},
        {{"--LINK"}, "unknown option '--LINK'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        const CommandLine commandLine = Parse(c.arguments);
        EXPECT_EQ(commandLine.ExitStatus, UsageErrorStatus);
        EXPECT_EQ(commandLine.Output, "");
        EXPECT_EQ(commandLine.Error.rfind("Timer: " + c.named + "\n", 0), 0u) << commandLine.Error;
    }
}

TEST(CommandLineTest, WindowSystemOptionsAndTheirValuesArePassedOver)
{
    const struct {
        std::vector<std::string> arguments;
        bool link;
    } accepted[] = {
        {{"-platform", "offscreen", "--link"}, true},
        {{"--platform", "offscreen"}, false},
        {{"-style=fusion", "-reverse", "--monitor"}, false},
        {{"-qwindowtitle", "--link"}, false},  // the title, not the option
        {{"-display", ":1", "-sync", "--link", "-geometry", "640x480+0+0"}, true},
        {{"-widgetcount"}, false},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.arguments.front());
        const CommandLine commandLine = Parse(c.arguments);
        EXPECT_FALSE(commandLine.ExitStatus) << commandLine.Error;
        EXPECT_EQ(commandLine.Link, c.link);
    }
    EXPECT_EQ(Parse({"-platform", "offscreen", "--bogus"}).Error.rfind("Timer: unknown option '--bogus'", 0), 0u);
    EXPECT_EQ(Parse({"-platformx"}).ExitStatus, UsageErrorStatus);
    EXPECT_EQ(Parse({"-reverse=yes"}).ExitStatus, UsageErrorStatus);
}

}  // namespace
