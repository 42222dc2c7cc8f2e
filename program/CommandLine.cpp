#include "CommandLine.h"

#include <array>

namespace {

constexpr std::string_view ProgramName = "Timer";

struct Option {
    std::string_view Name;
    std::string_view Help;
    void (*Apply)(CommandLine& commandLine, std::string_view version);
};

void EndWith(CommandLine& commandLine, int status, std::string output)
{
    commandLine.ExitStatus = status;
    commandLine.Output = std::move(output);
}

// The options in the order --help lists them.
constexpr std::array<Option, 4> Options{{
    {"--link", "press Link to CNC once the window shows",
     [](CommandLine& commandLine, std::string_view) { commandLine.Link = true; }},
    {"--monitor", "open the link monitor once the window shows",
     [](CommandLine& commandLine, std::string_view) { commandLine.Monitor = true; }},
    {"--version", "print the version and exit",
     [](CommandLine& commandLine, std::string_view version) {
         EndWith(commandLine, 0, std::string(ProgramName) + " " + std::string(version) + "\n");
     }},
    {"--help", "print this help and exit",
     [](CommandLine& commandLine, std::string_view) { EndWith(commandLine, 0, CommandLineUsage()); }},
}};

const Option* FindOption(std::string_view name)
{
    for (const Option& option : Options)
        if (option.Name == name)
            return &option;
    return nullptr;
}

void RefuseArgument(CommandLine& commandLine, const std::string& argument)
{
    const bool looksLikeOption = argument.size() > 1 && argument.front() == '-';
    commandLine.ExitStatus = UsageErrorStatus;
    commandLine.Error = std::string(ProgramName) + ": " + (looksLikeOption ? "unknown option '" : "unexpected argument '") +
                        argument + "'\nTry '" + std::string(ProgramName) + " --help' for the options.\n";
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string> arguments, std::string_view version)
{
    CommandLine commandLine;
    for (const std::string& argument : arguments) {
        if (const Option* option = FindOption(argument))
            option->Apply(commandLine, version);
        else
            RefuseArgument(commandLine, argument);
        if (commandLine.ExitStatus)
            break;
    }
    return commandLine;
}

std::string CommandLineUsage()
{
    std::string usage = "Usage: " + std::string(ProgramName) + " [option...]\n"
                        "Links a CNC controller over a serial line.\n\nOptions:\n";
    for (const Option& option : Options) {
        std::string name(option.Name);
        name.resize(14, ' ');
        usage += "  " + name + std::string(option.Help) + "\n";
    }
    return usage;
}
