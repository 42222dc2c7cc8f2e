#pragma once
// Sections and keys of the language files, in the order their readers read them.

#include <array>
#include <string_view>

namespace LanguageKeys {

// Each key, named once; the sections below list them in reading order.
namespace Key {
inline constexpr std::string_view FormCaption = "Form_Caption";
inline constexpr std::string_view File = "File";
inline constexpr std::string_view Exit = "Exit";
inline constexpr std::string_view Language = "Language";
inline constexpr std::string_view Operate = "Operate";
inline constexpr std::string_view Setup = "Setup";
inline constexpr std::string_view Help = "Help";
inline constexpr std::string_view About = "About";
inline constexpr std::string_view Link = "Link";
inline constexpr std::string_view SleepTime = "SleepTime";
inline constexpr std::string_view Language0 = "Language0";
inline constexpr std::string_view Language1 = "Language1";
inline constexpr std::string_view Language2 = "Language2";
inline constexpr std::string_view OK = "OK";
inline constexpr std::string_view Cancel = "Cancel";
}  // namespace Key

inline constexpr std::string_view TimeSection = "Time";
// Main window. "Help" is read twice: once for the Help menu, once for its Help command.
inline constexpr std::array<std::string_view, 10> Time = {
    Key::FormCaption, Key::File, Key::Exit, Key::Language, Key::Operate, Key::Setup, Key::Help, Key::Help,
    Key::About, Key::Link};

inline constexpr std::string_view CommSection = "Comm";
inline constexpr std::array<std::string_view, 2> Comm = {Key::FormCaption, Key::SleepTime};

inline constexpr std::string_view LanguageSection = "Language";
inline constexpr std::array<std::string_view, 6> Language = {
    Key::FormCaption, Key::Language0, Key::Language1, Key::Language2, Key::OK, Key::Cancel};

}  // namespace LanguageKeys
