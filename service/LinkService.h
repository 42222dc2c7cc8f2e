#pragma once
// One run of cnc-timer-link: the event loop, the broker client, the state board and one link
// per controller, declared in the order they depend on each other, so that each is made after
// and gone before what it uses. Threads: EventLoop.h.

#include "ControllerLink.h"
#include "EventLoop.h"
#include "MosquittoBroker.h"
#include "ServiceConfig.h"
#include "StateBoard.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class LinkService {
public:
    using Log = std::function<void(const std::string& line)>;

    // Throws std::runtime_error when the loop or the broker client cannot be made.
    LinkService(const ServiceConfig& config, Log log);
    LinkService(const LinkService&) = delete;
    LinkService& operator=(const LinkService&) = delete;

    // Links every controller and connects to the broker, then runs until a termination signal;
    // on the way out the links close and the service says it is offline. Once only.
    void Run();

private:
    void ConnectBroker();
    void BrokerConnected();
    void BrokerDisconnected(const std::string& reason);

    Log log_;
    std::string brokerName_;
    std::string topicPrefix_;
    EventLoop loop_;  // first: a termination signal from here on ends the loop cleanly
    MosquittoBroker broker_;  // its events come through the loop
    StateBoard board_;        // publishes through the broker
    std::vector<std::unique_ptr<ControllerLink>> links_;  // report to the board
    bool brokerUp_ = false;
    int brokerFailures_ = 0;
};
