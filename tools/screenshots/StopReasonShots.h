#pragma once
// The pictures of the stop reasons' windows: the reason prompt beside the main window on a
// 1024x600 screen, and the state window's stops and OEE tabs for a made-up past shift.

#include <QString>

#include <cstdint>
#include <string>

class QWidget;

// main: the main window in the language; programFolder: the built program's, with its language
// files (ends with the separator); sampleProfile: the sample machine profile.
bool ShootStopReasons(QWidget& main, const QString& outputFolder, const std::string& programFolder, const std::string& sampleProfile,
                      std::int32_t languageIndex, const QString& suffix);
