#pragma once
// Sections and keys of the language files, in the order their readers read them.

#include <array>
#include <string_view>

namespace LanguageKeys {

inline constexpr std::string_view TimeSection = "Time";
// Main window. "Help" is read twice: once for the Help menu, once for its Help command.
inline constexpr std::array<std::string_view, 10> Time = {
    "Form_Caption", "File", "Exit", "Language", "Operate", "Setup", "Help", "Help", "About", "Link"};

inline constexpr std::string_view CommSection = "Comm";
inline constexpr std::array<std::string_view, 2> Comm = {"Form_Caption", "SleepTime"};

inline constexpr std::string_view LanguageSection = "Language";
inline constexpr std::array<std::string_view, 6> Language = {
    "Form_Caption", "Language0", "Language1", "Language2", "OK", "Cancel"};

}  // namespace LanguageKeys
