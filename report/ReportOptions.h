#pragma once
// cnc-timer-report's command line:
//   cnc-timer-report --history FILE [--machine NAME]... --from YYYY-MM-DD --to YYYY-MM-DD
//                    [--by shift|day] [--profile FILE]
// Every argument is checked before the database is opened; a bad one throws EOption saying which
// and why. --machine may come again and again; --history, --from and --to only once each, as a
// second one is more likely a slip than a wish for the last.

#include "OptionTable.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

enum class ReportPeriods { Shift, Day };

struct ReportRequest {
    std::string History;                  // the state history database
    std::vector<std::string> Machines;    // in the order given, each once; none: every machine with a record
    std::chrono::year_month_day From{};   // local dates, both included
    std::chrono::year_month_day To{};
    ReportPeriods By = ReportPeriods::Shift;  // the profile's shifts; days when it has none
    std::optional<std::string> Profile;   // nullopt: no shifts, so calendar days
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
