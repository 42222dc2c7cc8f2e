// The link service's configuration file over arbitrary text, read as `--config FILE` reads it.
// Besides the sanitizers' reports it checks that a file is either refused with EServiceConfig
// naming the file and line, or gives controllers that meet every rule the reader checks.
#include "FuzzCheck.h"

#include "FileSystem.h"
#include "PortMapFile.h"
#include "ServiceConfig.h"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace {

// Tests the finished settings directly, so a rule that the reader fails to enforce shows up here
// whatever the file text was.
void CheckController(const ControllerSettings& controller)
{
    // The empty test stands first because front() needs at least one character. In MQTT, '/'
    // separates topic levels and '+' and '#' are wildcards.
    Check(!controller.Name.empty() && controller.Name.find_first_of("/+#") == std::string::npos &&
              controller.Name.front() != '$',
          "a controller name a topic cannot hold: " + controller.Name);
    Check(!AddressProblem(controller.Address), "a controller address that names no device: " + controller.Address);
    const LineSettings& line = controller.Line;
    // These are small codes, not line rates: a Baud of 6 passes, 9600 fails.
    Check(line.Baud >= 0 && line.Baud <= 6 && line.Parity >= 0 && line.Parity <= 4 && line.DataBits >= 0 &&
              line.DataBits <= 1 && line.StopBits >= 0 && line.StopBits <= 1,
          "a line setting out of its range for " + controller.Name);
    // Both ends are allowed: 10 and 60000 pass, 9 and 60001 fail.
    Check(controller.PollInterval.count() >= 10 && controller.PollInterval.count() <= 60000,
          "a poll interval out of its range for " + controller.Name);
}

void CheckConfig(const ServiceConfig& config)
{
    Check(!config.Controllers.empty(), "a configuration without controllers");
    std::set<std::uint16_t> ports;
    for (const ControllerSettings& controller : config.Controllers) {
        CheckController(controller);
        // Port 0 may repeat, since the short circuit keeps it out of the set: 0, 7878, 0 passes,
        // while 7878 twice fails at the second insert.
        Check(controller.MTConnectPort == 0 || ports.insert(controller.MTConnectPort).second, "two adapters on one port");
        // The address comparison skips only the controller itself, so names such as "Mill" and
        // "MILL" still clash.
        for (const ControllerSettings& other : config.Controllers)
            Check(&other == &controller || !SameNameIgnoringCase(other.Name, controller.Name), "a controller named twice");
    }
    Check(!config.Broker.ClientId.empty() && !config.TopicPrefix.empty(), "no client id or topic prefix");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = ScratchFile("link.conf");
    // The size is passed along because the input may hold zero bytes.
    WriteWholeFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
    try {
        const ServiceCommand command = ParseServiceCommand({"--config", path});
        Check(command.Action == ServiceAction::Run, "a configuration file changed what the service does");
        CheckConfig(command.Config);
    } catch (const EServiceConfig& refused) {
        // The path must lead the message exactly as it was passed in. An exception of another type
        // is not caught and ends the run.
        Check(std::string_view(refused.what()).starts_with(path + ":"), std::string("a refusal that names no line: ") + refused.what());
    }
    return 0;
}
