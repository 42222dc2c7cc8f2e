#pragma once
// Bytes through a serial device as a test peer moves them: writes with a deadline the test never
// reaches on a working line, reads that wait for a count instead of sleeping.

#include "SerialDevice.h"
#include "WaitFor.h"

#include <chrono>
#include <cstddef>
#include <string>

// Everything that arrives until count bytes are there (or WaitFor's time-out passes).
inline std::string ReadBytes(SerialDevice& device, std::size_t count)
{
    WaitFor([&] { return device.bytesWaiting() >= count; });
    std::string bytes(device.bytesWaiting(), '\0');
    bytes.resize(device.read(bytes.data(), bytes.size()));
    return bytes;
}

// Writes bytes within five seconds; returns how many went out.
inline std::size_t WriteAll(SerialDevice& device, const std::string& bytes)
{
    return device.write(bytes.data(), bytes.size(), SerialDevice::Clock::now() + std::chrono::seconds(5));
}
