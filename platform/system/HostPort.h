#pragma once
// "host:port" as the network addresses of the serial lines, the broker and the simulator are
// written: a host name, a dotted IPv4 address or a bracketed IPv6 one, then the port.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct HostPort {
    std::string Host;  // without brackets
    std::uint16_t Port = 0;
    bool operator==(const HostPort&) const = default;
};

// What is wrong with a host:port; what() says it ("no port", "port 0 out of range 1 to 65535").
class EHostPort : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// "name:port", "192.0.2.1:port" or "[2001:db8::1]:port", the port from lowestPort to 65535 (0
// where a listener may take any free port). Throws EHostPort.
HostPort ParseHostPort(std::string_view text, std::uint16_t lowestPort = 1);
