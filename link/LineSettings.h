#pragma once
#include <cstdint>

// The serial line as the operator set it: the port number and four list indices as stored in
// the settings file and edited by the port-settings dialog, plus the MDI interval. Values are
// kept as they are read, unchecked; the port configuration decides what an index means.
struct LineSettings {
    std::int32_t Port = 1;         // "COM" + Port
    std::int32_t Baud = 4;         // 0 9600, 1 14400, 2 19200, 3 28800, 4 38400, 5 57600, 6 115200
    std::int32_t Parity = 2;       // 0 none, 1 odd, 2 even, 3 mark, 4 space
    std::int32_t DataBits = 0;     // 0 seven, 1 eight
    std::int32_t StopBits = 1;     // 0 one, 1 two
    std::int32_t SleepTime = 3000; // MDI interval in milliseconds
    bool operator==(const LineSettings&) const = default;
};
