#pragma once
// cnc-timer-report's command line:
//   cnc-timer-report --history FILE [--machine NAME]... --from YYYY-MM-DD --to YYYY-MM-DD
//                    [--what states|categories|stops|reasons|oee] [--by shift|day|week]
//                    [--min-stop SECONDS] [--profile FILE]
// Every argument is checked before the database is opened; a bad one throws EOption saying which
// and why. --machine may come again and again; --history, --from, --to and --what only once
// each, as a second one is more likely a slip than a wish for the last. --min-stop is for the
// stops alone and --by for all but them: either with a report it does not shape is refused, as
// the report would not be the one asked for.

#include "OptionTable.h"
#include "ProductionReport.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the report tells per machine: the time per state (as before there were the others), per
// category, the stops, the reasons ranked, or OEE.
enum class ReportWhat { States, Categories, Stops, Reasons, Oee };

struct ReportRequest {
    std::string History;                  // the state history database
    std::vector<std::string> Machines;    // in the order given, each once; none: every machine with a record
    std::chrono::year_month_day From{};   // local dates, both included
    std::chrono::year_month_day To{};
    ReportGrouping By = ReportGrouping::Shift;  // the profile's shifts; days when it has none
    std::optional<std::string> Profile;   // nullopt: no shifts, so calendar days
    ReportWhat What = ReportWhat::States;
    std::int64_t MinStopMs = 0;           // stops shorter are left out
};

enum class ReportAction { Run, ShowHelp, ShowVersion };

struct ReportCommand {
    ReportAction Action = ReportAction::Run;
    ReportRequest Request;
};

// arguments without the program's name.
ReportCommand ParseReportCommand(const std::vector<std::string>& arguments);

// The --help text.
std::string ReportUsage();
