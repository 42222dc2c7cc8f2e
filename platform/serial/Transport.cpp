/*
 * Picks the transport for an address by its scheme, from a table that also holds each one's check
 * and device maker.
 */
#include "Transport.h"

#include "FileSystem.h"
#include "NetworkSerialDevice.h"
#include "PosixSerialDevice.h"

#include <algorithm>

namespace {

// Gives each device class a plain function that fits the MakeDevice pointer.
template <typename Device>
std::unique_ptr<SerialDevice> Make(const std::string& address)
{
    return std::make_unique<Device>(address);
}

}  // namespace

const std::array<TransportKind, 2> Transports{{
    {Transport::Local, "", "a device path", nullptr, Make<PosixSerialDevice>},
    {Transport::Rfc2217, "rfc2217://", "rfc2217://host:port",
     [](const std::string& address) { return ParseNetworkAddress(address).has_value(); }, Make<NetworkSerialDevice>},
}};

Transport TransportOf(std::string_view address)
{
    const auto found = std::ranges::find_if(Transports, [address](const TransportKind& kind) {
        // An empty scheme would match every address, so Local is passed over here and serves as
        // the fallback.
        return !kind.Scheme.empty() && address.size() >= kind.Scheme.size() &&
               SameNameIgnoringCase(address.substr(0, kind.Scheme.size()), kind.Scheme);
    });
    return found == Transports.end() ? Transport::Local : found->Kind;
}

const TransportKind& KindOf(Transport transport)
{
    // The result is not compared with end, so every Transport value needs its row.
    return *std::ranges::find(Transports, transport, &TransportKind::Kind);
}
