#pragma once
// The figures every report shows, decided once for cnc-timer-report, the plant board and the
// state window's exports: per machine and period, the time per category, the stops with their
// reasons, the reasons ranked, and OEE; each with its CSV rows. Times in CSV are ISO 8601 on the
// local clock (TZ) with its offset; seconds have up to three decimals; ratios are decimals
// ("0.873"), empty where undefined; a field holding a comma, a quote or a line break is quoted.

#include "MachineProfile.h"
#include "Oee.h"
#include "StopList.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ReportPeriod {
    std::int64_t StartMs = 0;
    std::int64_t EndMs = 0;
    bool operator==(const ReportPeriod&) const = default;
};

enum class ReportGrouping : std::uint8_t { Shift, Day, Week };

// The periods of [fromMs, toMs) by the profile's shifts (calendar days without shifts), local
// days or ISO weeks (Monday first), in order. Shifts and days are those that start within the
// range, whole: a shift belongs to the day it starts, so the night shift of the last day ends
// after toMs. Weeks are cut to the range, so that they add up to the days asked for.
std::vector<ReportPeriod> ReportPeriods(const MachineProfile& profile, std::int64_t fromMs, std::int64_t toMs,
                                        ReportGrouping grouping);

struct CategoryRow {
    std::string Machine;
    ReportPeriod Period;
    std::array<std::int64_t, StateCategoryCount> CategoryMs{};  // Off without the no-record time
    std::int64_t NoRecordMs = 0;
    std::optional<double> Utilisation;
};

struct StopRow {
    std::string Machine;
    Stop What;
};

struct ReasonRow {
    std::string Machine;
    ReportPeriod Period;
    ReasonTotal Total;
};

struct OeeRow {
    std::string Machine;
    ReportPeriod Period;
    OeeFigures Figures;
};

// From the history at path, for one machine (with its profile where the figures need it); nowMs
// ends the record. A stop under way at the first period's start keeps its own start and reason;
// for reasons and planned time it counts within each period with the part of it there. The
// utilisation and OEE of a period still going are of its time up to nowMs. Throw
// std::runtime_error when the history cannot be read.
std::vector<CategoryRow> CategoryRows(const std::string& path, const std::string& machine, const MachineProfile& profile,
                                      const std::vector<ReportPeriod>& periods, std::int64_t nowMs);
// The stops that overlap [fromMs, toMs), oldest first.
std::vector<StopRow> StopRows(const std::string& path, const std::string& machine, std::int64_t fromMs, std::int64_t toMs,
                              const StopListOptions& options, std::int64_t nowMs);
// Per period, the reasons ranked (RankReasons).
std::vector<ReasonRow> ReasonRows(const std::string& path, const std::string& machine, const std::vector<ReportPeriod>& periods,
                                  std::int64_t nowMs);
std::vector<OeeRow> OeeRows(const std::string& path, const std::string& machine, const MachineProfile& profile,
                            const std::vector<ReportPeriod>& periods, std::int64_t nowMs);

inline constexpr std::string_view CategoriesCsvHeader =
    "machine,period_start,period_end,running,hold,idle,setup,alarm,emergency,off,unknown,no_record,utilisation\n";
inline constexpr std::string_view StopsCsvHeader = "machine,start,end,seconds,state,category,reason,planned\n";
inline constexpr std::string_view ReasonsCsvHeader = "machine,period_start,period_end,reason,planned,stops,seconds\n";
inline constexpr std::string_view OeeCsvHeader =
    "machine,period_start,period_end,planned_seconds,running_seconds,parts,scrap,ideal_cycle_seconds,availability,"
    "performance,quality,oee\n";

// One CSV line each, ending in "\n", without the header. planned is "true" or "false" (a stop
// without a reason is unplanned); a reason not given is empty, as are ideal_cycle_seconds without
// an ideal cycle and every ratio without a divisor.
std::string CsvLine(const CategoryRow& row);
std::string CsvLine(const StopRow& row);
std::string CsvLine(const ReasonRow& row);
std::string CsvLine(const OeeRow& row);
