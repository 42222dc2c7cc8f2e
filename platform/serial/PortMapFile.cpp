#include "PortMapFile.h"

#include "FileSystem.h"
#include "IniFile.h"
#include "SettingsLocation.h"
#include "Transport.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

// An installed copy writes to the per-user store; the first time, the file it read from comes
// along so that nothing in it is lost.
void CarryOverReadFile(const std::string& programFolder, const std::string& target)
{
    const std::string source = PortMapFile(programFolder);
    if (source == target || FileExists(target) || !FileExists(source))
        return;
    std::error_code error;
    std::filesystem::copy_file(source, target, error);
    if (error)
        throw EIniFileError(target);
}

}  // namespace

PortAddresses ReadPortMap(const std::string& programFolder)
{
    const TIniFile file(PortMapFile(programFolder));
    PortAddresses addresses;
    for (int number = FirstMappedPort; number <= LastMappedPort; ++number)
        addresses[number - FirstMappedPort] = file.ReadString(PortsIniSection, PortName(number), DefaultPortAddress(number));
    return addresses;
}

void WritePortMap(const std::string& programFolder, const PortAddresses& addresses)
{
    const PortAddresses current = ReadPortMap(programFolder);
    if (current == addresses)
        return;
    const std::string target = ConfigFileToWrite(programFolder, PortsIniFileName);
    CreateFolders(FolderOf(target));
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
    TIniFile(target).WriteStrings(PortsIniSection, values);
}

std::optional<AddressFault> AddressProblem(const std::string& address)
{
    if (address.empty())
        return AddressFault::NoDevice;
    if (const TransportKind& kind = KindOf(TransportOf(address)); kind.WellFormed) {
        if (!kind.WellFormed(address))
            return AddressFault::NotNetworkAddress;
        return std::nullopt;
    }
    if (!address.starts_with('/'))
        return AddressFault::NotDevicePath;
    // The INI file trims values and holds one line of at most MaxProfileValueLength characters.
    if (ProfileBlanks.find(address.back()) != std::string_view::npos)
        return AddressFault::EndsWithBlank;
    if (std::any_of(address.begin(), address.end(), [](char c) { return c == '\n' || c == '\r'; }) ||
        address.size() > MaxProfileValueLength)
        return AddressFault::TooLong;
    return std::nullopt;
}
