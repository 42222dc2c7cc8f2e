#pragma once
// What to tell an operator beyond the fixed text of a port error: the device the port name
// stands for, the system's own words for the error number, the device's own message, and what to
// do about the common causes. Shown as the details of the error box; the box text itself stays
// the component's text.

#include "AdviceTexts.h"
#include "ComPort.h"

#include <exception>
#include <string>
#include <vector>

// What the system can tell about a failed port, gathered when the error is shown.
struct PortErrorFacts {
    std::string port;                         // the port name, such as "COM1"
    std::string address;                      // what it stands for: a device path or rfc2217://...
    std::string portMapFile;                  // the Config/Ports.ini in force
    std::vector<std::string> presentDevices;  // serial devices present, by their stable names where
                                              // they have one (asked for by some advice)
    std::vector<std::string> holders;         // "pid (name)" of processes holding the device
};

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
