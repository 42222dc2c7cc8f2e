/*
 * Builds report rows by reading a machine's history over the whole span of the periods and then
 * slicing that record per period. ReportPeriods supplies the periods; the row functions get
 * segments and stops from ReadRecord, cut them to each period and pass them to RankReasons or
 * OeeOf; the CsvLine overloads turn the rows into text. The slicing depends on periods and history
 * items ascending in time. Nothing is kept between calls, so every row function reads the history
 * afresh.
 */
#include "ProductionReport.h"

#include "CsvField.h"
#include "PlannedTime.h"
#include "ShiftPeriods.h"
#include "StateTimeline.h"
#include "ValueText.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>

namespace {

using namespace std::chrono;

std::vector<ReportPeriod> PeriodsStartingWithin(const std::vector<ShiftTimes>& shifts, std::int64_t fromMs, std::int64_t toMs)
{
    std::vector<ReportPeriod> periods;
    // toMs is exclusive, so the last day asked for is the one holding the millisecond before it; a
    // range ending at midnight does not reach into the next day.
    for (const ShiftPeriod& period : ShiftPeriodsCovering(shifts, LocalDay(FromUtcMs(fromMs)), LocalDay(FromUtcMs(toMs - 1)))) {
        const ReportPeriod span{UtcMs(period.Start), UtcMs(period.End)};
        // The covering works in whole days and can return periods outside the range. With fromMs
        // at 12:00, a shift that began at 06:00 that day is dropped, while one starting at 14:00
        // is kept whole.
        if (fromMs <= span.StartMs && span.StartMs < toMs)
            periods.push_back(span);
    }
    return periods;
}

// ISO weeks from the Monday on or before the first day, each cut to [fromMs, toMs).
std::vector<ReportPeriod> WeeksWithin(std::int64_t fromMs, std::int64_t toMs)
{
    const sys_days first{LocalDay(FromUtcMs(fromMs))};
    std::vector<ReportPeriod> weeks;
    // The difference of two weekdays lies between 0 and 6 days, so a Sunday goes back six days and
    // a Monday none. The loop has no condition of its own and ends at the first week starting at
    // or after toMs.
    for (sys_days monday = first - (weekday(first) - Monday);; monday += days(7)) {
        const std::int64_t startMs = UtcMs(LocalInstant(monday, 0));
        if (startMs >= toMs)
            return weeks;
        // Both ends come from local dates instead of adding 168 hours, so a daylight saving change
        // within the week does not shift the boundary. Only the first week can be cut at its start
        // and only the last at its end.
        weeks.push_back({std::max(startMs, fromMs), std::min(UtcMs(LocalInstant(monday + days(7), 0)), toMs)});
    }
}

// What the history holds of one machine over the periods: its segments from the start of the
// state in force at the first period's start (so that a stop already under way then keeps its
// start and its reason) to the last period's end, and the stops within them, reasons given
// unless the figures asked for need none (each reading of the history costs about as much as the
// rest of a machine's day).
struct MachineRecord {
    std::vector<StateSegment> Segments;
    std::vector<Stop> Stops;
};

enum class WithReasons : bool { No, Yes };

MachineRecord ReadRecord(const std::string& path, const std::string& machine, std::int64_t fromMs, std::int64_t toMs,
                         const StopListOptions& options, std::int64_t nowMs, WithReasons reasons = WithReasons::Yes)
{
    const std::vector<RecordedState> changes = StateChangesAround(path, machine, fromMs, toMs);
    // The first change may lie before fromMs, being the state already in force there; the record
    // then begins with it. Without changes it begins at fromMs.
    const std::int64_t startMs = changes.empty() ? fromMs : std::min(changes.front().FromMs, fromMs);
    MachineRecord record;
    record.Segments = StateSegmentsWithin(changes, startMs, toMs, nowMs);
    record.Stops = StopsWithin(record.Segments, options);
    // The reasons are read from startMs, not fromMs, because a stop already under way at fromMs
    // has its start back there. The stops must exist before reasons can be attached to them.
    if (reasons == WithReasons::Yes)
        AttachReasons(record.Stops, GivenReasonsBetween(path, machine, startMs, toMs));
    return record;
}

MachineRecord ReadRecord(const std::string& path, const std::string& machine, const std::vector<ReportPeriod>& periods, std::int64_t nowMs,
                         WithReasons reasons = WithReasons::Yes)
{
    if (periods.empty())
        return {};
    // Taking the span from the first start to the last end requires the periods in ascending
    // order. The empty braces are default stop options.
    return ReadRecord(path, machine, periods.front().StartMs, periods.back().EndMs, {}, nowMs, reasons);
}

// The items of a list ordered by time that overlap the period: those from the first ending
// after its start to the last starting before its end.
template <typename Item, typename Start, typename End>
std::span<const Item> Overlapping(const std::vector<Item>& items, ReportPeriod period, Start start, End end)
{
    // The binary search needs the items' ends ascending, and the walk after it needs their starts
    // ascending. For a period [100, 200), an item ending at 100 is skipped, one spanning 90 to 110
    // is the first taken, and one starting at 200 ends the range. The span points into items, so
    // it must not outlive that vector.
    const auto first = std::ranges::partition_point(items, [&](const Item& item) { return end(item) <= period.StartMs; });
    const auto last = std::find_if(first, items.end(), [&](const Item& item) { return start(item) >= period.EndMs; });
    return {first, last};
}

std::span<const Stop> StopsOverlapping(const std::vector<Stop>& stops, ReportPeriod period)
{
    return Overlapping(stops, period, [](const Stop& stop) { return stop.StartMs; }, [](const Stop& stop) { return stop.EndMs; });
}

// The stops within the period, each cut to it, so that a stop across a shift's end counts in
// both shifts with its time in each.
std::vector<Stop> StopsCutTo(const std::vector<Stop>& stops, ReportPeriod period)
{
    std::vector<Stop> within;
    // Each stop is taken by value because it is cut below; the record's own stops must stay whole
    // for the next period, which may need the rest of the same stop.
    for (Stop stop : StopsOverlapping(stops, period)) {
        stop.StartMs = std::max(stop.StartMs, period.StartMs);
        stop.EndMs = std::min(stop.EndMs, period.EndMs);
        within.push_back(std::move(stop));
    }
    return within;
}

// The time per category within the period, "No record" apart from Off's.
struct CategoryTimes {
    std::array<std::int64_t, StateCategoryCount> Ms{};
    std::int64_t NoRecordMs = 0;
};

CategoryTimes TimesWithin(const std::vector<StateSegment>& segments, ReportPeriod period)
{
    CategoryTimes times;
    for (const StateSegment& segment : Overlapping(segments, period, [](const StateSegment& s) { return s.StartMs; },
                                                   [](const StateSegment& s) { return s.EndMs; })) {
        // Segments reach over the period's edges, so only the shared part counts: a segment from
        // 50 to 150 gives 50 ms to the period [100, 200). In an empty period the two limits meet
        // and the result is 0.
        const std::int64_t ms = std::min(segment.EndMs, period.EndMs) - std::max(segment.StartMs, period.StartMs);
        if (segment.State == NoRecordState)
            times.NoRecordMs += ms;
        else
            times.Ms[static_cast<std::size_t>(segment.Category)] += ms;
    }
    return times;
}

bool PlannedByCalendar(const MachineProfile& profile)
{
    return !profile.Breaks.empty() || !profile.Calendar.Empty();
}

// The inputs of OEE for the part of the period up to now, without parts.
OeeInputs TimeInputs(const MachineProfile& profile, const MachineRecord& record, ReportPeriod period, std::int64_t nowMs)
{
    // At 10:00 a shift from 06:00 to 14:00 has four hours elapsed, and a finished one has its full
    // length. A period that has not begun becomes empty instead of negative, so its times are all
    // 0.
    const ReportPeriod elapsed{period.StartMs, std::clamp(nowMs, period.StartMs, period.EndMs)};
    const CategoryTimes times = TimesWithin(record.Segments, elapsed);
    OeeInputs inputs;
    inputs.LengthMs = elapsed.EndMs - elapsed.StartMs;
    inputs.PlannedMs = PlannedMilliseconds(profile, elapsed.StartMs, elapsed.EndMs, StopsCutTo(record.Stops, elapsed));
    inputs.CategoryMs = times.Ms;
    // TimesWithin keeps this time apart, but here it is put back into its category and also
    // reported in NoRecordMs. Adding NoRecordMs to the sum of CategoryMs would therefore count it
    // twice.
    inputs.CategoryMs[static_cast<std::size_t>(NoRecordCategory)] += times.NoRecordMs;
    inputs.NoRecordMs = times.NoRecordMs;
    if (profile.IdealCycle)
        inputs.IdealCycleMs = profile.IdealCycle->count();
    inputs.PlannedByCalendar = PlannedByCalendar(profile);
    return inputs;
}

// The parts and their cycle times within the period.
void AddParts(OeeInputs& inputs, std::span<const RecordedPart> parts)
{
    inputs.Parts = static_cast<std::int64_t>(parts.size());
    std::int64_t cycles = 0;
    std::int64_t cycleMs = 0;
    for (const RecordedPart& part : parts) {
        // A part without a cycle time, such as the first of a Link, still counts in Parts but must
        // not pull the average down.
        if (!part.CycleMs)
            continue;
        // Overwritten on each pass, so with parts ascending in time the latest known cycle
        // remains.
        inputs.LastCycleMs = part.CycleMs;
        cycleMs += *part.CycleMs;
        ++cycles;
    }
    // Adding half the divisor rounds to the nearest millisecond: cycles of 1000 and 1001 sum to
    // 2001, and (2001 + 1) / 2 gives 1001. Without any cycle the average stays unset and the
    // division by zero is avoided.
    if (cycles > 0)
        inputs.AverageCycleMs = (cycleMs + cycles / 2) / cycles;
}

std::span<const RecordedPart> PartsWithin(const std::vector<RecordedPart>& parts, ReportPeriod period)
{
    const auto at = [](const RecordedPart& part) { return part.TimeUtcMs; };
    // A part is an instant, so it is treated as one millisecond long. A part exactly at the
    // period's start then belongs to it, and one exactly at its end falls to the next period,
    // never to both.
    return Overlapping(parts, period, at, [](const RecordedPart& part) { return part.TimeUtcMs + 1; });
}

std::int64_t ScrapWithin(const std::vector<ScrapEntry>& scrap, ReportPeriod period)
{
    std::int64_t count = 0;
    // Every entry is tested, so unlike the parts the scrap needs no order. The bounds are
    // half-open here too, so an entry on a shift change counts once.
    for (const ScrapEntry& entry : scrap)
        if (period.StartMs <= entry.TimeUtcMs && entry.TimeUtcMs < period.EndMs)
            count += entry.Count;
    return count;
}

// A ratio with up to three decimals ("0.873", "0.5", "1"); empty when undefined.
std::string RatioText(const std::optional<double>& ratio)
{
    if (!ratio)
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", *ratio);
    std::string_view kept = text;
    // The decimal point stops the trimming, so zeros before it survive: "0.500" becomes "0.5",
    // "1.000" becomes "1." and then loses the point below, and "0.000" ends as "0".
    kept = kept.substr(0, kept.find_last_not_of('0') + 1);
    return std::string(kept.ends_with('.') ? kept.substr(0, kept.size() - 1) : kept);
}

std::string_view PlannedText(bool planned)
{
    return planned ? "true" : "false";
}

std::string ReasonText(const std::optional<std::string>& reason)
{
    return reason ? CsvField(*reason) : std::string();
}

// "machine,period_start,period_end," that each row per period begins with.
std::string PeriodLineStart(const std::string& machine, ReportPeriod period)
{
    std::string line = CsvField(machine);
    // The trailing comma is part of the result, so callers append their first own field directly.
    line.append(",").append(LocalTimeWithOffset(period.StartMs)).append(",").append(LocalTimeWithOffset(period.EndMs)).append(",");
    return line;
}

} // namespace

std::vector<ReportPeriod> ReportPeriods(const MachineProfile& profile, std::int64_t fromMs, std::int64_t toMs, ReportGrouping grouping)
{
    if (fromMs >= toMs)
        return {};
    switch (grouping) {
    case ReportGrouping::Shift:
        // An empty shift list takes the same path as the Day case below, since both then pass no
        // shifts.
        return PeriodsStartingWithin(profile.Shifts, fromMs, toMs);
    case ReportGrouping::Day:
        return PeriodsStartingWithin({}, fromMs, toMs);
    case ReportGrouping::Week:
        return WeeksWithin(fromMs, toMs);
    }
    return {};
}

std::vector<CategoryRow> CategoryRows(const std::string& path, const std::string& machine, const MachineProfile& profile,
                                      const std::vector<ReportPeriod>& periods, std::int64_t nowMs)
{
    // The reasons count only for planned time, and utilisation is of planned time only with a plan.
    const MachineRecord record = ReadRecord(path, machine, periods, nowMs, PlannedByCalendar(profile) ? WithReasons::Yes : WithReasons::No);
    std::vector<CategoryRow> rows;
    for (const ReportPeriod& period : periods) {
        // The category times cover the whole period as far as the record goes, whereas the
        // utilisation comes from TimeInputs, which cuts the period at nowMs.
        const CategoryTimes times = TimesWithin(record.Segments, period);
        rows.push_back({machine, period, times.Ms, times.NoRecordMs, OeeOf(TimeInputs(profile, record, period, nowMs)).Utilisation});
    }
    return rows;
}

std::vector<StopRow> StopRows(const std::string& path, const std::string& machine, std::int64_t fromMs, std::int64_t toMs,
                              const StopListOptions& options, std::int64_t nowMs)
{
    std::vector<StopRow> rows;
    // The loop binds to a member of the temporary record, which keeps that record alive until the
    // loop ends; its stops can therefore be moved out. They are not cut to the range.
    for (Stop& stop : ReadRecord(path, machine, fromMs, toMs, options, nowMs).Stops)
        rows.push_back({machine, std::move(stop)});
    return rows;
}

std::vector<ReasonRow> ReasonRows(const std::string& path, const std::string& machine, const std::vector<ReportPeriod>& periods,
                                  std::int64_t nowMs)
{
    const MachineRecord record = ReadRecord(path, machine, periods, nowMs);
    std::vector<ReasonRow> rows;
    for (const ReportPeriod& period : periods)
        for (ReasonTotal& total : RankReasons(StopsCutTo(record.Stops, period)))
            rows.push_back({machine, period, std::move(total)});
    return rows;
}

std::vector<OeeRow> OeeRows(const std::string& path, const std::string& machine, const MachineProfile& profile,
                            const std::vector<ReportPeriod>& periods, std::int64_t nowMs)
{
    // front() and back() below are undefined on an empty list.
    if (periods.empty())
        return {};
    const MachineRecord record = ReadRecord(path, machine, periods, nowMs);
    const std::vector<RecordedPart> parts = PartsBetween(path, machine, periods.front().StartMs, periods.back().EndMs);
    const std::vector<ScrapEntry> scrap = ScrapBetween(path, machine, periods.front().StartMs, periods.back().EndMs);
    std::vector<OeeRow> rows;
    for (const ReportPeriod& period : periods) {
        // The inputs are built anew for each period, so no parts or scrap carry over, and OeeOf
        // must come after both have been filled in.
        OeeInputs inputs = TimeInputs(profile, record, period, nowMs);
        AddParts(inputs, PartsWithin(parts, period));
        inputs.Scrap = ScrapWithin(scrap, period);
        rows.push_back({machine, period, OeeOf(inputs)});
    }
    return rows;
}

std::string CsvLine(const CategoryRow& row)
{
    std::string line = PeriodLineStart(row.Machine, row.Period);
    // The columns follow the index order of CategoryMs, so the category order and
    // CategoriesCsvHeader must change together.
    for (const std::int64_t ms : row.CategoryMs)
        line.append(SecondsText(ms)).append(",");
    line.append(SecondsText(row.NoRecordMs)).append(",").append(RatioText(row.Utilisation)).append("\n");
    return line;
}

std::string CsvLine(const StopRow& row)
{
    const Stop& stop = row.What;
    std::string line = CsvField(row.Machine);
    line.append(",").append(LocalTimeWithOffset(stop.StartMs)).append(",").append(LocalTimeWithOffset(stop.EndMs));
    line.append(",").append(SecondsText(stop.Milliseconds())).append(",").append(CsvField(stop.State));
    line.append(",").append(StateCategoryName(stop.Category)).append(",").append(ReasonText(stop.Reason));
    line.append(",").append(PlannedText(stop.Planned)).append("\n");
    return line;
}

std::string CsvLine(const ReasonRow& row)
{
    const ReasonTotal& total = row.Total;
    std::string line = PeriodLineStart(row.Machine, row.Period);
    line.append(ReasonText(total.Reason)).append(",").append(PlannedText(total.Planned)).append(",");
    line.append(std::to_string(total.Stops)).append(",").append(SecondsText(total.Milliseconds)).append("\n");
    return line;
}

std::string CsvLine(const OeeRow& row)
{
    const OeeFigures& figures = row.Figures;
    const OeeInputs& inputs = figures.Inputs;
    std::string line = PeriodLineStart(row.Machine, row.Period);
    line.append(SecondsText(inputs.PlannedMs)).append(",").append(SecondsText(figures.RunningMs())).append(",");
    line.append(std::to_string(inputs.Parts)).append(",").append(std::to_string(inputs.Scrap)).append(",");
    // An empty field tells a missing ideal cycle from one of zero seconds.
    line.append(inputs.IdealCycleMs ? SecondsText(*inputs.IdealCycleMs) : std::string()).append(",");
    // The order of this list is the column order in OeeCsvHeader; the total follows separately
    // because it ends the line.
    for (const auto* ratio : {&figures.Availability, &figures.Performance, &figures.Quality})
        line.append(RatioText(*ratio)).append(",");
    line.append(RatioText(figures.Oee)).append("\n");
    return line;
}
