// cnc-timer-report: reads a state history database and prints, as CSV, the time each machine
// spent in each state per shift, day or week, or another of its reports (TimeReport.h). --help lists the options; --version
// prints the version. Anything
// that stops the report (a bad argument, a database or profile that cannot be read) is told on
// standard error with exit status 2.

#include "ReportOptions.h"
#include "TimeReport.h"
#include "ValueText.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int StoppedStatus = 2;

int Fail(const std::string& why)
{
    std::fprintf(stderr, "cnc-timer-report: %s\n", why.c_str());
    return StoppedStatus;
}


} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    ReportCommand command;
    try {
        command = ParseReportCommand(arguments);
    } catch (const EOption& refused) {
        return Fail(std::string(refused.what()) + "\n(cnc-timer-report --help lists the options)");
    }
    if (command.Action == ReportAction::ShowHelp) {
        std::fputs(ReportUsage().c_str(), stdout);
        return 0;
    }
    if (command.Action == ReportAction::ShowVersion) {
        std::printf("cnc-timer-report %s\n", CNC_TIMER_VERSION);
        return 0;
    }
    tzset(); // the local clock the report's periods and times are on
    try {
        WriteTimeReport(command.Request, UtcMs(std::chrono::system_clock::now()), std::cout);
    } catch (const std::runtime_error& error) {
        return Fail(error.what());
    }
    if (!std::cout.flush())
        return Fail("cannot write the report to standard output");
    return 0;
}
