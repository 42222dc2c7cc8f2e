/*
 * Turns times, segments and periods into export text and file names. It writes no file itself, and
 * its functions keep no state, so they can be called in any order.
 */
#include "StateExport.h"

#include "CsvField.h"
#include "LinkRecorder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>

namespace {

std::string UtcText(std::int64_t milliseconds)
{
    return IsoTime(WallClock::time_point(std::chrono::milliseconds(milliseconds)));
}

bool FitsFileName(char c)
{
    constexpr std::string_view refused = " /\\:*?\"<>|";
    // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative there,
    // count as control characters and be replaced.
    return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F && refused.find(c) == std::string_view::npos;
}

} // namespace

std::string DurationText(std::int64_t milliseconds)
{
    // A negative span counts as 0. For example, 7509999 ms gives 7509 s and so "2:05:09".
    const std::int64_t seconds = std::max<std::int64_t>(milliseconds, 0) / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

std::string SegmentsCsv(const std::vector<StateSegment>& segments)
{
    std::string csv = "state,category,start,end,seconds\n";
    for (const auto& segment : segments) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(segment.Milliseconds()) / 1000.0);
        csv += CsvField(segment.State);
        csv += ',';
        csv += StateCategoryName(segment.Category);
        csv += ',';
        csv += UtcText(segment.StartMs);
        csv += ',';
        csv += UtcText(segment.EndMs);
        csv += ',';
        csv += seconds;
        csv += '\n';
    }
    return csv;
}

std::string ExportFileStem(const std::string& machine, const ShiftPeriod& period)
{
    char day[32];
    std::snprintf(day, sizeof day, "%04d-%02u-%02u", static_cast<int>(period.Day.year()), static_cast<unsigned>(period.Day.month()),
                  static_cast<unsigned>(period.Day.day()));
    std::string stem = machine.empty() ? day : machine + "-" + day;
    // Shift 0 stands for the whole day and adds nothing to the name.
    if (period.Shift != 0)
        stem += "-shift-" + std::to_string(period.Shift);
    std::replace_if(stem.begin(), stem.end(), [](char c) { return !FitsFileName(c); }, '-');
    return stem;
}

std::string OeeCsvPathBeside(const std::string& csvPath)
{
    std::filesystem::path path(csvPath);
    const std::string extension = path.extension().string();
    // stem() takes off the last extension alone: "a.b.csv" gives "a.b-oee.csv", and a path without
    // an extension gets ".csv".
    return path.replace_filename(path.stem().string() + "-oee" + (extension.empty() ? std::string(".csv") : extension)).string();
}
