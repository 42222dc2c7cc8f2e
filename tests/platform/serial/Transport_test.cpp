#include "Transport.h"

#include "NetworkSerialDevice.h"
#include "PosixSerialDevice.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The scheme alone chooses, in any case and well-formed or not; whatever no scheme claims is a
// local device path, and each transport makes its own device.
TEST(Transport, TheSchemeChoosesTheTransportAndItsDevice)
{
    const struct {
        std::string address;
        Transport transport;
    } cases[] = {
        {"rfc2217://127.0.0.1:4001", Transport::Rfc2217},
        {"RFC2217://device-server", Transport::Rfc2217},
        {"rfc2217://", Transport::Rfc2217},
        {"/dev/ttyUSB0", Transport::Local},
        {"rfc2217:/127.0.0.1:4001", Transport::Local},
        {"COM1", Transport::Local},
        {"", Transport::Local},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(TransportOf(c.address), c.transport);
        const auto device = KindOf(c.transport).MakeDevice(c.address);
        EXPECT_EQ(dynamic_cast<NetworkSerialDevice*>(device.get()) != nullptr, c.transport == Transport::Rfc2217);
        EXPECT_EQ(dynamic_cast<PosixSerialDevice*>(device.get()) != nullptr, c.transport == Transport::Local);
    }
    for (const TransportKind& kind : Transports)
        EXPECT_EQ(&KindOf(kind.Kind), &kind);
}

}  // namespace
