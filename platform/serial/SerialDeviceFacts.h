#pragma once
// Between the device list and its sources of facts (the device folders, the system's device
// database); not for other callers.

#include "SerialDeviceList.h"

#include <optional>
#include <string_view>
#include <vector>

// The listed devices among terminals, by the rules of SerialDeviceList.h.
std::vector<SerialDeviceInfo> BuildSerialDeviceList(const std::vector<TerminalFacts>& terminals, const DeviceRoots& roots);

// Every terminal the system's device database knows, or nothing when libudev cannot be used.
std::optional<std::vector<TerminalFacts>> UdevTerminalFacts();

// A decimal integer filling the whole text; nothing otherwise.
std::optional<int> ParseWholeNumber(std::string_view text);
