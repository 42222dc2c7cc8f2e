/*
 * Checks how ParseReportCommand turns a list of arguments into a ReportCommand, without opening a
 * history or a profile. Accepted lists are compared field by field, including the defaults that
 * remain when an option is left out. Refused lists must end in an EOption whose text names the
 * argument at fault. The refusals run from a table, in which a helper completes a list with a
 * valid period so that only the intended mistake is left to find.
 */
#include "ReportOptions.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

TEST(ReportOptions, ReadsEveryOption)
{
    // The options come in mixed order, with --machine given three times among the others, so
    // neither position nor adjacency may matter.
    const auto command = ParseReportCommand({"--history", "h.db", "--machine", "Lathe 3", "--from", "2026-02-28", "--to",
                                             "2026-03-01", "--machine", "Mill 1", "--by", "day", "--profile", "Machine.ini",
                                             "--machine", "Lathe 3"});
    EXPECT_EQ(command.Action, ReportAction::Run);
    EXPECT_EQ(command.Request.History, "h.db");
    // In the order given; a name given again is reported once.
    EXPECT_EQ(command.Request.Machines, (std::vector<std::string>{"Lathe 3", "Mill 1"}));
    // The slashes are chrono's date operators, not divisions: the result is a year_month_day.
    EXPECT_EQ(command.Request.From, 2026y / 2 / 28);
    EXPECT_EQ(command.Request.To, 2026y / 3 / 1);
    EXPECT_EQ(command.Request.By, ReportGrouping::Day);
    EXPECT_EQ(command.Request.Profile, "Machine.ini");
    // No --what was among the arguments, so this is the default.
    EXPECT_EQ(command.Request.What, ReportWhat::States);

    const auto stops = ParseReportCommand({"--history", "h.db", "--from", "2026-12-15", "--to", "2026-12-15", "--what", "stops",
                                           "--min-stop", "120"});
    EXPECT_EQ(stops.Request.What, ReportWhat::Stops);
    // The option is in whole seconds and the request in milliseconds: 120 * 1000 = 120'000.
    EXPECT_EQ(stops.Request.MinStopMs, 120'000);
    const auto weeks = ParseReportCommand({"--history", "h.db", "--from", "2026-12-15", "--to", "2026-12-15", "--what", "oee",
                                           "--by", "week"});
    EXPECT_EQ(weeks.Request.What, ReportWhat::Oee);
    EXPECT_EQ(weeks.Request.By, ReportGrouping::Week);

    // Only the required options, with the same day as start and end, which is a valid period of
    // one day. An empty machine list and an absent profile stay distinguishable from given ones.
    const auto plain = ParseReportCommand({"--history", "h.db", "--from", "2026-12-15", "--to", "2026-12-15"});
    EXPECT_TRUE(plain.Request.Machines.empty());
    EXPECT_EQ(plain.Request.By, ReportGrouping::Shift);
    EXPECT_EQ(plain.Request.Profile, std::nullopt);

    // Help wins over an unknown option after it, and over the missing --history, --from and --to.
    EXPECT_EQ(ParseReportCommand({"--help", "--bogus"}).Action, ReportAction::ShowHelp);
}

TEST(ReportOptions, RefusesBadArgumentsSayingWhich)
{
    struct Case {
        std::vector<std::string> Arguments;
        const char* Words;
    };
    const std::vector<std::string> range = {"--from", "2026-12-01", "--to", "2026-12-31"};
    // Takes its list by value and appends the valid period to that copy. In the case with an extra
    // --from, the appended one is therefore the repetition. The lone --history is not wrapped,
    // since --from would then follow it where its value belongs.
    auto with = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), range.begin(), range.end());
        return arguments;
    };
    // Dates fail in two steps with different words: 2026-12-1 lacks a digit and has the wrong
    // form, while 2026-02-29 has the right form but 2026 is no leap year. A repeated --to is
    // refused even with the same value, unlike a repeated --machine.
    const Case cases[] = {
        {with({"--history", "h.db", "--bogus"}), "unknown option '--bogus'"},
        {with({"--history", "h.db", "stray"}), "unexpected argument 'stray'"},
        {range, "missing --history"},
        {{"--history", "h.db", "--to", "2026-12-31"}, "missing --from"},
        {{"--history", "h.db", "--from", "2026-12-01"}, "missing --to"},
        {{"--history", "h.db", "--from", "2026-12-02", "--to", "2026-12-01"}, "--from 2026-12-02 is after --to 2026-12-01"},
        {{"--history", "h.db", "--from", "2026-12-1", "--to", "2026-12-31"}, "'--from': expected a date as YYYY-MM-DD"},
        {{"--history", "h.db", "--from", "2026-12-01", "--to", "31.12.2026"}, "'--to': expected a date as YYYY-MM-DD"},
        {{"--history", "h.db", "--from", "2026-02-29", "--to", "2026-12-31"}, "'--from': no such date"},
        {{"--history", "h.db", "--from", "2026-12-01", "--to", "2026-13-01"}, "'--to': no such date"},
        {with({"--history", "h.db", "--by", "month"}), "'--by': expected shift, day, week"},
        {with({"--history", "h.db", "--what", "parts"}), "'--what': expected states, categories, stops, reasons, oee"},
        {with({"--history", "h.db", "--what", "oee", "--what", "stops"}), "--what given more than once"},
        {with({"--history", "h.db", "--what", "stops", "--min-stop", "-5"}), "'--min-stop': expected whole seconds"},
        {with({"--history", "h.db", "--what", "stops", "--min-stop", "1.5"}), "'--min-stop': expected whole seconds"},
        {with({"--history", "h.db", "--what", "oee", "--min-stop", "60"}), "--min-stop is for --what stops only"},
        {with({"--history", "h.db", "--min-stop", "60"}), "--min-stop is for --what stops only"},
        {with({"--history", "h.db", "--what", "stops", "--by", "day"}), "--by is not for --what stops"},
        {with({"--history", ""}), "'--history': expected a file"},
        {with({"--history", "h.db", "--profile", ""}), "'--profile': expected a file"},
        {{"--history"}, "'--history' needs a value"},
        {with({"--history", "h.db", "--history", "other.db"}), "--history given more than once"},
        {with({"--history", "h.db", "--from", "2026-12-05"}), "--from given more than once"},
        {with({"--history", "h.db", "--to", "2026-12-31"}), "--to given more than once"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& argument : c.Arguments)
            line += argument + " ";
        // Names the case in a failure's output, as the table's rows have no names of their own.
        SCOPED_TRACE(line);
        try {
            ParseReportCommand(c.Arguments);
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here, and GoogleTest then reports it as a failure itself.
            ADD_FAILURE() << "accepted";
        } catch (const EOption& refused) {
            EXPECT_NE(std::string(refused.what()).find(c.Words), std::string::npos) << refused.what();
        }
    }
}

} // namespace
