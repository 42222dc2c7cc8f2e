#pragma once
// The ways an address reaches a serial line, and what differs between them, in one table: a
// transport is a row of it and a device of its own.
//
//   Local     a device path of this system (/dev/ttyUSB0, /dev/serial/by-id/...), opened
//             through the terminal interface (PosixSerialDevice.h); whatever no scheme claims
//   Rfc2217   rfc2217://host:port, a network device server (NetworkSerialDevice.h)

#include "SerialDevice.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

enum class Transport { Local, Rfc2217 };

struct TransportKind {
    Transport Kind;
    std::string_view Scheme;  // how its addresses start, in any case; empty for Local
    std::string_view Form;    // its addresses as messages describe them: "rfc2217://host:port"
    // Whether an address of its scheme says all the transport needs; null for Local, whose
    // paths the port map checks (PortMapFile.h).
    bool (*WellFormed)(const std::string& address);
    // The device for an address of it, not yet opened.
    std::unique_ptr<SerialDevice> (*MakeDevice)(const std::string& address);
};

extern const std::array<TransportKind, 2> Transports;

// The transport whose scheme address starts with, else Local.
Transport TransportOf(std::string_view address);
const TransportKind& KindOf(Transport transport);
