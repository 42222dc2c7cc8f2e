#pragma once
// One run of cnc-timer-link: the event loop, the broker client, the state board, the machine
// profiles, the state history and one link per controller, declared in the order they depend on
// each other, so that each is made after and gone before what it uses. Threads: EventLoop.h.
//
// Each profile file is read once; one that is missing or has problems is told (each problem
// naming its line) and gives the generic profile, and its controllers link all the same. The
// history keeps rows for as many days as the longest KeepDays of the profiles. Its problems are
// told once per kind, and the links go on.

#include "ControllerLink.h"
#include "EventLoop.h"
#include "MachineProfile.h"
#include "MosquittoBroker.h"
#include "NameResolver.h"
#include "ServiceConfig.h"
#include "ShdrServer.h"
#include "StateBoard.h"
#include "StateHistory.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class LinkService {
public:
    // Called on the loop's thread, and on the history's writer thread for its problems: it takes
    // whole lines from two threads.
    using Log = std::function<void(const std::string& line)>;

    // Throws std::runtime_error when the loop or the broker client cannot be made, or an
    // MTConnect port cannot be listened on.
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
    std::string historyFile_;
    EventLoop loop_;  // first: a termination signal from here on ends the loop cleanly
    MosquittoBroker broker_;  // its events come through the loop
    StateBoard board_;        // publishes through the broker
    std::map<std::string, MachineProfile> profiles_;  // by file; "" is the generic profile
    StateHistory history_;
    NameResolver resolver_;  // the network lines' name look-ups, answered on the loop
    // Before the links: a closing link still tells its adapter.
    std::vector<std::unique_ptr<ShdrServer>> adapters_;
    std::vector<std::unique_ptr<ControllerLink>> links_;  // report to the board and the history
    bool brokerUp_ = false;
    int brokerFailures_ = 0;
};
