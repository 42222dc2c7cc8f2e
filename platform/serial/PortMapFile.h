#pragma once
// Config/Ports.ini as a whole, for a window that shows and edits the port map (PortMap.h reads
// one port at a time when a port opens).
//
// The map covers COM1 to COM16: each port's address is the value of its key in section
// [Ports], or /dev/ttyS<n-1> without one. The file is read by the INI rules (keys in any case,
// the first of duplicate keys wins, junk lines and keys outside COM1-COM16 are not seen) and
// written only through INI key writes, all of them as one replacement of the file, so every
// line the map does not own stays as it was and no write leaves a half-written file.

#include "PortMap.h"

#include <array>
#include <optional>
#include <string>

inline constexpr int FirstMappedPort = 1;
inline constexpr int LastMappedPort = 16;
inline constexpr std::size_t MappedPortCount = LastMappedPort - FirstMappedPort + 1;

// Index i holds COM(i+1).
using PortAddresses = std::array<std::string, MappedPortCount>;

// The map in force: the file to read by the settings rules (SettingsLocation.h).
PortAddresses ReadPortMap(const std::string& programFolder);

// Writes the ports whose address differs from the map in force; nothing when none does. The
// file goes where the settings file goes; when that is the per-user store and it has no
// Ports.ini yet, the program folder's file is carried over first, so its other lines are kept.
// Throws EIniFileError ("Unable to write to <path>") when the file cannot be written.
void WritePortMap(const std::string& programFolder, const PortAddresses& addresses);

// Why an address cannot name a device; the window words each in the user's language.
enum class AddressFault {
    NoDevice,           // empty
    NotNetworkAddress,  // a scheme without the rest its transport needs (Transport.h): rfc2217://
                        // without a good host:port (a port in 1 to 65535)
    NotDevicePath,      // neither an absolute path nor rfc2217://
    EndsWithBlank,      // the INI file would trim it
    TooLong,            // more than one line of the INI file holds
};

// Why address cannot name a device; nothing when it can. An address is an absolute device path
// or rfc2217://host:port (port 1 to 65535). A path need not exist now: a device may be plugged
// in later.
std::optional<AddressFault> AddressProblem(const std::string& address);
