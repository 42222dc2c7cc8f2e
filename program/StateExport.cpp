#include "StateExport.h"

#include "CsvField.h"
#include "LinkRecorder.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string UtcText(std::int64_t milliseconds)
{
    return IsoTime(WallClock::time_point(std::chrono::milliseconds(milliseconds)));
}

} // namespace

std::string DurationText(std::int64_t milliseconds)
{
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
