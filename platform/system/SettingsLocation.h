#pragma once
// Where the program's Config files live.
//
// A portable copy, whose program folder the user may write (the build folder, a copy on a USB
// stick), keeps them beside the program in <program folder>/Config. An installed copy in a folder
// the user may not write could never save its settings there, so, as legacy programs under
// protected folders are treated on the system the program came from, its writes go to a
// per-user store instead: $XDG_CONFIG_HOME/cnc-timer/Config (by default ~/.config/cnc-timer/Config).
// Reading then takes the per-user file when it exists, else the program folder's as defaults.

#include <string>

// The per-user Config folder, without a trailing separator.
std::string UserConfigFolder();

// Whether the program folder's Config folder (or, while there is none, the program folder)
// may be written: a folder without any write bit counts as read-only even for root.
bool ProgramConfigWritable(const std::string& programFolder);

// The file to read fileName (such as "Environment.ini") from.
std::string ConfigFileToRead(const std::string& programFolder, const std::string& fileName);

// The folder to write Config files to, and the file within it.
std::string ConfigFolderToWrite(const std::string& programFolder);
std::string ConfigFileToWrite(const std::string& programFolder, const std::string& fileName);
