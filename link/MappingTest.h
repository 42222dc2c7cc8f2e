#pragma once
// A test of a port mapping: the address is opened with the line settings in force, the modem
// lines are read as the open reports them, and the port is closed again.

#include "ComPort.h"
#include "LineSettings.h"

#include <string>

struct MappingTestResult {
    bool opened = false;
    // The lines right after the open; both off when it failed.
    bool dsr = false;
    bool cts = false;
    // When the open failed: the component's message and the device's own words (may be empty).
    std::string message;
    std::string detail;
};

// Opens address through openDevice with the line's settings and closes it again. An open that
// fails is a result, not an error; anything else the port throws goes on to the caller.
MappingTestResult TestMappedAddress(const TComPort::DeviceOpener& openDevice, const LineSettings& line,
                                    const std::string& address);
