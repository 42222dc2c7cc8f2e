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
