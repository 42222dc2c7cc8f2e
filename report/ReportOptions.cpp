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
    const auto digitsAt = [&](std::size_t from, std::size_t count) {
        return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.begin() + static_cast<std::ptrdiff_t>(from + count),
                           [](unsigned char c) { return std::isdigit(c) != 0; });
    };
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !digitsAt(0, 4) || !digitsAt(5, 2) || !digitsAt(8, 2))
        throw std::invalid_argument("expected a date as YYYY-MM-DD");
    const year_month_day date{year(std::stoi(text.substr(0, 4))), month(static_cast<unsigned>(std::stoi(text.substr(5, 2)))),
                              day(static_cast<unsigned>(std::stoi(text.substr(8, 2))))};
    if (!date.ok())
        throw std::invalid_argument("no such date");
    return date;
}

constexpr std::array<std::pair<std::string_view, ReportPeriods>, 2> PeriodNames = {{
    {"shift", ReportPeriods::Shift},
    {"day", ReportPeriods::Day},
}};

ReportPeriods ParsePeriods(const std::string& text)
{
    const auto found = std::ranges::find(PeriodNames, text, &std::pair<std::string_view, ReportPeriods>::first);
    if (found == PeriodNames.end())
        throw std::invalid_argument("expected shift or day");
    return found->second;
}

std::string ExpectPath(const std::string& value)
{
    if (value.empty())
        throw std::invalid_argument("expected a file");
    return value;
}

// What the command line gave, before the whole is checked.
struct ReportArguments {
    ReportCommand Command;
    std::optional<year_month_day> From;
    std::optional<year_month_day> To;
    std::set<std::string_view> Given;            // the options that take one value, as met
    std::optional<std::string_view> Repeated;    // the first of them met twice
};

// A row whose option is refused when given twice. The refusal waits for the whole command, as a
// value's setter can only refuse the value.
CommandOption Once(ReportArguments& read, CommandOption option)
{
    option.Set = [&read, name = option.Names, set = std::move(option.Set)](const std::string& value) {
        if (!read.Given.insert(name).second && !read.Repeated)
            read.Repeated = name;
        set(value);
    };
    return option;
}

void AddMachine(std::vector<std::string>& machines, const std::string& name)
{
    if (std::ranges::find(machines, name) == machines.end())
        machines.push_back(name);
}

// The options in the order --help lists them.
OptionTable ReportOptions(ReportArguments& read)
{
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
        {.Names = "--by", .ValueName = "shift|day",
         .Help = "periods: the profile's shifts (default; whole days when it has\nnone) or calendar days",
         .Set = [&request](const std::string& v) { request.By = ParsePeriods(v); }},
        {.Names = "--profile", .ValueName = "FILE", .Help = "the machine profile whose [Shifts] cut the days",
         .Set = [&request](const std::string& v) { request.Profile = ExpectPath(v); }},
        {.Names = "--help, -h", .Help = "print this help and exit",
         .Set = [&read](const std::string&) { read.Command.Action = ReportAction::ShowHelp; }, .EndsReading = true},
        {.Names = "--version", .Help = "print the version and exit",
         .Set = [&read](const std::string&) { read.Command.Action = ReportAction::ShowVersion; }, .EndsReading = true},
    };
}

std::string DateText(year_month_day date)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()));
    return text;
}

void CheckComplete(ReportArguments& read)
{
    ReportRequest& request = read.Command.Request;
    if (read.Repeated)
        throw EOption(std::string(*read.Repeated) + " given more than once: give it once (only --machine may come again)");
    if (request.History.empty())
        throw EOption("missing --history FILE: the state history database to read");
    if (!read.From || !read.To)
        throw EOption(std::string("missing ") + (read.From ? "--to" : "--from") + " YYYY-MM-DD");
    if (sys_days(*read.From) > sys_days(*read.To))
        throw EOption("--from " + DateText(*read.From) + " is after --to " + DateText(*read.To));
    request.From = *read.From;
    request.To = *read.To;
}

} // namespace

ReportCommand ParseReportCommand(const std::vector<std::string>& arguments)
{
    ReportArguments read;
    ReadOptions(ReportOptions(read), arguments);
    if (read.Command.Action == ReportAction::Run)
        CheckComplete(read);
    return read.Command;
}

std::string ReportUsage()
{
    ReportArguments unused;
    return "usage: cnc-timer-report --history FILE [--machine NAME]... --from YYYY-MM-DD --to YYYY-MM-DD\n"
           "                        [--by shift|day] [--profile FILE]\n"
           "       cnc-timer-report --help | --version\n"
           "Prints CSV: machine,period_start,period_end,state,category,seconds\n" +
           OptionHelp(ReportOptions(unused));
}
