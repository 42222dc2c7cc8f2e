/*
 * Drives ReadOptions and OptionHelp with one small table that has a row for each kind of option.
 * The setters in the table append name=value texts to a Settings object, so a test can compare
 * what was set and in which order. Faults arrive as EOption, and the tests compare the full
 * message. The help test takes the same table and compares the printed text to the last blank.
 */
#include "OptionTable.h"

#include "ErrorOf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What a command line set, in the order it was set.
struct Settings {
    std::vector<std::string> Set;
};

// The setters keep a reference to settings, so it must outlive the returned table.
OptionTable TestTable(Settings& settings)
{
    // Copying the string_view is enough, because the names passed in are literals that last as
    // long as the program.
    auto record = [&settings](std::string_view name) {
        return [&settings, name](const std::string& value) { settings.Set.push_back(std::string(name) + "=" + value); };
    };
    return {
        {.Names = "--flag", .Help = "a flag", .Set = record("flag")},
        {.Names = "--count", .ValueName = "N", .Help = "a number\nsecond line", .Set = [&settings](const std::string& value) {
             // The setter knows nothing of the option's name; ReadOptions puts that in front,
             // giving bad value 'x' for option '--count': a number is wanted.
             if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
                 throw std::invalid_argument("a number is wanted");
             settings.Set.push_back("count=" + value);
         }},
        {.Names = "-style, --style", .ValueName = "NAME", .Help = "joined too", .Set = record("style"),
         .TakesJoinedValue = true},
        {.Names = "-platform, --platform", .ValueName = "NAME"},  // passed over, not listed
        {.Names = "--help, -h", .Help = "help", .Set = record("help"), .EndsReading = true},
    };
}

TEST(OptionTable, ReadsEveryFormTheTableAllowsInOrder)
{
    // An option without a value calls its setter with an empty text, hence flag=. The platform
    // rows set nothing because they have no setter, yet each still uses up the next argument, even
    // --flag. After help nothing more is read, so neither --bogus nor the bad count raises an
    // error.
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> set;
    } cases[] = {
        {{}, {}},
        {{"--flag", "--count", "7"}, {"flag=", "count=7"}},
        {{"-style", "fusion", "--style=windows", "-style="}, {"style=fusion", "style=windows", "style="}},
        {{"--platform", "offscreen", "-platform", "--flag"}, {}},  // a value may look like an option
        {{"-h", "--bogus"}, {"help="}},
        {{"--count", "1", "--help", "--count", "x"}, {"count=1", "help="}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        // Fresh for each row, otherwise the entries of earlier rows would add up.
        Settings settings;
        ReadOptions(TestTable(settings), c.arguments);
        EXPECT_EQ(settings.Set, c.set);
    }
}

TEST(OptionTable, RefusesWithOneMessageForEachFault)
{
    // Case matters in names. A joined value is refused in different words depending on the option:
    // --flag takes none at all, while --count takes one and is shown in the form that works.
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--flag", "-x", "--help"}, "unknown option '-x'"},
        {{"--FLAG"}, "unknown option '--FLAG'"},
        {{"--bogus=1"}, "unknown option '--bogus=1'"},
        {{"file"}, "unexpected argument 'file'"},
        {{"-"}, "unexpected argument '-'"},
        {{"--count"}, "option '--count' needs a value: --count N"},
        {{"-platform"}, "option '-platform' needs a value: -platform NAME"},
        {{"--flag=yes"}, "option '--flag' takes no value"},
        {{"--count=3"}, "option '--count' takes its value as the next argument: --count 3"},
        {{"--platform=offscreen"}, "option '--platform' takes its value as the next argument: --platform offscreen"},
        {{"--count", "x"}, "bad value 'x' for option '--count': a number is wanted"},
    };
    for (const auto& c : cases) {
        Settings settings;
        EXPECT_EQ(MessageOf<EOption>([&] { ReadOptions(TestTable(settings), c.arguments); }), c.message) << c.message;
    }
}

TEST(OptionTable, HelpListsTheNamedRowsWithTheirTextInOneColumn)
{
    Settings settings;
    // The text starts after 24 characters: two of indent, 20 for the longest entry, -style,
    // --style NAME, and two of gap. Further lines of a help text are indented to the same column,
    // and the platform row is absent because it has no help.
    EXPECT_EQ(OptionHelp(TestTable(settings)), "  --flag                a flag\n"
                                               "  --count N             a number\n"
                                               "                        second line\n"
                                               "  -style, --style NAME  joined too\n"
                                               "  --help, -h            help\n");
    // --x would need only 7 characters, but the text still starts after 16, so there is a least
    // width for the column.
    const OptionTable narrow{{.Names = "--x", .Help = "short"}};
    EXPECT_EQ(OptionHelp(narrow), "  --x           short\n");
}

}  // namespace
