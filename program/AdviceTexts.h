#pragma once
// The words of the error boxes' details (ErrorAdvice.h), from section [Advice] of the language
// files. They came after the first files were shipped, so a file without a key gives its English
// words.

#include "LanguageText.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The words of the details, each by its name in the language files' section [Advice]; %1 and %2
// stand for what each line reports.
enum AdviceWord {
    AdviceLinePort, AdviceLinePortMap, AdviceLineFailedWhile, AdviceLineSystem, AdviceLineDevice,
    AdviceLineWhatToDo, AdviceLineDevicesPresent, AdviceNoneFound, AdviceLineHeldBy, AdviceHolderUnknown,
    AdviceStepOpen, AdviceStepWrite, AdviceStepRead, AdviceStepPurge, AdviceStepCount,
    AdviceRemedyPermission, AdviceRemedyNoDevice, AdviceRemedyBusy, AdviceRemedyRefused, AdviceRemedyTimedOut,
    AdviceRemedyUnreachable, AdviceRemedySetting, AdviceRemedyNoAnswer, AdviceRemedyNotOpen, AdviceRemedyDropped,
    AdviceWordCount
};

inline constexpr std::string_view AdviceSection = "Advice";
inline constexpr std::array<IndexedText<AdviceWord>, AdviceWordCount> AdviceWordTexts = {{
    {AdviceLinePort, "Port", "Port: %1 = %2"},
    {AdviceLinePortMap, "PortMap", "Port map: %1"},
    {AdviceLineFailedWhile, "FailedWhile", "Failed while %1"},
    {AdviceLineSystem, "System", "System: %1 (error %2)"},
    {AdviceLineDevice, "Device", "Device: %1"},
    {AdviceLineWhatToDo, "WhatToDo", "What to do: %1"},
    {AdviceLineDevicesPresent, "DevicesPresent", "Serial devices present: %1"},
    {AdviceNoneFound, "NoneFound", "none found"},
    {AdviceLineHeldBy, "HeldBy", "Held by: %1"},
    {AdviceHolderUnknown, "HolderUnknown", "the system does not say which process"},
    {AdviceStepOpen, "StepOpen", "opening the port"},
    {AdviceStepWrite, "StepWrite", "sending to the controller"},
    {AdviceStepRead, "StepRead", "reading the controller's reply"},
    {AdviceStepPurge, "StepPurge", "dropping received bytes"},
    {AdviceStepCount, "StepCount", "counting received bytes"},
    {AdviceRemedyPermission, "Permission",
     "You may not use the device. Serial devices belong to the group dialout: add yourself to it, then log "
     "out and in again:"},
    {AdviceRemedyNoDevice, "NoDevice",
     "There is no such device. Check that the adapter is plugged in, and which device the port stands for "
     "in the port map."},
    {AdviceRemedyBusy, "Busy",
     "Another program holds the device (a terminal program, a modem manager, another copy of this program). "
     "Close it, then press Link again."},
    {AdviceRemedyRefused, "Refused",
     "The network serial server refused the connection: check the address and TCP port in the port map, and "
     "that the server's port is set to RFC 2217 (Telnet with port control)."},
    {AdviceRemedyTimedOut, "TimedOut",
     "The network serial server did not answer in time: it may be switched off, at another address, or "
     "behind a firewall that drops the connection."},
    {AdviceRemedyUnreachable, "Unreachable",
     "The network serial server cannot be reached: check the network cable, the server's address, and that "
     "this computer is in the same network."},
    {AdviceRemedySetting, "Setting",
     "The device refuses a line setting (baud rate, parity, data bits, stop bits or flow control): choose "
     "settings it supports in Comm setup. A pseudo-terminal takes any data bits, parity and stop bits."},
    {AdviceRemedyNoAnswer, "NoAnswer",
     "The device does not answer: the adapter was pulled out, or no serial hardware stands behind this "
     "device. Plug it back in or choose the right device, then press Link."},
    {AdviceRemedyNotOpen, "NotOpen",
     "The port is not open: opening it failed before (see that message), or the device was lost. Press Link "
     "to open it again."},
    {AdviceRemedyDropped, "Dropped",
     "The connection to the network serial server dropped. Press Link to connect again."},
}};
static_assert(InIndexOrder(AdviceWordTexts));

// The words in use, indexed by AdviceWord.
using AdviceWords = std::vector<std::string>;

AdviceWords EnglishAdviceWords();

// The words in the language of languageIndex; programFolder ends with a separator, as the
// language-file rules want.
AdviceWords ReadAdviceWords(const std::string& programFolder, std::int32_t languageIndex);
