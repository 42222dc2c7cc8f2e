#pragma once
// The settings file Config/Environment.ini in the program folder (or, for an installed copy,
// in the per-user store; see SettingsLocation.h):
// the serial line and the interface language, kept between runs in section [Main] as seven
// decimal integers.
//
// Values are taken and written as they stand, without range checks. A key that is missing,
// empty or not an integer reads as its default (see Environment's members).

#include "LineSettings.h"
#include "StopList.h"

#include <cstdint>
#include <string>

struct Environment {
    LineSettings Line;
    std::int32_t LanguageIndex = 1; // 0 simplified Chinese, 1 English, 2 traditional Chinese
    bool operator==(const Environment&) const = default;
};

// Where the settings are written: <programFolder>/Config/Environment.ini for a copy that was not
// installed; programFolder has no trailing separator.
std::string EnvironmentFilePath(const std::string& programFolder);

// Never throws. A missing file is created empty when its folder exists (folders never are);
// whatever cannot be read gives the defaults. An existing file whose name differs only in case
// is the settings file.
Environment ReadEnvironmentFile(const std::string& programFolder);

// Creates the program folder, its Config folder and an empty file where missing, then writes
// the seven keys in one replacement of the file. Throws EIniFileError ("Unable to write to
// <path>") when the file refuses the write; none of the keys is then written.
void WriteEnvironmentFile(const std::string& programFolder, const Environment& environment);

// The state window's stops list: stops shorter than MinStop seconds are hidden, stops less than
// MergeGap seconds apart merged; in section [StopList] of the same file, beside the seven keys
// of [Main], which stay as they are. Never throws; missing or bad values read as 0.
StopListOptions ReadStopListSettings(const std::string& programFolder);
// Throws EIniFileError as WriteEnvironmentFile does.
void WriteStopListSettings(const std::string& programFolder, const StopListOptions& options);
