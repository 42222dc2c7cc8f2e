#pragma once
// The profile a machine is recorded with when its profile file may not have loaded. A typo in
// the file must not rename the machine, hide its history or count every linked second as
// running: the machine keeps its name (the file's Name if that line reads, else the machine the
// history last recorded) and the profile that last loaded, which the history keeps; only when
// there is none does the generic profile stand in, whose time counts as unknown.

#include "MachineProfile.h"

#include <string>

struct ProfileInForce {
    std::string Machine;
    MachineProfile Profile;
    // What the operator must be told, loudly, when the file did not load; "" when it did.
    std::string Notice;
};

// reading: the file's (ReadMachineProfile); historyPath: the state history, which may not exist
// yet; computerName: the name of a machine whose profile names none.
ProfileInForce ChooseProfile(const MachineProfileReading& reading, const std::string& profilePath,
                             const std::string& historyPath, const std::string& computerName);
