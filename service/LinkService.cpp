#include "LinkService.h"

#include "LinkTiming.h"
#include "PortMap.h"

LinkService::LinkService(const ServiceConfig& config, Log log)
    : log_(std::move(log)),
      brokerName_(config.BrokerHost + ":" + std::to_string(config.BrokerPort)),
      topicPrefix_(config.TopicPrefix),
      broker_(config.BrokerHost, config.BrokerPort, {ServiceTopic(config.TopicPrefix), std::string(ServiceOffline)},
              loop_.PostToLoop(),
              {.Connected = [this] { BrokerConnected(); },
               .Disconnected = [this](const std::string& reason) { BrokerDisconnected(reason); },
               .Delivered = [this] { board_.Delivered(); }}),
      board_(config.TopicPrefix, broker_, {})
{
    for (const ControllerSettings& controller : config.Controllers)
        links_.push_back(
            std::make_unique<ControllerLink>(controller, loop_, board_, log_, DeviceForAddress, RelinkDelay));
}

void LinkService::Run()
{
    log_("cnc-timer-link: " + std::to_string(links_.size()) + " controllers, broker " + brokerName_ + ", topics " +
         topicPrefix_ + "/#");
    for (const auto& link : links_)
        link->Start();
    ConnectBroker();
    loop_.Run([this] { log_("cnc-timer-link: stopping"); });
    links_.clear();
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
