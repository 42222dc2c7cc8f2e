#include "TimeReport.h"

#include "CsvField.h"
#include "MachineProfile.h"
#include "ShiftPeriods.h"
#include "StateHistory.h"
#include "ValueText.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using Span = std::pair<std::int64_t, std::int64_t>;

// The profile's shifts; a profile that is missing or breaks its rules stops the report, as a
// report on the wrong periods would be worse than none.
std::vector<ShiftTimes> ProfileShifts(const std::string& path)
{
    if (!std::ifstream(path))
        throw std::runtime_error("cannot read the profile " + path);
    const MachineProfileReading reading = ReadMachineProfile(path);
    if (!reading.Problems.empty()) {
        std::string message = "the profile is not valid:";
        for (const std::string& problem : reading.Problems)
            message.append("\n  ").append(problem);
        throw std::runtime_error(message);
    }
    return reading.Profile.Shifts;
}

std::vector<Span> ReportSpans(const ReportRequest& request)
{
    const std::vector<ShiftTimes> shifts =
        request.By == ReportPeriods::Shift && request.Profile ? ProfileShifts(*request.Profile) : std::vector<ShiftTimes>{};
    std::vector<Span> spans;
    for (const ShiftPeriod& period : ShiftPeriodsCovering(shifts, request.From, request.To))
        spans.emplace_back(UtcMs(period.Start), UtcMs(period.End));
    return spans;
}

// The first few names, enough to spot a misspelt one, and how many more there are.
std::string SomeNames(const std::vector<std::string>& names)
{
    constexpr std::size_t Shown = 10;
    std::string joined;
    for (std::size_t at = 0; at < std::min(names.size(), Shown); ++at)
        joined.append(at == 0 ? "" : ", ").append(names[at]);
    if (names.size() > Shown)
        joined.append(" and ").append(std::to_string(names.size() - Shown)).append(" more");
    return joined;
}

// Every machine given, in the order given; the first one the history lacks stops the report.
void CheckGivenMachinesAreThere(const ReportRequest& request, const std::vector<std::string>& machines)
{
    for (const std::string& machine : request.Machines) {
        if (std::ranges::find(machines, machine) != machines.end())
            continue;
        std::string message = "no machine '";
        message.append(machine).append("' in the state history ").append(request.History);
        message.append(machines.empty() ? "; it holds none" : "; it holds " + SomeNames(machines));
        throw std::runtime_error(message);
    }
}

// Nothing is known of the machine in any of the periods: they come before its first change,
// after the "No record" its last run ended on, or are still to come.
bool HasNoRecord(const std::vector<PeriodStateTimes>& periods)
{
    return std::ranges::all_of(periods, [](const PeriodStateTimes& period) {
        return std::ranges::all_of(period.States, [](const StateTime& state) { return state.State == NoRecordState; });
    });
}

std::string MachineLines(const std::string& machine, const std::vector<PeriodStateTimes>& periods)
{
    const std::string machineField = CsvField(machine);
    std::string lines;
    for (const PeriodStateTimes& period : periods) {
        std::string lineStart = machineField;
        lineStart.append(",").append(LocalTimeWithOffset(period.StartMs)).append(",").append(LocalTimeWithOffset(period.EndMs)).append(",");
        for (const StateTime& state : period.States) {
            lines.append(lineStart).append(CsvField(state.State)).append(",").append(StateCategoryName(state.Category));
            lines.append(",").append(SecondsText(state.Milliseconds)).append("\n");
        }
    }
    return lines;
}

} // namespace

void WriteTimeReport(const ReportRequest& request, std::int64_t nowMs, std::ostream& out)
{
    const std::vector<Span> spans = ReportSpans(request);
    const std::vector<std::string> inHistory = MachinesInHistory(request.History);
    CheckGivenMachinesAreThere(request, inHistory);
    const bool everyMachine = request.Machines.empty();
    out << TimeReportHeader;
    for (const std::string& machine : everyMachine ? inHistory : request.Machines) {
        const std::vector<PeriodStateTimes> periods = TimeInStates(request.History, machine, spans, nowMs);
        // A machine asked for by name is reported even when nothing is known of it; of every
        // machine, only those recorded in the report's time.
        if (!everyMachine || (RecordedWithin(request.History, machine, spans.front().first, spans.back().second) && !HasNoRecord(periods)))
            out << MachineLines(machine, periods);
    }
}
