#pragma once
// Where the program's Config files live.
//
// A copy that the install rules or the Debian package laid down carries a mark beside the
// program (InstalledCopyMark). Such a copy is shared by every user of the machine, so each user,
// root included, keeps the settings in a per-user store: $XDG_CONFIG_HOME/cnc-timer/Config (by
// default ~/.config/cnc-timer/Config); reading takes the per-user file when it exists, else the
// program folder's as defaults. Any other copy (the build folder, a copy in the user's own
// folder or on a USB stick) keeps them beside the program in <program folder>/Config, and a file
// or folder there that cannot be written is reported as such, never written elsewhere.
//
// Parts of the path below the program folder are found regardless of case (ResolveFileName).

#include <string>

// The name of the mark, a file in the program folder.
inline constexpr const char* InstalledCopyMark = "installed-copy";

// The per-user Config folder, without a trailing separator.
std::string UserConfigFolder();

// The per-user folder for data the programs gather (such as the service's state history):
// $XDG_DATA_HOME/cnc-timer, by default ~/.local/share/cnc-timer; without a trailing separator.
std::string UserDataFolder();

// Whether the copy in programFolder was installed (carries the mark).
bool IsInstalledCopy(const std::string& programFolder);

// The file to read fileName (such as "Environment.ini") from.
std::string ConfigFileToRead(const std::string& programFolder, const std::string& fileName);

// The folder to write Config files to, and the file within it.
std::string ConfigFolderToWrite(const std::string& programFolder);
std::string ConfigFileToWrite(const std::string& programFolder, const std::string& fileName);
