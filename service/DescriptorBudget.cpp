/*
 * Adds up the descriptors a configuration needs, raises the process's limit to fit, and turns what
 * is still missing into a message.
 */
#include "DescriptorBudget.h"

#include <set>

std::uint64_t DescriptorsNeeded(const ServiceConfig& config)
{
    std::uint64_t needed = FixedDescriptors;
    std::set<std::uint16_t> ports;
    for (const ControllerSettings& controller : config.Controllers) {
        needed += DescriptorsPerController;
        // A port shared by controllers counts once: two controllers on one port with 4 clients
        // need 64 + 2 * 2 + 1 + 4 = 73.
        if (controller.MTConnectPort != 0 && ports.insert(controller.MTConnectPort).second)
            needed += 1 + config.MTConnectClients;  // the adapter's listener and its clients
    }
    return needed;
}

std::string DescriptorLimitProblem(std::uint64_t needed, const DescriptorLimit& limit)
{
    std::string shortage = DescriptorShortage(needed, limit);
    if (shortage.empty())
        return {};
    shortage += ": raise the limit on open files (LimitNOFILE= in the service unit, ulimit -n in a shell)";
    return shortage;
}

std::string EnsureDescriptorsFor(const ServiceConfig& config)
{
    const std::uint64_t needed = DescriptorsNeeded(config);
    return DescriptorLimitProblem(needed, RaiseDescriptorLimit(needed));
}
