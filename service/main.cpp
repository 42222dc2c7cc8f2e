// cnc-timer-link: links to many controllers at once, without windows, and publishes their
// states to an MQTT broker (LinkService.h; its threads: EventLoop.h). Logs go to standard
// error, one line per event, for the journal.

#include "DescriptorBudget.h"
#include "LinkService.h"
#include "ServiceConfig.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

void Log(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    ServiceCommand command;
    try {
        command = ParseServiceCommand(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const EServiceConfig& error) {
        std::fprintf(stderr, "cnc-timer-link: %s\n", error.what());
        return 2;
    }
    if (command.Action == ServiceAction::ShowHelp) {
        std::fputs(ServiceUsage().c_str(), stdout);
        return 0;
    }
    if (command.Action == ServiceAction::ShowVersion) {
        std::printf("cnc-timer-link %s\n", SERVICE_VERSION);
        return 0;
    }
    try {
        const std::uint64_t descriptors = DescriptorsNeeded(command.Config);
        const std::string problem = DescriptorLimitProblem(descriptors, RaiseDescriptorLimit(descriptors));
        if (!problem.empty()) {
            Log("cnc-timer-link: " + std::to_string(command.Config.Controllers.size()) + " controllers: " + problem);
            return 2;
        }
        LinkService(command.Config, Log).Run();
        return 0;
    } catch (const std::exception& error) {
        Log(std::string("cnc-timer-link: ") + error.what());
        return 1;
    }
}
