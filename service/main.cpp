// cnc-timer-link: links to many controllers at once, without windows, and publishes their
// states to an MQTT broker. One thread does the links' work; the broker client keeps a network
// thread of its own. Logs go to standard error, one line per event, for the journal.

#include "ControllerLink.h"
#include "EventLoop.h"
#include "LinkTiming.h"
#include "LinkTracker.h"
#include "MosquittoBroker.h"
#include "ServiceConfig.h"
#include "StateBoard.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

void Log(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
}

int RunService(const ServiceConfig& config)
{
    EventLoop loop; // first: a termination signal from here on ends the loop cleanly
    const std::string brokerName = config.BrokerHost + ":" + std::to_string(config.BrokerPort);
    StateBoard* board = nullptr;
    bool brokerUp = false;
    MosquittoBroker broker(
        config.BrokerHost, config.BrokerPort, {ServiceTopic(config.TopicPrefix), std::string(ServiceOffline)},
        {.Connected = [&] {
             loop.Post([&] {
                 Log("broker: connected to " + brokerName);
                 brokerUp = true;
                 board->BrokerConnected();
             });
         },
         .Disconnected = [&](const std::string& reason) {
             loop.Post([&, reason] {
                 if (brokerUp)
                     Log("broker: connection lost (" + reason + "); reconnecting");
                 brokerUp = false;
                 board->BrokerDisconnected();
             });
         },
         .Delivered = [&] { loop.Post([&] { board->Delivered(); }); }});
    StateBoard stateBoard(config.TopicPrefix, broker, {});
    board = &stateBoard;

    std::vector<std::unique_ptr<ControllerLink>> links;
    for (const ControllerSettings& controller : config.Controllers)
        links.push_back(std::make_unique<ControllerLink>(controller, loop, stateBoard, Log));
    Log("cnc-timer-link: " + std::to_string(links.size()) + " controllers, broker " + brokerName + ", topics " +
        config.TopicPrefix + "/#");
    for (const auto& link : links)
        link->Start();
    int brokerFailures = 0;
    std::function<void()> connectBroker = [&] {
        const std::string failure = broker.Connect();
        if (failure.empty())
            return;
        if (++brokerFailures == 1)
            Log("broker: cannot connect to " + brokerName + " (" + failure + "); retrying");
        loop.At(EventLoop::Clock::now() + RelinkDelay(brokerFailures), connectBroker);
    };
    connectBroker();

    loop.Run([] { Log("cnc-timer-link: stopping"); });
    links.clear();
    broker.Stop();
    return 0;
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
        return RunService(command.Config);
    } catch (const std::exception& error) {
        Log(std::string("cnc-timer-link: ") + error.what());
        return 1;
    }
}
