#include "LinkService.h"

#include "FileSystem.h"
#include "LinkTiming.h"
#include "PortMap.h"

#include <algorithm>
#include <ranges>

namespace {

std::map<std::string, MachineProfile> ReadProfiles(const ServiceConfig& config, const LinkService::Log& log)
{
    std::map<std::string, MachineProfile> profiles{{"", GenericMachineProfile()}};
    for (const ControllerSettings& controller : config.Controllers) {
        const std::string& file = controller.ProfileFile;
        if (profiles.contains(file))
            continue;
        MachineProfileReading reading = ReadMachineProfile(file);
        if (!FileExists(file))
            reading.Problems.push_back(file + ": no such file");
        for (const std::string& problem : reading.Problems)
            log("profile " + problem);
        if (!reading.Problems.empty())
            log("profile " + file + ": the generic profile instead");
        profiles.emplace(file, std::move(reading.Profile));
    }
    return profiles;
}

int LongestKeep(const std::map<std::string, MachineProfile>& profiles)
{
    return std::ranges::max(profiles | std::views::values, {}, &MachineProfile::KeepDays).KeepDays;
}

// The history's file, its folder made first: a run by hand may start without one.
std::string InItsFolder(const std::string& file, const LinkService::Log& log)
{
    if (!CreateFolders(FolderOf(file)))
        log("State history " + file + ": cannot make its folder " + FolderOf(file));
    return file;
}

} // namespace

LinkService::LinkService(const ServiceConfig& config, Log log)
    : log_(std::move(log)),
      brokerName_(config.BrokerHost + ":" + std::to_string(config.BrokerPort)),
      topicPrefix_(config.TopicPrefix),
      historyFile_(config.HistoryFile),
      broker_(config.BrokerHost, config.BrokerPort, {ServiceTopic(config.TopicPrefix), std::string(ServiceOffline)},
              loop_.PostToLoop(),
              {.Connected = [this] { BrokerConnected(); },
               .Disconnected = [this](const std::string& reason) { BrokerDisconnected(reason); },
               .Delivered = [this] { board_.Delivered(); }}),
      board_(config.TopicPrefix, broker_, {}, log_),
      profiles_(ReadProfiles(config, log_)),
      history_(InItsFolder(config.HistoryFile, log_), {.KeepDays = LongestKeep(profiles_), .OnProblem = log_}),
      resolver_(loop_.PostToLoop())
{
    for (const ControllerSettings& controller : config.Controllers) {
        links_.push_back(std::make_unique<ControllerLink>(controller, profiles_.at(controller.ProfileFile), loop_,
                                                          board_, history_, log_, OpenOnLoop(loop_, resolver_, DeviceForAddress),
                                                          RelinkDelay));
        if (controller.MTConnectPort == 0)
            continue;
        auto& adapter = adapters_.emplace_back(std::make_unique<ShdrServer>(
            loop_, config.MTConnectBind, controller.MTConnectPort, controller.Name, log_));
        links_.back()->OnStateChange = [&adapter = *adapter](const StateChange& change) { adapter.Publish(change); };
        log_("mtconnect " + controller.Name + ": listening on " + config.MTConnectBind + " port " +
             std::to_string(adapter->Port()));
    }
}

void LinkService::Run()
{
    log_("cnc-timer-link: " + std::to_string(links_.size()) + " controllers, broker " + brokerName_ + ", topics " +
         topicPrefix_ + "/#, history " + historyFile_);
    for (const auto& link : links_)
        link->Start();
    ConnectBroker();
    loop_.Run([this] { log_("cnc-timer-link: stopping"); });
    links_.clear();
    history_.Stop();
    broker_.Stop();
}

// The client retries by itself only once an attempt got under way; until then, the loop does.
void LinkService::ConnectBroker()
{
    const std::string failure = broker_.Connect();
    if (failure.empty())
        return;
    if (++brokerFailures_ == 1)
        log_("broker: cannot connect to " + brokerName_ + " (" + failure + "); retrying");
    loop_.At(EventLoop::Clock::now() + RelinkDelay(brokerFailures_), [this] { ConnectBroker(); });
}

void LinkService::BrokerConnected()
{
    log_("broker: connected to " + brokerName_);
    brokerUp_ = true;
    board_.BrokerConnected();
}

void LinkService::BrokerDisconnected(const std::string& reason)
{
    if (brokerUp_)
        log_("broker: connection lost (" + reason + "); reconnecting");
    brokerUp_ = false;
    board_.BrokerDisconnected();
}
