#pragma once
// The program's own command-line options. Qt's options (-platform offscreen and the like) are
// passed over in the forms Qt reads, so the command line is judged before the application object
// exists.

#include <optional>
#include <span>
#include <string>
#include <string_view>

// What the command line asks for.
struct CommandLine {
    bool Link = false;  // --link: press Link once the window shows
    bool Monitor = false;  // --monitor: open the link monitor once the window shows
    bool State = false;  // --state: open the machine state window once the window shows
    bool ProfileEditor = false;  // --profile-editor: open the machine profile editor once the window shows

    // Set when the program is to end at once, without its window: the exit status (0 for --help
    // and --version, 2 for an argument it does not know), with what to print on each stream.
    std::optional<int> ExitStatus;
    std::string Output;  // for standard output
    std::string Error;   // for standard error
};

// Exit status for a command line the program does not understand.
inline constexpr int UsageErrorStatus = 2;

// Reads arguments (without the program's own name) in order; the first that asks to end, or the
// first one refused, decides; Qt's options and their values are passed over. version is the
// program's version ("1.0.0").
CommandLine ParseCommandLine(std::span<const std::string> arguments, std::string_view version);

// The usage text --help prints: one line per option.
std::string CommandLineUsage();
