#include "PortMapFile.h"

#include "FileSystem.h"
#include "IniFile.h"
#include "NetworkSerialDevice.h"
#include "SettingsLocation.h"

#include <algorithm>
#include <filesystem>

namespace {

constexpr const char* PortsFile = "Ports.ini";
constexpr const char* PortsSection = "Ports";
constexpr std::size_t MaxValueLength = 2047;  // what an INI value can hold

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// An installed copy writes to the per-user store; the first time, the file it read from comes
// along so that nothing in it is lost.
void CarryOverReadFile(const std::string& programFolder, const std::string& target)
{
    const std::string source = ConfigFileToRead(programFolder, PortsFile);
    if (source == target || FileExists(target) || !FileExists(source))
        return;
    CreateFolders(std::filesystem::path(target).parent_path().string());
    std::error_code error;
    std::filesystem::copy_file(source, target, error);
    if (error)
        throw EIniFileError(target);
}

}  // namespace

std::string PortName(int number)
{
    return "COM" + std::to_string(number);
}

std::string DefaultPortAddress(int number)
{
    return "/dev/ttyS" + std::to_string(number - 1);
}

PortAddresses ReadPortMap(const std::string& programFolder)
{
    const TIniFile file(ConfigFileToRead(programFolder, PortsFile));
    PortAddresses addresses;
    for (int number = FirstMappedPort; number <= LastMappedPort; ++number)
        addresses[number - FirstMappedPort] = file.ReadString(PortsSection, PortName(number), DefaultPortAddress(number));
    return addresses;
}

void WritePortMap(const std::string& programFolder, const PortAddresses& addresses)
{
    const PortAddresses current = ReadPortMap(programFolder);
    if (current == addresses)
        return;
    const std::string target = ConfigFileToWrite(programFolder, PortsFile);
    CreateFolders(std::filesystem::path(target).parent_path().string());
    CarryOverReadFile(programFolder, target);
    TIniFile file(target);
    for (int number = FirstMappedPort; number <= LastMappedPort; ++number) {
        const std::size_t index = number - FirstMappedPort;
        if (addresses[index] != current[index])
            file.WriteString(PortsSection, PortName(number), addresses[index]);
    }
}

std::optional<std::string> AddressProblem(const std::string& address)
{
    if (address.empty())
        return "No device given: choose a device, or type a device path or an rfc2217://host:port address.";
    if (IsNetworkAddress(address)) {
        if (!ParseNetworkAddress(address))
            return "\"" + address + "\" is no network address of the form rfc2217://host:port (port 1 to 65535).";
        return std::nullopt;
    }
    if (!address.starts_with('/'))
        return "\"" + address + "\" is neither a device path starting with / nor an rfc2217://host:port address.";
    // The INI file trims values and holds one line of at most 2047 characters.
    if (IsBlank(address.back()))
        return "\"" + address + "\" ends with a blank, which the port map cannot keep.";
    if (std::any_of(address.begin(), address.end(), [](char c) { return c == '\n' || c == '\r'; }) ||
        address.size() > MaxValueLength)
        return "The device path is longer than one line of the port map can hold.";
    return std::nullopt;
}
