#pragma once
// What to tell an operator beyond the fixed text of a port error: the device the port name
// stands for, the system's own words for the error number, the device's own message, and what to
// do about the common causes. Shown as the details of the error box; the box text itself stays
// the component's text.

#include "ComPort.h"
#include "LanguageText.h"

#include <array>
#include <exception>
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
inline constexpr std::array<LanguageText, AdviceWordCount> AdviceWordTexts = {{
    {"Port", "Port: %1 = %2"},
    {"PortMap", "Port map: %1"},
    {"FailedWhile", "Failed while %1"},
    {"System", "System: %1 (error %2)"},
    {"Device", "Device: %1"},
    {"WhatToDo", "What to do: %1"},
    {"DevicesPresent", "Serial devices present: %1"},
    {"NoneFound", "none found"},
    {"HeldBy", "Held by: %1"},
    {"HolderUnknown", "the system does not say which process"},
    {"StepOpen", "opening the port"},
    {"StepWrite", "sending to the controller"},
    {"StepRead", "reading the controller's reply"},
    {"StepPurge", "dropping received bytes"},
    {"StepCount", "counting received bytes"},
    {"Permission", "You may not use the device. Serial devices belong to the group dialout: add yourself to "
                   "it, then log out and in again:"},
    {"NoDevice", "There is no such device. Check that the adapter is plugged in, and which device the port "
                 "stands for in the port map."},
    {"Busy", "Another program holds the device (a terminal program, a modem manager, another copy of this "
             "program). Close it, then press Link again."},
    {"Refused", "The network serial server refused the connection: check the address and TCP port in the "
                "port map, and that the server's port is set to RFC 2217 (Telnet with port control)."},
    {"TimedOut", "The network serial server did not answer in time: it may be switched off, at another "
                 "address, or behind a firewall that drops the connection."},
    {"Unreachable", "The network serial server cannot be reached: check the network cable, the server's "
                    "address, and that this computer is in the same network."},
    {"Setting", "The device refuses a line setting (baud rate, parity, data bits, stop bits or flow "
                "control): choose settings it supports in Comm setup. A pseudo-terminal takes only 8 data "
                "bits without parity."},
    {"NoAnswer", "The device does not answer: the adapter was pulled out, or no serial hardware stands "
                 "behind this device. Plug it back in or choose the right device, then press Link."},
    {"NotOpen", "The port is not open: opening it failed before (see that message), or the device was "
                "lost. Press Link to open it again."},
    {"Dropped", "The connection to the network serial server dropped. Press Link to connect again."},
}};

// The words in use, indexed by AdviceWord.
using AdviceWords = std::vector<std::string>;
AdviceWords EnglishAdviceWords();

// What the system can tell about a failed port, gathered when the error is shown.
struct PortErrorFacts {
    std::string port;                         // the port name, such as "COM1"
    std::string address;                      // what it stands for: a device path or rfc2217://...
    std::string portMapFile;                  // the Config/Ports.ini in force
    std::vector<std::string> presentDevices;  // serial devices present, by their stable names where
                                              // they have one (asked for by some advice)
    std::vector<std::string> holders;         // "pid (name)" of processes holding the device
};

// "pid (name)" of every process with a file descriptor open on path, as /proc shows them; empty
// when none can be seen (other users' processes are hidden from an ordinary user).
std::vector<std::string> ProcessesHolding(const std::string& path);

// The facts for an error of code on port: the address always, the present devices and the
// holders only when the advice for code needs them (the scans take a moment).
PortErrorFacts GatherPortErrorFacts(const std::string& programFolder, const std::string& port, int code);

// The details text for error (several lines, each ending in a newline), in words.
std::string PortErrorDetails(const EComPort& error, const PortErrorFacts& facts,
                             const AdviceWords& words = EnglishAdviceWords());

// The details of any exception shown while the program uses port: those above for a port error,
// the empty text for anything else.
std::string ExceptionDetails(const std::exception& error, const std::string& programFolder, const std::string& port,
                             const AdviceWords& words = EnglishAdviceWords());
