/*
 * Fills the records that the history keeps of an operator's reason or scrap count, adding the
 * signature and the time given.
 */
#include "ReasonGiving.h"

#include <algorithm>
#include <cstdlib>

std::string OperatorName()
{
    for (const char* variable : {"USER", "USERNAME", "LOGNAME"})
        if (const char* name = std::getenv(variable); name && *name)
            return name;
    return "operator";
}

GivenReason ReasonGiven(const std::string& machine, std::int64_t stopStartMs, const std::optional<StopReason>& reason, std::int64_t nowMs)
{
    GivenReason given;
    given.Machine = machine;
    given.StopStartMs = stopStartMs;
    if (reason) {
        given.Reason = reason->Name;
        given.Planned = reason->Planned;
    }
    given.By = OperatorName();
    given.GivenUtcMs = nowMs;
    return given;
}

ScrapEntry ScrapGiven(const std::string& machine, std::int64_t startMs, std::int64_t endMs, std::int64_t count, std::int64_t nowMs)
{
    ScrapEntry entry;
    entry.Machine = machine;
    // Needs startMs below endMs. For the period 1000 to 5000, now 3000 stays 3000, while 9000
    // becomes 4999, since the end itself is outside the period.
    entry.TimeUtcMs = std::clamp(nowMs, startMs, endMs - 1);
    entry.Count = count;
    entry.By = OperatorName();
    entry.GivenUtcMs = nowMs;
    return entry;
}
