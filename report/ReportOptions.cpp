/*
 * Turns the report program's arguments into a checked ReportCommand and builds its help text. One
 * table of options serves both: each row's setter parses its value and writes it through a
 * reference into a ReportArguments. A setter sees only its own value, so rules that span several
 * options, such as repeats, missing ones or pairs that do not go together, wait in ReportArguments
 * until reading has ended and CheckComplete judges them. Bad values throw std::invalid_argument,
 * broken rules across options EOption.
 */
#include "ReportOptions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace {

using namespace std::chrono;

// A date as "YYYY-MM-DD", nothing more or less, and one the calendar has.
year_month_day ParseDate(const std::string& text)
{
    // The cast to unsigned char matters: isdigit is undefined for a negative char, which a byte
    // beyond ASCII can be.
    const auto digitsAt = [&](std::size_t from, std::size_t count) {
        return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.begin() + static_cast<std::ptrdiff_t>(from + count),
                           [](unsigned char c) { return std::isdigit(c) != 0; });
    };
    // The length is tested first, so the fixed positions after it exist. Testing each digit keeps
    // out what stoi would let through, such as a sign or a leading space.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !digitsAt(0, 4) || !digitsAt(5, 2) || !digitsAt(8, 2))
        throw std::invalid_argument("expected a date as YYYY-MM-DD");
    const year_month_day date{year(std::stoi(text.substr(0, 4))), month(static_cast<unsigned>(std::stoi(text.substr(5, 2)))),
                              day(static_cast<unsigned>(std::stoi(text.substr(8, 2))))};
    // "2023-02-29" has the right form and gets this far, but ok() is false for it.
    if (!date.ok())
        throw std::invalid_argument("no such date");
    return date;
}

template <typename Value, std::size_t Count>
using NamedValues = std::array<std::pair<std::string_view, Value>, Count>;

// The count must match the rows: with fewer rows than Count the array would end in an entry with
// an empty name, which ParseNamed would accept for an empty value.
constexpr NamedValues<ReportGrouping, 3> GroupingNames = {{
    {"shift", ReportGrouping::Shift},
    {"day", ReportGrouping::Day},
    {"week", ReportGrouping::Week},
}};

constexpr NamedValues<ReportWhat, 5> WhatNames = {{
    {"states", ReportWhat::States},
    {"categories", ReportWhat::Categories},
    {"stops", ReportWhat::Stops},
    {"reasons", ReportWhat::Reasons},
    {"oee", ReportWhat::Oee},
}};

// The names joined as --help and the messages show them: "shift|day|week".
template <typename Value, std::size_t Count>
std::string NameList(const NamedValues<Value, Count>& names, std::string_view separator)
{
    std::string list;
    for (const auto& [name, value] : names)
        list.append(list.empty() ? "" : separator).append(name);
    return list;
}

template <typename Value, std::size_t Count>
Value ParseNamed(const NamedValues<Value, Count>& names, const std::string& text)
{
    // The match is exact, so "Day" is refused, with the message "expected shift, day, week".
    const auto found = std::ranges::find(names, text, &std::pair<std::string_view, Value>::first);
    if (found == names.end())
        throw std::invalid_argument("expected " + NameList(names, ", "));
    return found->second;
}

// Whole seconds: "120".
std::int64_t ParseSeconds(const std::string& text)
{
    // Nine digits at most keep stoll in range and leave room for the factor 1000. "120" gives
    // 120000, as the request holds milliseconds.
    if (text.empty() || text.size() > 9 || !std::ranges::all_of(text, [](unsigned char c) { return std::isdigit(c) != 0; }))
        throw std::invalid_argument("expected whole seconds, 0 to 999999999");
    return std::stoll(text) * 1000;
}

std::string ExpectPath(const std::string& value)
{
    if (value.empty())
        throw std::invalid_argument("expected a file");
    return value;
}

// What the command line gave, before the whole is checked.
struct ReportArguments {
    // Filled in as options are read; its request has its dates set only once CheckComplete has
    // passed.
    ReportCommand Command;
    std::optional<year_month_day> From;
    std::optional<year_month_day> To;
    std::set<std::string_view> Given;            // the options that take one value, as met
    // By and MinStopMs have defaults that can also be typed ("--by shift", "--min-stop 0"), so
    // only these flags tell that the option was given.
    bool ByGiven = false;
    bool MinStopGiven = false;
    std::optional<std::string_view> Repeated;    // the first of them met twice
};

// A row whose option is refused when given twice. The refusal waits for the whole command, as a
// value's setter can only refuse the value.
CommandOption Once(ReportArguments& read, CommandOption option)
{
    // The old setter is moved into the new one, which records the name and then calls it. A
    // repeated option still has its value parsed, so a bad second value is refused at once, before
    // the repeat is reported. The table holds a reference to read and must not outlive it.
    option.Set = [&read, name = option.Names, set = std::move(option.Set)](const std::string& value) {
        // insert tells by its second member whether the name was new. With --from twice and then
        // --to twice, Repeated stays at --from.
        if (!read.Given.insert(name).second && !read.Repeated)
            read.Repeated = name;
        set(value);
    };
    return option;
}

void AddMachine(std::vector<std::string>& machines, const std::string& name)
{
    // A linear search in the vector keeps the order given, which a set would lose: "B", "A", "B"
    // leaves B, A.
    if (std::ranges::find(machines, name) == machines.end())
        machines.push_back(name);
}

// The options in the order --help lists them.
OptionTable ReportOptions(ReportArguments& read)
{
    // The setters capture the request inside read, not a copy, so read has to live as long as the
    // returned table is used.
    ReportRequest& request = read.Command.Request;
    return {
        Once(read, {.Names = "--history", .ValueName = "FILE", .Help = "the state history database to read (required)",
                    .Set = [&request](const std::string& v) { request.History = ExpectPath(v); }}),
        {.Names = "--machine", .ValueName = "NAME",
         .Help = "this machine; again for more, reported in the order given\n(default: every machine with a record in the period)",
         .Set = [&request](const std::string& v) { AddMachine(request.Machines, v); }},
        Once(read, {.Names = "--from", .ValueName = "YYYY-MM-DD", .Help = "the first local date (required)",
                    .Set = [&read](const std::string& v) { read.From = ParseDate(v); }}),
        Once(read, {.Names = "--to", .ValueName = "YYYY-MM-DD", .Help = "the last local date, included (required)",
                    .Set = [&read](const std::string& v) { read.To = ParseDate(v); }}),
        Once(read, {.Names = "--what", .ValueName = "REPORT",
                    .Help = "states (default: time per state), categories (time per category),\n"
                            "stops, reasons (the stops' reasons ranked) or oee",
                    .Set = [&request](const std::string& v) { request.What = ParseNamed(WhatNames, v); }}),
        {.Names = "--by", .ValueName = "shift|day|week",
         .Help = "periods: the profile's shifts (default; whole days when it has\nnone), calendar days or ISO weeks (not for stops)",
         .Set = [&read](const std::string& v) {
             read.Command.Request.By = ParseNamed(GroupingNames, v);
             read.ByGiven = true;
         }},
        {.Names = "--min-stop", .ValueName = "SECONDS", .Help = "for stops: leave out those shorter than this",
         .Set = [&read](const std::string& v) {
             read.Command.Request.MinStopMs = ParseSeconds(v);
             read.MinStopGiven = true;
         }},
        {.Names = "--profile", .ValueName = "FILE",
         .Help = "the machine profile: its [Shifts] cut the days; its breaks,\ncalendar and ideal cycle give planned time and OEE",
         .Set = [&request](const std::string& v) { request.Profile = ExpectPath(v); }},
        {.Names = "--help, -h", .Help = "print this help and exit",
         .Set = [&read](const std::string&) { read.Command.Action = ReportAction::ShowHelp; }, .EndsReading = true},
        {.Names = "--version", .Help = "print the version and exit",
         .Set = [&read](const std::string&) { read.Command.Action = ReportAction::ShowVersion; }, .EndsReading = true},
    };
}

std::string DateText(year_month_day date)
{
    // ParseDate lets through four-digit years only, so the text is ten characters and its end
    // mark, within the 16. The zero padding gives the date back as it was typed.
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()));
    return text;
}

// Runs after all options are read, so their order on the command line does not matter. The first
// rule broken is the one reported.
void CheckComplete(ReportArguments& read)
{
    ReportRequest& request = read.Command.Request;
    if (read.Repeated)
        throw EOption(std::string(*read.Repeated) + " given more than once: give it once (only --machine may come again)");
    if (request.History.empty())
        throw EOption("missing --history FILE: the state history database to read");
    if (!read.From || !read.To)
        throw EOption(std::string("missing ") + (read.From ? "--to" : "--from") + " YYYY-MM-DD");
    // Both dates have passed ok(), so they convert to real days. Equal dates pass and ask for a
    // single day, as both ends are included.
    if (sys_days(*read.From) > sys_days(*read.To))
        throw EOption("--from " + DateText(*read.From) + " is after --to " + DateText(*read.To));
    if (read.MinStopGiven && request.What != ReportWhat::Stops)
        throw EOption("--min-stop is for --what stops only");
    if (read.ByGiven && request.What == ReportWhat::Stops)
        throw EOption("--by is not for --what stops: the stops are listed as they came");
    request.From = *read.From;
    request.To = *read.To;
}

} // namespace

ReportCommand ParseReportCommand(const std::vector<std::string>& arguments)
{
    ReportArguments read;
    ReadOptions(ReportOptions(read), arguments);
    // Help and version skip the check, so "--help" alone is not refused for want of --history or
    // the dates.
    if (read.Command.Action == ReportAction::Run)
        CheckComplete(read);
    return read.Command;
}

std::string ReportUsage()
{
    // Only there for the setters to refer to: the table is built for its names and help texts, and
    // no value is read into it. The choices in the usage come from the same name tables the parser
    // searches, so a new name shows up in both.
    ReportArguments unused;
    return "usage: cnc-timer-report --history FILE [--machine NAME]... --from YYYY-MM-DD --to YYYY-MM-DD\n"
           "                        [--what " + NameList(WhatNames, "|") + "] [--by " + NameList(GroupingNames, "|") + "]\n"
           "                        [--min-stop SECONDS] [--profile FILE]\n"
           "       cnc-timer-report --help | --version\n"
           "Prints CSV (man cnc-timer-report tells each column)\n" +
           OptionHelp(ReportOptions(unused));
}
