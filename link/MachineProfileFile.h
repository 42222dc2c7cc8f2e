#pragma once
// Writing a machine profile to its Machine.ini (format in MachineProfile.h) the way a person
// would edit it by hand: only what changed. A key whose value now reads differently is rewritten
// in its line; a key the file lacks is added at the end of its section (the section added at the
// end of the file when missing); a key the profile no longer has (a bit without a name, a state
// or shift taken away) loses its line. Every other line - comments, blank lines - keeps its
// bytes, and the file is replaced whole, so a reader never sees it half written.
//
// States are the profile's in order, whatever the keys: the file's state keys are taken in
// their number order for the profile's states in turn, further states get the numbers after the
// highest, and keys left over are dropped. Shifts keep their numbers as keys. A missing file is
// created.

#include "MachineProfile.h"

#include <string>

// Throws EIniFileError when the file cannot be written (it is then as it was), and
// EProfileValue, before anything is written, for a value the file cannot hold (a state name
// with '|', a line break, two shifts of one number).
void WriteMachineProfile(const std::string& path, const MachineProfile& profile);
