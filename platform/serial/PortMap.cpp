/*
 * Turns a port name into a serial device in two steps: the name is resolved to an address, then
 * the transport of that address makes the device. An absolute path goes before the INI file, an
 * INI entry before the built-in COMn rule, and a name that fits none passes through unchanged.
 * Nothing is kept between calls.
 */
#include "PortMap.h"

#include "FileSystem.h"
#include "IniFile.h"
#include "SettingsLocation.h"
#include "Transport.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace {

constexpr std::string_view comPrefix = "COM";
constexpr const char* defaultDevicePrefix = "/dev/ttyS";

bool IsDigits(std::string_view text)
{
    // all_of holds for an empty range, hence the separate test; unsigned char keeps isdigit
    // defined for bytes above 127.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// "COMn" (any case) gives n.
bool ComNumber(const std::string& port, int& number)
{
    if (port.size() <= comPrefix.size() || !SameNameIgnoringCase(port.substr(0, comPrefix.size()), comPrefix))
        return false;
    const std::string digits = port.substr(comPrefix.size());
    // Nine digits, at most 999999999, fit a 32-bit int, so std::stoi below cannot throw out of
    // range.
    if (!IsDigits(digits) || digits.size() > 9)
        return false;
    number = std::stoi(digits);
    return true;
}

}  // namespace

std::string PortName(int number)
{
    return std::string(comPrefix) + std::to_string(number);
}

std::string DefaultPortAddress(int number)
{
    return defaultDevicePrefix + std::to_string(number - 1);
}

std::string PortMapFile(const std::string& programFolder)
{
    return ConfigFileToRead(programFolder, PortsIniFileName);
}

std::string ResolvePortAddress(const std::string& programFolder, const std::string& port)
{
    if (port.starts_with('/'))
        return port;
    // Comes before the COMn test, so other names can have an entry too; an empty value counts as
    // none.
    const std::string configured = TIniFile(PortMapFile(programFolder)).ReadString(PortsIniSection, port, "");
    if (!configured.empty())
        return configured;
    int number = 0;
    if (ComNumber(port, number))
        return DefaultPortAddress(number);
    return port;
}

std::unique_ptr<SerialDevice> DeviceForAddress(const std::string& address)
{
    return KindOf(TransportOf(address)).MakeDevice(address);
}

TComPort::DeviceOpener SystemDeviceOpener(std::string programFolder)
{
    // The closure owns the folder string because it outlives this call.
    return [folder = std::move(programFolder)](const std::string& port) {
        return DeviceForAddress(ResolvePortAddress(folder, port));
    };
}
