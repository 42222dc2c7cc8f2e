/*
 * Pins down how an argument list turns into a CommandLine: which flags are set, which text goes to
 * output or error, and whether there is an exit status. No ExitStatus means the program goes on to
 * start its window; a present one means it ends with that number. Each test parses its lists
 * through one helper and shares no state with the others. The last test covers the options meant
 * for Qt, which are let through in some forms and refused in others.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The list starts with the first real argument, not the program's name. The fixed version lets the
// version text be compared exactly.
CommandLine Parse(std::vector<std::string> arguments)
{
    return ParseCommandLine(arguments, "1.2.3");
}

TEST(CommandLineTest, NoArgumentsStartsTheWindowUnlinked)
{
    const CommandLine commandLine = Parse({});
    EXPECT_FALSE(commandLine.Link);
    EXPECT_FALSE(commandLine.ExitStatus);
    // Joining the two texts checks at once that neither holds anything.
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
    EXPECT_NE(CommandLineUsage().find("  --monitor         open the link monitor"), std::string::npos);
}

TEST(CommandLineTest, ProfileEditorAsksForTheEditorAloneOrWithLink)
{
    EXPECT_TRUE(Parse({"--profile-editor"}).ProfileEditor);
    const CommandLine both = Parse({"--link", "--profile-editor"});
    EXPECT_TRUE(both.Link && both.ProfileEditor && !both.Monitor);
    EXPECT_FALSE(both.ExitStatus);
    EXPECT_FALSE(Parse({"--link"}).ProfileEditor);
    EXPECT_NE(CommandLineUsage().find("  --profile-editor  open the machine profile editor"), std::string::npos);
}

TEST(CommandLineTest, StateAsksForTheMachineStateWindow)
{
    EXPECT_TRUE(Parse({"--state"}).State);
    EXPECT_FALSE(Parse({"--monitor"}).State);
    EXPECT_NE(CommandLineUsage().find("  --state           open the machine state window"), std::string::npos);
}

TEST(CommandLineTest, VersionAndHelpPrintAndEndWithSuccess)
{
    // Arguments are judged from left to right and --version ends the reading, so the unknown
    // --bogus behind it raises no error. In the test below -x stands before --help, and there the
    // error wins.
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
    // A leading dash makes an unknown word an option, while a bare word or a lone dash counts as
    // an argument. Case matters: --LINK is not --link.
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
        // Searching backwards from position 0 can match only at the very start, so this is a
        // starts-with check that leaves the rest of the text open.
        EXPECT_EQ(commandLine.Error.rfind("Timer: " + c.named + "\n", 0), 0u) << commandLine.Error;
    }
}

// Qt's options in exactly the forms Qt 6 reads them (as checked against QApplication itself):
// one dash or two, the value as the next argument, '=' only for -style, -stylesheet and
// -qmljsdebugger. A form Qt would leave unread is refused rather than passed on to be ignored.
TEST(CommandLineTest, QtOptionsAreTakenInTheFormsQtReadsAndNoOthers)
{
    // Link shows whether a word was taken as a value. In "-qwindowtitle --link" the second word is
    // the title and Link stays false; in "-display :1 -nograb --link" the value is :1 and -nograb
    // takes none, so --link is read as an option.
    const struct {
        std::vector<std::string> arguments;
        bool link;
    } accepted[] = {
        {{"-platform", "offscreen", "--link"}, true},
        {{"--platform", "offscreen"}, false},
        {{"-style=fusion", "-reverse", "--monitor"}, false},
        {{"--style=fusion", "--stylesheet", "look.qss", "-qmljsdebugger=port:1234"}, false},
        {{"-qwindowtitle", "--link"}, false},  // the title, not the option
        {{"-display", ":1", "-nograb", "--link", "-geometry", "640x480+0+0"}, true},
        {{"--name", "timer", "-title", "Timer", "-visual", "33", "--dograb"}, false},
        {{"-platformtheme", "gtk3", "-session", "s1", "-plugin", "evdevtouch", "--qwindowicon", "t.png"}, false},
        {{"-widgetcount"}, false},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const CommandLine commandLine = Parse(c.arguments);
        EXPECT_FALSE(commandLine.ExitStatus) << commandLine.Error;
        EXPECT_EQ(commandLine.Link, c.link);
    }

    // The error repeats the option with its dashes as typed and shows the form that works:
    // --platform=offscreen is answered with "--platform offscreen".
    const struct {
        std::vector<std::string> arguments;
        std::string named;
    } refused[] = {
        {{"-platform", "offscreen", "--bogus"}, "unknown option '--bogus'"},
        {{"--platform=offscreen"}, "option '--platform' takes its value as the next argument: --platform offscreen"},
        {{"-platform=offscreen"}, "option '-platform' takes its value as the next argument: -platform offscreen"},
        {{"-qwindowtitle=Timer"}, "option '-qwindowtitle' takes its value as the next argument: -qwindowtitle Timer"},
        {{"--link", "-platform"}, "option '-platform' needs a value: -platform NAME"},
        {{"-style"}, "option '-style' needs a value: -style NAME"},
        {{"-platformx"}, "unknown option '-platformx'"},
        {{"---platform", "offscreen"}, "unknown option '---platform'"},
        {{"-reverse=yes"}, "option '-reverse' takes no value"},
        {{"-sync"}, "unknown option '-sync'"},  // Qt 6 no longer reads it
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.named);
        const CommandLine commandLine = Parse(c.arguments);
        EXPECT_EQ(commandLine.ExitStatus, UsageErrorStatus);
        // A refusal leaves Link unset even when --link was read first, as in "--link -platform".
        EXPECT_FALSE(commandLine.Link);
        EXPECT_EQ(commandLine.Error, "Timer: " + c.named + "\nTry 'Timer --help' for the options.\n");
    }
}

}  // namespace
