/*
 * Splits "host:port" text into a checked host and a numeric port, throwing EHostPort with the
 * reason at the first rule broken. ParseHostPort picks the splitter by the first character; the
 * splitter checks the host, and the port's text is parsed last. The views passed between these
 * steps point into the caller's text until the result copies the host.
 */
#include "HostPort.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>

namespace {

constexpr std::uint16_t HighestPort = 65535;
constexpr std::size_t LongestHostName = 253;  // what the name system carries
constexpr std::string_view Digits = "0123456789";
constexpr std::string_view Ipv4Characters = "0123456789.";
constexpr std::string_view NameCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._";
// Hex groups, perhaps ending in a dotted IPv4 address ("::ffff:192.0.2.1").
constexpr std::string_view Ipv6Characters = "0123456789abcdefABCDEF:.";

bool MadeOf(std::string_view text, std::string_view characters)
{
    return text.find_first_not_of(characters) == std::string_view::npos;
}

std::string Quoted(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

// Four dotted numbers from 0 to 255.
bool IsIpv4Address(std::string_view text)
{
    int parts = 0;
    for (std::size_t start = 0; start <= text.size(); ++parts) {
        // min turns "not found" into the text's end. A trailing dot leaves start equal to the
        // size, so one more round meets empty digits and refuses "1.2.3.4.".
        const std::size_t end = std::min(text.find('.', start), text.size());
        const std::string_view digits = text.substr(start, end - start);
        unsigned number = 0;
        const auto read = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (digits.empty() || digits.size() > 3 || read.ptr != digits.data() + digits.size() || number > 255)
            return false;
        start = end + 1;
    }
    return parts == 4;
}

// host must not be empty, since front() is read; SplitPlain sees to that.
void CheckHostName(std::string_view host)
{
    if (!MadeOf(host, NameCharacters) || host.size() > LongestHostName || host.front() == '.' ||
        host.find("..") != std::string_view::npos)
        throw EHostPort(Quoted(host) + " is not a host name");
    if (MadeOf(host, Ipv4Characters) && !IsIpv4Address(host))
        throw EHostPort(Quoted(host) + " is not an IPv4 address");
}

// An IPv6 address, perhaps with its zone after '%' ("fe80::1%eth0").
void CheckIpv6Address(std::string_view host)
{
    // Without '%' the zone is empty; otherwise it keeps the '%', so size 1 means that nothing
    // follows it. The min in the last test keeps substr within an empty zone.
    const std::size_t percent = std::min(host.find('%'), host.size());
    const std::string_view address = host.substr(0, percent), zone = host.substr(percent);
    if (address.find(':') == std::string_view::npos || !MadeOf(address, Ipv6Characters) || zone.size() == 1 ||
        !MadeOf(zone.substr(std::min<std::size_t>(1, zone.size())), NameCharacters))
        throw EHostPort(Quoted(host) + " is not an IPv6 address");
}

std::uint16_t ParsePort(std::string_view text, std::uint16_t lowestPort)
{
    if (text.empty())
        throw EHostPort("no port");
    // A number too large for this type fails in from_chars and is reported as not a number; 70000
    // is read and then fails the range test.
    unsigned long number = 0;
    const auto read = std::from_chars(text.data(), text.data() + text.size(), number);
    if (!MadeOf(text, Digits) || read.ptr != text.data() + text.size() || read.ec != std::errc())
        throw EHostPort("port " + Quoted(text) + " is not a number");
    if (number < lowestPort || number > HighestPort)
        throw EHostPort("port " + std::string(text) + " out of range " + std::to_string(lowestPort) + " to " +
                        std::to_string(HighestPort));
    return static_cast<std::uint16_t>(number);
}

// "[v6]:port": the address and the port's text.
std::pair<std::string_view, std::string_view> SplitBracketed(std::string_view text)
{
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos)
        throw EHostPort("no ']' after the IPv6 address");
    if (close + 1 == text.size())
        throw EHostPort("no port");
    if (text[close + 1] != ':')
        throw EHostPort("':' and the port expected after ']'");
    // For "[::1]:80" close is 4: the host is the 3 characters from 1, "::1", and the port starts
    // at 6.
    const std::string_view host = text.substr(1, close - 1);
    if (!host.empty())
        CheckIpv6Address(host);
    return {host, text.substr(close + 2)};
}

// "name:port" or "192.0.2.1:port": the host and the port's text.
std::pair<std::string_view, std::string_view> SplitPlain(std::string_view text)
{
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        throw EHostPort("no port");
    const std::string_view host = text.substr(0, colon), port = text.substr(colon + 1);
    // Split at its last colon, "::1:80" gives the host "::1", so the message can show the
    // bracketed form, "[::1]:80".
    if (host.find(':') != std::string_view::npos && MadeOf(host, Ipv6Characters))
        throw EHostPort("an IPv6 address goes in brackets: [" + std::string(host) + "]:" + std::string(port));
    if (!host.empty())
        CheckHostName(host);
    return {host, port};
}

}  // namespace

HostPort ParseHostPort(std::string_view text, std::uint16_t lowestPort)
{
    if (const std::size_t scheme = text.find("://"); scheme != std::string_view::npos)
        throw EHostPort("scheme " + Quoted(text.substr(0, scheme + 3)) + " where the host goes");
    const auto [host, port] = text.starts_with('[') ? SplitBracketed(text) : SplitPlain(text);
    if (host.empty())
        throw EHostPort("no host");
    return {std::string(host), ParsePort(port, lowestPort)};
}
