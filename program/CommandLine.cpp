#include "CommandLine.h"

#include "OptionTable.h"

namespace {

constexpr std::string_view ProgramName = "Timer";

void EndWith(CommandLine& commandLine, int status, std::string output)
{
    commandLine.ExitStatus = status;
    commandLine.Output = std::move(output);
}

// The program's options in the order --help lists them, then Qt's own, passed over here so the
// whole command line is judged before the application object (which needs a display) exists.
// Qt's are exactly the forms Qt 6 reads: one dash or two, the value as the next argument, and
// after '=' only for -style, -stylesheet and -qmljsdebugger. Any other form would pass here and
// then be left unread by Qt ("--platform=offscreen" ends without a display).
OptionTable Options(CommandLine& commandLine, std::string_view version)
{
    return {
        {.Names = "--link", .Help = "press Link to CNC once the window shows",
         .Set = [&commandLine](const std::string&) { commandLine.Link = true; }},
        {.Names = "--monitor", .Help = "open the link monitor once the window shows",
         .Set = [&commandLine](const std::string&) { commandLine.Monitor = true; }},
        {.Names = "--state", .Help = "open the machine state window once the window shows",
         .Set = [&commandLine](const std::string&) { commandLine.State = true; }},
        {.Names = "--profile-editor", .Help = "open the machine profile editor once the window shows",
         .Set = [&commandLine](const std::string&) { commandLine.ProfileEditor = true; }},
        {.Names = "--version", .Help = "print the version and exit",
         .Set = [&commandLine, version](const std::string&) {
             EndWith(commandLine, 0, std::string(ProgramName) + " " + std::string(version) + "\n");
         },
         .EndsReading = true},
        {.Names = "--help", .Help = "print this help and exit",
         .Set = [&commandLine](const std::string&) { EndWith(commandLine, 0, CommandLineUsage()); },
         .EndsReading = true},
        {.Names = "-platform, --platform", .ValueName = "NAME"},
        {.Names = "-platformpluginpath, --platformpluginpath", .ValueName = "FOLDER"},
        {.Names = "-platformtheme, --platformtheme", .ValueName = "NAME"},
        {.Names = "-plugin, --plugin", .ValueName = "NAME"},
        {.Names = "-qwindowgeometry, --qwindowgeometry", .ValueName = "GEOMETRY"},
        {.Names = "-qwindowicon, --qwindowicon", .ValueName = "FILE"},
        {.Names = "-qwindowtitle, --qwindowtitle", .ValueName = "TITLE"},
        {.Names = "-session, --session", .ValueName = "NAME"},
        {.Names = "-display, --display", .ValueName = "DISPLAY"},
        {.Names = "-geometry, --geometry", .ValueName = "GEOMETRY"},
        {.Names = "-name, --name", .ValueName = "NAME"},
        {.Names = "-title, --title", .ValueName = "TITLE"},
        {.Names = "-visual, --visual", .ValueName = "ID"},
        {.Names = "-style, --style", .ValueName = "NAME", .TakesJoinedValue = true},
        {.Names = "-stylesheet, --stylesheet", .ValueName = "FILE", .TakesJoinedValue = true},
        {.Names = "-qmljsdebugger, --qmljsdebugger", .ValueName = "SETTINGS", .TakesJoinedValue = true},
        {.Names = "-reverse, --reverse"},
        {.Names = "-widgetcount, --widgetcount"},
        {.Names = "-nograb, --nograb"},
        {.Names = "-dograb, --dograb"},
    };
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string> arguments, std::string_view version)
{
    CommandLine commandLine;
    try {
        ReadOptions(Options(commandLine, version), arguments);
    } catch (const EOption& error) {
        commandLine = CommandLine{};
        commandLine.ExitStatus = UsageErrorStatus;
        commandLine.Error = std::string(ProgramName) + ": " + error.what() + "\nTry '" + std::string(ProgramName) +
                            " --help' for the options.\n";
    }
    return commandLine;
}

std::string CommandLineUsage()
{
    CommandLine unused;
    return "Usage: " + std::string(ProgramName) + " [option...]\n"
           "Links a CNC controller over a serial line.\n\nOptions:\n" +
           OptionHelp(Options(unused, "")) + "Qt's own options, such as -platform offscreen, are taken as well.\n";
}
