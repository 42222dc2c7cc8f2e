#pragma once
// One run of cnc-timer-link: the event loop, the broker client, the state board, the machine
// profiles, the state history and one link per controller, declared in the order they depend on
// each other, so that each is made after and gone before what it uses. Threads: EventLoop.h.
//
// Each profile file is read at start and at each reload; at start one that is missing or has
// problems is told (each problem naming its line) and gives the generic profile, and its
// controllers link all the same. The history keeps rows for as many days as the longest
// KeepDays of the profiles. Its problems are told once per kind, and the links go on. The
// history is the run's alone (HistoryLock.h): a second service on it is refused at start, naming
// the first one's PID.
//
// SIGHUP reads the configuration again, as at start, and applies it: controllers added are
// linked, those removed are closed (and their Home Assistant devices removed), those changed
// (address, line, poll interval, profile, MTConnect port) are linked anew; the others keep their
// links. A profile file that no longer loads (a mistake saved since) leaves its controllers the
// profile it last loaded, logged as "... lathe keeps its profile loaded at <time>", and a
// running controller moved to a file that does not load keeps the file it had. A configuration
// that fails its checks is logged and the running one kept. The broker, the topic prefix, the
// history file, the MTConnect bind address, the Home Assistant prefix, AcceptCommands and the
// alerts' webhook take effect only at the next start; a change to them is logged as such, as is one
// to the plant board's settings.
//
// With AcceptCommands the service subscribes to its command topics (ServiceCommands.h) and hands
// each command to the link of the controller it names; a bad one (bad JSON, an unknown machine,
// reason or stop, a stop too old, a bad count, no "by", or a retained message) is logged with
// why and changes nothing. With a webhook, each alert the board publishes is POSTed there too
// (AlertWebhook.h).

#include "AlertWebhook.h"
#include "ControllerLink.h"
#include "EventLoop.h"
#include "HistoryLock.h"
#include "MachineProfile.h"
#include "MosquittoBroker.h"
#include "NameResolver.h"
#include "PacedStatusSink.h"
#include "PlantBoard.h"
#include "ServiceConfig.h"
#include "ShdrServer.h"
#include "StateBoard.h"
#include "StateHistory.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class LinkService {
public:
    // Called on the loop's thread, and on the history's writer thread for its problems: it takes
    // whole lines from two threads.
    using Log = std::function<void(const std::string& line)>;
    // Reads the configuration again, as at start; throws EServiceConfig on a bad one.
    using ConfigReader = std::function<ServiceConfig()>;

    // Throws std::runtime_error when the loop or the broker client cannot be made, or an
    // MTConnect port cannot be listened on; Run() throws it when the broker client cannot work.
    LinkService(const ServiceConfig& config, Log log, ConfigReader reread);
    LinkService(const LinkService&) = delete;
    LinkService& operator=(const LinkService&) = delete;

    // Links every controller and connects to the broker, then runs until a termination signal;
    // on the way out the links close and the service says it is offline. Once only.
    void Run();

private:
    // A controller as the service runs it.
    struct Controller {
        ControllerSettings Settings;
        MachineProfile Profile;
        std::unique_ptr<ShdrFeed> Adapter;     // before the link: a closing link still tells its adapter
        // The adapter's word alone at most once per publish interval, as the board's.
        std::unique_ptr<PacedStatusSink> PacedAdapter;
        std::unique_ptr<ControllerLink> Link;  // reports to the board and the history
    };

    // The controller's feed of its MTConnect port, or none when it has no port; throws
    // std::runtime_error when the port cannot be listened on.
    std::unique_ptr<ShdrFeed> MakeAdapter(const ControllerSettings& settings);
    std::unique_ptr<Controller> MakeController(const ControllerSettings& settings, std::unique_ptr<ShdrFeed> adapter);
    // What a controller's link and adapter set going is the controller's (EventLoop.h): a task
    // of theirs that throws is logged under its name, and the other controllers go on.
    void Start(Controller& controller);
    void Reload();
    // Closes the running controllers the new configuration leaves out or changes.
    void CloseRemovedAndChanged(const ServiceConfig& config);
    void BrokerConnected();
    void BrokerDisconnected(const std::string& reason);
    void BrokerUnreachable(const std::string& reason);
    void BrokerRefused(const MosquittoBroker::Refusal& refusal);
    void StartPlantBoard(const ServiceConfig& config);
    const MachineProfile* ProfileOf(const std::string& machine) const;
    void SubscriptionRefused(const MosquittoBroker::Refusal& refusal);
    void Command(const MosquittoBroker::Message& message);
    // The link of the controller of that name; throws std::invalid_argument when none is.
    ControllerLink& LinkNamed(const std::string& machine);

    Log log_;
    std::string brokerName_;
    std::string topicPrefix_;
    std::string historyFile_;
    HistoryLock historyLock_;  // before anything else is made: a second service on the history stops here
    EventLoop loop_;  // first: a termination signal from here on ends the loop cleanly
    NameResolver resolver_;   // the broker's and the network lines' name look-ups, answered on the loop
    MosquittoBroker broker_;  // its events come through the loop
    StateBoard board_;        // publishes through the broker
    std::unique_ptr<AlertWebhook> webhook_;  // told the board's alerts; none without [Alerts] Webhook
    std::map<std::string, std::string> profileLoadedAt_;  // by file: when it last loaded, for the log
    std::map<std::string, MachineProfile> profiles_;  // by file; "" is the generic profile
    StateHistory history_;
    // The plant board when [Board] Listen is given; before the controllers, whose closing it is told.
    std::unique_ptr<PlantBoard> plantBoard_;
    // The MTConnect ports by number, each serving the feeds of its controllers: before them.
    std::map<std::uint16_t, std::unique_ptr<ShdrServer>> adapters_;
    // In the configuration's order; each whole, so that its link closes before its adapter goes.
    std::vector<std::unique_ptr<Controller>> controllers_;
    ServiceConfig running_;                // the configuration applied
    ConfigReader reread_;
    std::set<std::string> brokerProblems_;  // why the broker could not be reached since it last was
};
