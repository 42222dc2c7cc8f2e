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

// The window system's own options: the application object takes them out of the arguments, so
// they are passed over here with their value. Knowing them lets the whole command line be judged
// before the application object exists, which needs a display.
struct WindowSystemOption {
    std::string_view Name;  // with one dash; Qt also takes two
    bool TakesValue;        // "-style fusion" or "-style=fusion"
};

constexpr std::array<WindowSystemOption, 20> WindowSystemOptions{{
    {"-platform", true}, {"-platformpluginpath", true}, {"-platformtheme", true}, {"-plugin", true},
    {"-qwindowgeometry", true}, {"-qwindowicon", true}, {"-qwindowtitle", true}, {"-session", true},
    {"-display", true}, {"-geometry", true}, {"-name", true}, {"-title", true}, {"-style", true},
    {"-stylesheet", true}, {"-qmljsdebugger", true}, {"-reverse", false}, {"-widgetcount", false},
    {"-sync", false}, {"-nograb", false}, {"-dograb", false},
}};

// How many arguments from `at` belong to a window-system option: 0 when it is none.
std::size_t WindowSystemOptionLength(std::span<const std::string> arguments, std::size_t at)
{
    std::string_view argument = arguments[at];
    if (argument.starts_with("--"))
        argument.remove_prefix(1);
    for (const WindowSystemOption& option : WindowSystemOptions) {
        if (!argument.starts_with(option.Name))
            continue;
        const std::string_view rest = argument.substr(option.Name.size());
        if (rest.empty())
            return option.TakesValue && at + 1 < arguments.size() ? 2 : 1;
        if (option.TakesValue && rest.front() == '=')
            return 1;
    }
    return 0;
}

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
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        if (const std::size_t length = WindowSystemOptionLength(arguments, at)) {
            at += length - 1;
            continue;
        }
        const std::string& argument = arguments[at];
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
