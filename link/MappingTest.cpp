#include "MappingTest.h"

#include "PortConfiguration.h"

MappingTestResult TestMappedAddress(const TComPort::DeviceOpener& openDevice, const LineSettings& line,
                                    const std::string& address)
{
    // The lines count as the open reports them, at once; a change the watcher hands over later
    // would reach a port already closed, so it is let go.
    TComPort port(openDevice, [](const std::function<void()>&) {});
    ConfigurePort(port, line);
    port.Port = address;
    MappingTestResult result;
    port.OnCTSChange = [&result](TComPort&, bool on) { result.cts = on; };
    port.OnDSRChange = [&result](TComPort&, bool on) { result.dsr = on; };
    try {
        port.Open();
    } catch (const EComPort& error) {
        result.message = error.what();
        result.detail = error.Detail();
        return result;
    }
    result.opened = true;
    port.OnCTSChange = nullptr;
    port.OnDSRChange = nullptr;
    port.Close();
    return result;
}
