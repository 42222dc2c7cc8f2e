#include "TimeReport.h"

#include "CsvField.h"
#include "MachineProfile.h"
#include "ProductionReport.h"
#include "ShiftPeriods.h"
#include "StateHistory.h"
#include "ValueText.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using Span = std::pair<std::int64_t, std::int64_t>;

// The profile given; a profile that is missing or breaks its rules stops the report, as a report
// on the wrong periods would be worse than none. Without one: calendar days, no plan.
MachineProfile ReportProfile(const ReportRequest& request)
{
    if (!request.Profile)
        return GenericMachineProfile();
    const std::string& path = *request.Profile;
    if (!std::ifstream(path))
        throw std::runtime_error("cannot read the profile " + path);
    const MachineProfileReading reading = ReadMachineProfile(path);
    if (!reading.Problems.empty()) {
        std::string message = "the profile is not valid:";
        for (const std::string& problem : reading.Problems)
            message.append("\n  ").append(problem);
        throw std::runtime_error(message);
    }
    return reading.Profile;
}

std::int64_t LocalMidnightMs(std::chrono::sys_days day)
{
    return UtcMs(LocalInstant(day, 0));
}

// What every machine's lines are cut by: the profile, the periods, the dates' local time.
struct ReportScope {
    const ReportRequest& Request;
    MachineProfile Profile;
    std::int64_t FromMs = 0;
    std::int64_t ToMs = 0;
    std::vector<ReportPeriod> Periods;
    std::int64_t NowMs = 0;
};

ReportScope ScopeOf(const ReportRequest& request, std::int64_t nowMs)
{
    const std::int64_t fromMs = LocalMidnightMs(std::chrono::sys_days(request.From));
    const std::int64_t toMs = LocalMidnightMs(std::chrono::sys_days(request.To) + std::chrono::days(1));
    MachineProfile profile = ReportProfile(request);
    std::vector<ReportPeriod> periods = ReportPeriods(profile, fromMs, toMs, request.By);
    return {request, std::move(profile), fromMs, toMs, std::move(periods), nowMs};
}

std::vector<Span> Spans(const std::vector<ReportPeriod>& periods)
{
    std::vector<Span> spans;
    for (const ReportPeriod& period : periods)
        spans.emplace_back(period.StartMs, period.EndMs);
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

std::string StateLines(const std::string& machine, const std::vector<PeriodStateTimes>& periods)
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

template <typename Row>
std::string Lines(const std::vector<Row>& rows)
{
    std::string lines;
    for (const Row& row : rows)
        lines.append(CsvLine(row));
    return lines;
}

// One machine's lines of a report, whether anything was recorded of it there (a machine that is
// "No record" all through is left out of a report of every machine) and whether the lines show
// it changing state within the report's time: then it was recorded there, and the history need
// not be asked (a call that costs as much as the machine's lines). A machine without stops has no
// lines to leave out.
struct MachineLines {
    std::string Text;
    bool Recorded = true;
    bool ShowsAChange = false;
};

// Whether the period, over before now, held more than one state: the time before a machine's
// first change and the time of a "No record" row count as one, the time still to come as none.
bool ChangedWithin(ReportPeriod period, std::size_t statesHeld, std::int64_t nowMs)
{
    return period.EndMs <= nowMs && statesHeld > 1;
}

MachineLines StateReportLines(const ReportScope& scope, const std::string& machine)
{
    const std::vector<PeriodStateTimes> times = TimeInStates(scope.Request.History, machine, Spans(scope.Periods), scope.NowMs);
    return {StateLines(machine, times), !HasNoRecord(times), std::ranges::any_of(times, [&](const PeriodStateTimes& period) {
                return ChangedWithin({period.StartMs, period.EndMs}, period.States.size(), scope.NowMs);
            })};
}

MachineLines CategoryReportLines(const ReportScope& scope, const std::string& machine)
{
    const std::vector<CategoryRow> rows = CategoryRows(scope.Request.History, machine, scope.Profile, scope.Periods, scope.NowMs);
    return {Lines(rows), !std::ranges::all_of(rows, [](const CategoryRow& row) { return row.NoRecordMs == row.Period.EndMs - row.Period.StartMs; }),
            std::ranges::any_of(rows, [&](const CategoryRow& row) {
                const auto held = static_cast<std::size_t>(std::ranges::count_if(row.CategoryMs, [](std::int64_t ms) { return ms > 0; }));
                return ChangedWithin(row.Period, held + (row.NoRecordMs > 0 ? 1 : 0), scope.NowMs);
            })};
}

MachineLines StopReportLines(const ReportScope& scope, const std::string& machine)
{
    return {Lines(StopRows(scope.Request.History, machine, scope.FromMs, scope.ToMs, {.MinMs = scope.Request.MinStopMs}, scope.NowMs))};
}

MachineLines ReasonReportLines(const ReportScope& scope, const std::string& machine)
{
    return {Lines(ReasonRows(scope.Request.History, machine, scope.Periods, scope.NowMs))};
}

MachineLines OeeReportLines(const ReportScope& scope, const std::string& machine)
{
    const std::vector<OeeRow> rows = OeeRows(scope.Request.History, machine, scope.Profile, scope.Periods, scope.NowMs);
    return {Lines(rows), !std::ranges::all_of(rows, [](const OeeRow& row) { return row.Figures.Inputs.NoRecordMs == row.Figures.Inputs.LengthMs; })};
}

struct ReportKind {
    ReportWhat What;
    std::string_view Header;
    MachineLines (*Write)(const ReportScope& scope, const std::string& machine);
};

constexpr std::array<ReportKind, 5> ReportKinds = {{
    {ReportWhat::States, TimeReportHeader, StateReportLines},
    {ReportWhat::Categories, CategoriesCsvHeader, CategoryReportLines},
    {ReportWhat::Stops, StopsCsvHeader, StopReportLines},
    {ReportWhat::Reasons, ReasonsCsvHeader, ReasonReportLines},
    {ReportWhat::Oee, OeeCsvHeader, OeeReportLines},
}};

} // namespace

void WriteTimeReport(const ReportRequest& request, std::int64_t nowMs, std::ostream& out)
{
    const ReportScope scope = ScopeOf(request, nowMs);
    const std::vector<std::string> inHistory = MachinesInHistory(request.History);
    CheckGivenMachinesAreThere(request, inHistory);
    const bool everyMachine = request.Machines.empty();
    const ReportKind& kind = *std::ranges::find(ReportKinds, request.What, &ReportKind::What);
    out << kind.Header;
    for (const std::string& machine : everyMachine ? inHistory : request.Machines) {
        // A machine asked for by name is reported even when nothing is known of it; of every
        // machine, only those recorded in the report's time.
        const MachineLines lines = kind.Write(scope, machine);
        if (!everyMachine ||
            (lines.Recorded && (lines.ShowsAChange || RecordedWithin(request.History, machine, scope.Periods.front().StartMs, scope.Periods.back().EndMs))))
            out << lines.Text;
    }
}
