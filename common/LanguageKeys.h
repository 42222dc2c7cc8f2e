/*
 * Compile-time tables pair the name of a language-file section with the keys looked up in it. The
 * plain key arrays fix only an order, which ReadsKeysInOrder can compare with a caption table. The
 * PortMap rows also carry an English fallback and an enum value: ReadLanguageTextsOrEnglish
 * returns their texts in row order, so the enum value indexes the result. The views refer to
 * string literals and stay valid for the whole run.
 */
#pragma once
// Sections and keys of the language files, in the order their readers read them.

#include "LanguageText.h"

#include <array>
#include <string_view>

namespace LanguageKeys {

// Each key, named once; the sections below list them in reading order.
namespace Key {
inline constexpr std::string_view FormCaption = "Form_Caption";
inline constexpr std::string_view File = "File";
inline constexpr std::string_view Exit = "Exit";
// The nested namespace keeps this key apart from the array LanguageKeys::Language, which has the
// same name.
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
// The PortMap table spells out its own "OK", "Cancel" and "Form_Caption", so a change to the
// constants here does not reach it.
inline constexpr std::string_view OK = "OK";
inline constexpr std::string_view Cancel = "Cancel";
}  // namespace Key

// "Form_Caption" occurs in several sections, so a text is identified by section and key together.
inline constexpr std::string_view TimeSection = "Time";
// Main window. "Help" is read twice: once for the Help menu, once for its Help command.
inline constexpr std::array<std::string_view, 10> Time = {
    Key::FormCaption, Key::File, Key::Exit, Key::Language, Key::Operate, Key::Setup, Key::Help, Key::Help,
    Key::About, Key::Link};

inline constexpr std::string_view CommSection = "Comm";
// The array size is written by hand: one key too many fails to compile, but a size set too large
// leaves empty keys at the end.
inline constexpr std::array<std::string_view, 2> Comm = {Key::FormCaption, Key::SleepTime};

inline constexpr std::string_view LanguageSection = "Language";
inline constexpr std::array<std::string_view, 6> Language = {
    Key::FormCaption, Key::Language0, Key::Language1, Key::Language2, Key::OK, Key::Cancel};

// The Operate menu's port map command, in section Time.
inline constexpr LanguageText PortMapCommand = {"PortMap", "Port map"};

// The port map window's texts, each at the place of its PortMapText.
inline constexpr std::string_view PortMapSection = "PortMap";
// The values count up from 0, so PortMapTextCount, kept last, equals the number of texts, 29. A
// new value goes before it, with its row at the same place in PortMap.
enum PortMapText {
    PortMapCaption, PortMapPort, PortMapDevice, PortMapState, PortMapPresent, PortMapMissing, PortMapNetwork,
    PortMapInUse, PortMapLinked, PortMapDevices, PortMapAddress, PortMapAssign, PortMapSimulator, PortMapTest,
    PortMapOK, PortMapCancel, PortMapTestOpened, PortMapOn, PortMapOff, PortMapTestFailed, PortMapTestLinked,
    PortMapSaveFailed, PortMapSimulatorFailed, PortMapNoDevice, PortMapNotNetworkAddress, PortMapNotDevicePath,
    PortMapEndsWithBlank, PortMapTooLong, PortMapNextOpen, PortMapTextCount
};
// %1 to %3 mark places for values, so a translation has to keep the same numbers.
inline constexpr std::array<IndexedText<PortMapText>, PortMapTextCount> PortMap = {{
    {PortMapCaption, "Form_Caption", "Port map"},
    {PortMapPort, "Port", "Port"},
    {PortMapDevice, "Device", "Device"},
    {PortMapState, "State", "State"},
    {PortMapPresent, "Present", "present"},
    {PortMapMissing, "Missing", "missing"},
    {PortMapNetwork, "Network", "network"},
    {PortMapInUse, "InUse", "in use"},
    {PortMapLinked, "Linked", "linked"},
    {PortMapDevices, "Devices", "Devices found:"},
    {PortMapAddress, "Address", "Device or address:"},
    {PortMapAssign, "Assign", "Assign"},
    {PortMapSimulator, "Simulator", "Simulator"},
    {PortMapTest, "Test", "Test a mapping"},
    {PortMapOK, "OK", "OK"},
    {PortMapCancel, "Cancel", "Cancel"},
    {PortMapTestOpened, "TestOpened", "Opened %1: DSR %2, CTS %3. Closed again."},
    {PortMapOn, "On", "on"},
    {PortMapOff, "Off", "off"},
    {PortMapTestFailed, "TestFailed", "Could not open %1: %2"},
    {PortMapTestLinked, "TestLinked", "%1 is linked now; it is not opened for a test."},
    {PortMapSaveFailed, "SaveFailed", "The port map could not be saved: %1"},
    {PortMapSimulatorFailed, "SimulatorFailed", "The simulator could not be started: %1"},
    {PortMapNoDevice, "NoDevice",
     "No device given: choose a device, or type a device path or an rfc2217://host:port address."},
    {PortMapNotNetworkAddress, "NotNetworkAddress",
     "\"%1\" is no network address of the form rfc2217://host:port (port 1 to 65535)."},
    {PortMapNotDevicePath, "NotDevicePath",
     "\"%1\" is neither a device path starting with / nor an rfc2217://host:port address."},
    {PortMapEndsWithBlank, "EndsWithBlank", "\"%1\" ends with a blank, which the port map cannot keep."},
    {PortMapTooLong, "TooLong", "The device path is longer than one line of the port map can hold."},
    {PortMapNextOpen, "NextOpen", "%1 takes effect at the next open"},
}};
// A forgotten row leaves a zeroed one at the end, whose index 0 is not 28, and the build stops.
// Swapped rows fail too, but a wrong key or text within a row goes unnoticed.
static_assert(InIndexOrder(PortMap));

}  // namespace LanguageKeys
