#pragma once
// The lathe of the profile's format comment, as the reader should make it: bits 0, 1, 5 and 7
// named; states 0 emergency stop, 1 alarm, 2 feed hold, 3 running, 4 idle; three shifts, the
// last across midnight. Shared by the profile and decision tests and the decision benchmark.

#include "MachineProfile.h"

inline MachineProfile LatheProfile()
{
    MachineProfile profile;
    profile.Name = "Lathe 3";
    profile.BitNames[0] = "Cycle running";
    profile.BitNames[1] = "Feed hold";
    profile.BitNames[5] = "Alarm";
    profile.BitNames[7] = "Emergency stop";
    profile.States = {
        {"Emergency stop", {0x80, 0}, StateCategory::Emergency, 0xD32F2F},
        {"Alarm", {0x20, 0}, StateCategory::Alarm, 0xF57C00},
        {"Feed hold", {0x03, 0}, StateCategory::Hold, 0xFBC02D},
        {"Running", {0x01, 0x02}, StateCategory::Running, 0x388E3C},
        {"Idle", {}, StateCategory::Idle, 0x9E9E9E},
    };
    profile.Shifts = {{1, 6 * 60, 14 * 60}, {2, 14 * 60, 22 * 60}, {3, 22 * 60, 6 * 60}};
    return profile;
}

// The stops', parts' and alerts' settings of the profile given: a reason asked after two minutes,
// parts on bit 3 rising, two reasons, two breaks (one across midnight), Monday and Sunday off, two
// holidays (a leap day among them), three alert rules (a category, a built-in state and a state of
// the lathe), Rearm 0.
inline MachineProfile WithStopsPartsAndAlerts(MachineProfile profile)
{
    profile.ReasonAfter = std::chrono::seconds(120);
    profile.IdealCycle = std::chrono::milliseconds(95'050);
    profile.Parts = PartCounting{3, BitEdge::Rises};
    profile.Reasons = {{1, "Waiting for material", false}, {4, "Break", true}};
    profile.Breaks = {{1, 10 * 60, 10 * 60 + 15}, {2, 23 * 60 + 50, 10}};
    profile.Calendar.DaysOff[0] = profile.Calendar.DaysOff[6] = true;
    profile.Calendar.Holidays = {{2026, 12, 24}, {2028, 2, 29}};
    profile.Alerts = {{1, "alarm", StateCategory::Alarm, std::chrono::seconds(60), std::chrono::minutes(15)},
                      {2, "No reply", std::nullopt, std::chrono::seconds(300), std::nullopt},
                      {3, "Idle", std::nullopt, std::chrono::seconds(0), std::nullopt}};
    profile.AlertRearm = std::chrono::seconds(0);
    return profile;
}
