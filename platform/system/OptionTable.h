#pragma once
// A program's command-line options as one table. Each row names an option, says whether it takes
// a value and what it sets, and carries its help line, so the options read and the options the
// help lists are the same ones.

#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct CommandOption {
    std::string_view Names{};    // every spelling, ", " between them: "--help, -h"
    std::string_view ValueName{};  // "HOST:PORT"; empty for an option that takes no value
    std::string_view Help{};       // a '\n' starts another help line; empty: the help leaves it out
    // Takes the value ("" for an option without one); throws std::invalid_argument saying why
    // it refuses a value. Empty for an option read only to be passed over (another reader's).
    std::function<void(const std::string& value)> Set{};
    bool TakesJoinedValue = false;  // the value may also follow '=' in the same argument
    bool EndsReading = false;       // --help, --version: the arguments after it are not read
};

using OptionTable = std::vector<CommandOption>;

// A command line the table does not accept; what() says which argument and why.
class EOption : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Reads arguments (without the program's name) in order, each option's value being the next
// argument, or the text after '=' where the row allows it. Throws EOption at the first unknown
// option, argument that is no option, missing value, value where none goes, or refused value.
void ReadOptions(const OptionTable& table, std::span<const std::string> arguments);

// The help's option lines: names and value name, the help text in a column beside them.
std::string OptionHelp(const OptionTable& table);
