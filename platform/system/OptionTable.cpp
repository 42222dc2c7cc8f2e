/*
 * Matches command-line arguments against the rows of an option table, runs the matched rows'
 * setters, and prints the same rows as help. ReadOptions gives each argument to Recognise, which
 * finds the row, then decides from the row where the value comes from and hands it to Apply.
 * Setters run while the reading goes on, so the options before a bad one have already taken effect
 * when EOption is thrown.
 */
#include "OptionTable.h"

#include <algorithm>
#include <optional>

namespace {

constexpr std::string_view NameSeparator = ", ";
constexpr std::size_t NarrowestHelpColumn = 16;  // where the help text starts, at least

// Compares whole spellings, so "--he" does not match "--help, -h".
bool HasName(const CommandOption& option, std::string_view name)
{
    std::string_view names = option.Names;
    while (!names.empty()) {
        const std::size_t end = std::min(names.find(NameSeparator), names.size());
        if (names.substr(0, end) == name)
            return true;
        // The last spelling has no separator after it, so the step is capped at what is left:
        // "--help, -h" loses 8 characters, then 2, and the loop ends on an empty list.
        names.remove_prefix(std::min(end + NameSeparator.size(), names.size()));
    }
    return false;
}

const CommandOption* Find(const OptionTable& table, std::string_view name)
{
    const auto found = std::ranges::find_if(table, [&](const CommandOption& option) { return HasName(option, name); });
    return found == table.end() ? nullptr : &*found;
}

std::string Quoted(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

// An argument read as an option: its row, the name it used, and the value after '=' if any.
struct OptionUse {
    // Refers into the table, as Name views the argument, so both must outlive this object.
    const CommandOption& Option;
    std::string_view Name;
    // "-style=" gives an empty string here, which is not the same as having no '='.
    std::optional<std::string> JoinedValue;
};

// Throws for an argument that names no row.
OptionUse Recognise(const OptionTable& table, const std::string& argument)
{
    // A lone "-" and an empty argument end here too; the size test comes first because front()
    // needs a character.
    if (argument.size() < 2 || argument.front() != '-')
        throw EOption("unexpected argument " + Quoted(argument));
    if (const CommandOption* option = Find(table, argument))
        return {*option, argument, std::nullopt};
    // Split at the first '=', so "-style=a=b" gives the name "-style" and the value "a=b".
    const std::size_t equals = argument.find('=');
    const std::string_view name = std::string_view(argument).substr(0, equals);
    if (const CommandOption* option = equals == std::string::npos ? nullptr : Find(table, name))
        return {*option, name, argument.substr(equals + 1)};
    throw EOption("unknown option " + Quoted(argument));
}

void Apply(const CommandOption& option, std::string_view name, const std::string& value)
{
    // Calling an empty std::function would throw; the row's value has been consumed by now, so it
    // is not taken for an option.
    if (!option.Set)
        return;
    try {
        option.Set(value);
    } catch (const std::invalid_argument& refused) {
        throw EOption("bad value " + Quoted(value) + " for option " + Quoted(name) + ": " + refused.what());
    }
}

std::string NameColumn(const CommandOption& option)
{
    // Appended piece by piece: GCC 12 at -O3 takes "  " + a temporary string for an overlapping
    // copy and warns (-Wrestrict) about its own std::string.
    std::string column = "  ";
    column.append(option.Names);
    if (!option.ValueName.empty())
        column.append(" ").append(option.ValueName);
    return column;
}

}  // namespace

void ReadOptions(const OptionTable& table, std::span<const std::string> arguments)
{
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const OptionUse use = Recognise(table, arguments[at]);
        const CommandOption& option = use.Option;
        const std::string name(use.Name);
        std::string value;
        if (use.JoinedValue) {
            if (option.ValueName.empty())
                throw EOption("option " + Quoted(name) + " takes no value");
            if (!option.TakesJoinedValue)
                throw EOption("option " + Quoted(name) + " takes its value as the next argument: " + name + " " +
                              *use.JoinedValue);
            value = *use.JoinedValue;
        } else if (!option.ValueName.empty()) {
            if (at + 1 == arguments.size())
                throw EOption("option " + Quoted(name) + " needs a value: " + name + " " + std::string(option.ValueName));
            // The next argument is the value whatever it looks like: "--platform --link" makes
            // "--link" the platform's name.
            value = arguments[++at];
        }
        Apply(option, name, value);
        // What follows is not even checked, so an unknown option after --help raises no error.
        if (option.EndsReading)
            return;
    }
}

std::string OptionHelp(const OptionTable& table)
{
    std::size_t column = NarrowestHelpColumn;
    // Rows without help do not widen the column. With "--profile-editor" as the longest name, it
    // is 2 + 16 characters plus a gap of 2, so the help starts at column 20.
    for (const CommandOption& option : table)
        if (!option.Help.empty())
            column = std::max(column, NameColumn(option).size() + 2);
    std::string help;
    for (const CommandOption& option : table) {
        std::string line = NameColumn(option);
        for (std::string_view text = option.Help; !text.empty();) {
            const std::size_t end = std::min(text.find('\n'), text.size());
            // The column is wider than any name printed, so this only pads and never cuts.
            line.resize(column, ' ');
            help += line + std::string(text.substr(0, end)) + "\n";
            text.remove_prefix(std::min(end + 1, text.size()));
            // Further help lines start from an empty line, which the padding fills with blanks up
            // to the column.
            line.clear();
        }
    }
    return help;
}
