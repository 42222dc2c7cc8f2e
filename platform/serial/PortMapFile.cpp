#include "PortMapFile.h"

#include "FileSystem.h"
#include "IniFile.h"
#include "NetworkSerialDevice.h"
#include "SettingsLocation.h"

#include <algorithm>
#include <filesystem>
#include <vector>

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
    std::array<std::string, MappedPortCount> keys;  // the values below hold views of these
    std::vector<TIniFile::KeyValue> values;
    for (std::size_t index = 0; index < MappedPortCount; ++index) {
        keys[index] = PortName(FirstMappedPort + static_cast<int>(index));
        if (addresses[index] != current[index])
            values.push_back({keys[index], addresses[index]});
    }
    // One replacement of the file for every changed port: a program killed meanwhile leaves the
    // old map or the new one, never a mix.
    TIniFile(target).WriteStrings(PortsSection, values);
}

std::optional<AddressFault> AddressProblem(const std::string& address)
{
    if (address.empty())
        return AddressFault::NoDevice;
    if (IsNetworkAddress(address)) {
        if (!ParseNetworkAddress(address))
            return AddressFault::NotNetworkAddress;
        return std::nullopt;
    }
    if (!address.starts_with('/'))
        return AddressFault::NotDevicePath;
    // The INI file trims values and holds one line of at most 2047 characters.
    if (IsBlank(address.back()))
        return AddressFault::EndsWithBlank;
    if (std::any_of(address.begin(), address.end(), [](char c) { return c == '\n' || c == '\r'; }) ||
        address.size() > MaxValueLength)
        return AddressFault::TooLong;
    return std::nullopt;
}
