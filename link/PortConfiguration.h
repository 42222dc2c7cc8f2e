#pragma once
// Turning the operator's line settings into the serial component's settings and into the line
// text the status bar shows, e.g. "COM1-38400-E-7-2".

#include "ComPort.h"
#include "LineSettings.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// A line setting held as an index into a list of choices: its name in the settings files and
// how many choices its list has (an index from 0 to Choices - 1 names one).
struct ListedLineSetting {
    std::string_view Name;
    std::int32_t LineSettings::*Index;
    std::int32_t Choices;
};

// Baud, Parity, DataBits and StopBits, the lists ConfigurePort chooses from.
extern const std::array<ListedLineSetting, 4> ListedLineSettings;

// Puts the line settings into the component and returns the line text. The port name is always
// set: "COM" followed by the port number in decimal, unchecked. Baud, parity, data bits and stop
// bits are each set only when their index names an entry of its table; an index outside its
// table (negative included) leaves that setting as it was and adds nothing to the text. Only the
// settings are touched: the port is neither opened nor closed, and nothing throws.
std::string ConfigurePort(TComPort& port, const LineSettings& settings);
