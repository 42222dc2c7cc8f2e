/*
 * Runs the links of all configured controllers on one event loop and ties them to the broker, the
 * history, the status board, the MTConnect ports and, where configured, an alert webhook and a
 * plant board. The constructor builds and wires everything; Run starts the links and the broker,
 * stays in the loop and then takes things down in order. Messages from the broker come back as
 * callbacks, and a command goes to the link its topic names. A hang-up makes Reload read the
 * configuration again and replace only the controllers that changed. profiles_, keyed by file,
 * must hold a controller's file before its adapter or link is made.
 */
#include "LinkService.h"

#include "DescriptorBudget.h"
#include "FileSystem.h"
#include "JsonWriter.h"
#include "LinkTiming.h"
#include "PortMap.h"
#include "ServiceCommands.h"
#include "ValueText.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <ranges>

namespace {

// Each controller's profile file read; loadedAt keeps when each file last loaded. One that fails
// keeps the profile it had loaded while the service ran (loaded): a typo saved during a reload
// must not turn a machine's states into the generic one; at start it has only the generic
// profile, whose time counts as unknown. For the same reason a running controller moved to a file
// that does not load keeps the file it had (controllers is changed back for it).
std::map<std::string, MachineProfile> ReadProfiles(std::vector<ControllerSettings>& controllers, const LinkService::Log& log,
                                                   std::map<std::string, std::string>& loadedAt,
                                                   const std::map<std::string, MachineProfile>& loaded = {},
                                                   const std::vector<ControllerSettings>& running = {})
{
    // The empty name stands for a controller without a profile file; being there from the start,
    // it is never read as a file.
    std::map<std::string, MachineProfile> profiles{{"", GenericMachineProfile()}};
    std::set<std::string> failed;  // files that did not load and never had
    for (const ControllerSettings& controller : controllers) {
        const std::string& file = controller.ProfileFile;
        // A file that several controllers share is read once, and its problems are logged once.
        if (profiles.contains(file) || failed.contains(file))
            continue;
        MachineProfileReading reading = ReadMachineProfile(file);
        if (!FileExists(file))
            reading.Problems.push_back(file + ": no such file");
        for (const std::string& problem : reading.Problems)
            log("profile " + problem);
        // Inside this loop, running is the file's earlier profile and hides the parameter of that
        // name.
        const auto running = loaded.find(file);
        const auto since = loadedAt.find(file);
        // loadedAt is asked too because loaded may hold the generic profile under a file's name,
        // put there by the second loop, which writes no time for it.
        if (!reading.Loaded && running != loaded.end() && since != loadedAt.end()) {
            for (const ControllerSettings& kept : controllers)
                if (kept.ProfileFile == file)
                    log("profile " + file + ": NOT LOADED; " + kept.Name + " keeps its profile loaded at " + since->second);
            profiles.emplace(file, running->second);
            continue;
        }
        if (!reading.Loaded) {
            failed.insert(file);
            continue;
        }
        loadedAt[file] = UtcTimeText(UtcMs(std::chrono::system_clock::now()));
        profiles.emplace(file, std::move(reading.Profile));
    }
    // A second pass, by controller and not by file, because what a controller falls back on
    // depends on the file it ran with before; two that share a failed file may end up with
    // different profiles.
    for (ControllerSettings& controller : controllers) {
        if (!failed.contains(controller.ProfileFile))
            continue;
        const auto was = std::ranges::find(running, controller.Name, &ControllerSettings::Name);
        const auto since = was == running.end() ? loadedAt.end() : loadedAt.find(was->ProfileFile);
        // The order of the tests matters: for a controller that was not running, since is
        // loadedAt.end(), so was is not dereferenced.
        if (since == loadedAt.end() || !loaded.contains(was->ProfileFile)) {
            log("profile " + controller.ProfileFile + ": NOT LOADED; " + controller.Name +
                " gets the generic profile instead, whose time counts as unknown");
            // Stored under the failed file's name, so that a later profiles_.at() finds it; for a
            // second controller on that file the emplace does nothing.
            profiles.emplace(controller.ProfileFile, GenericMachineProfile());
            continue;
        }
        log("profile " + controller.ProfileFile + ": NOT LOADED; " + controller.Name + " keeps its profile " +
            was->ProfileFile + " loaded at " + since->second);
        // With the old name put back, the settings compare equal to the running ones if nothing
        // else changed, and the link is not made anew. The emplace below leaves alone an entry the
        // first loop has just read.
        controller.ProfileFile = was->ProfileFile;
        profiles.emplace(was->ProfileFile, loaded.at(was->ProfileFile));
    }
    return profiles;
}

// At start no controller runs yet: a file that does not load gives the generic profile.
std::map<std::string, MachineProfile> ReadProfilesAtStart(const ServiceConfig& config, const LinkService::Log& log,
                                                          std::map<std::string, std::string>& loadedAt)
{
    // ReadProfiles wants a list it may change. With no running controllers given it changes none,
    // so the file names in config stay valid keys of the result.
    std::vector<ControllerSettings> controllers = config.Controllers;
    return ReadProfiles(controllers, log, loadedAt);
}

// "mqtts://broker.shop:8883" or "127.0.0.1:1883", as the log names the broker.
std::string BrokerName(const BrokerSettings& broker)
{
    // Only an IPv6 address has a colon in it; the brackets keep it apart from the port, as in
    // "[::1]:1883".
    const bool numericV6 = broker.Host.find(':') != std::string::npos;
    std::string name = broker.Tls ? "mqtts://" : "";
    name.append(numericV6 ? "[" : "").append(broker.Host).append(numericV6 ? "]" : "");
    name += ":";
    name += std::to_string(broker.Port);
    return name;
}

int LongestKeep(const std::map<std::string, MachineProfile>& profiles)
{
    // One history serves all controllers, so it keeps as long as the most demanding profile asks.
    // The maximum needs at least one element, which ReadProfiles ensures with its "" entry.
    return std::ranges::max(profiles | std::views::values, {}, &MachineProfile::KeepDays).KeepDays;
}

// The settings that take effect only at the next start, and how to tell whether they changed.
struct RestartSetting {
    std::string_view Name;
    bool (*Same)(const ServiceConfig&, const ServiceConfig&);
};

// The size must match the entries: one too many would leave a null Same, which Reload would call.
constexpr std::array<RestartSetting, 9> RestartSettings{{
    {"the broker", [](const ServiceConfig& a, const ServiceConfig& b) { return a.Broker == b.Broker; }},
    {"the topic prefix", [](const ServiceConfig& a, const ServiceConfig& b) { return a.TopicPrefix == b.TopicPrefix; }},
    {"the history file", [](const ServiceConfig& a, const ServiceConfig& b) { return a.HistoryFile == b.HistoryFile; }},
    {"the MTConnect bind address",
     [](const ServiceConfig& a, const ServiceConfig& b) { return a.MTConnectBind == b.MTConnectBind; }},
    {"the MTConnect clients of a port",
     [](const ServiceConfig& a, const ServiceConfig& b) { return a.MTConnectClients == b.MTConnectClients; }},
    {"the Home Assistant prefix",
     [](const ServiceConfig& a, const ServiceConfig& b) { return a.HomeAssistantPrefix == b.HomeAssistantPrefix; }},
    {"AcceptCommands", [](const ServiceConfig& a, const ServiceConfig& b) { return a.AcceptCommands == b.AcceptCommands; }},
    {"the alerts' webhook", [](const ServiceConfig& a, const ServiceConfig& b) { return a.AlertWebhook == b.AlertWebhook; }},
    {"the plant board's settings", [](const ServiceConfig& a, const ServiceConfig& b) { return a.Board == b.Board; }},
}};

// Null when there is none; the pointer is into config and lasts only as long as its list is
// unchanged.
const ControllerSettings* Named(const ServiceConfig& config, const std::string& name)
{
    const auto found = std::ranges::find(config.Controllers, name, &ControllerSettings::Name);
    return found == config.Controllers.end() ? nullptr : &*found;
}

// The history's file, its folder made first: a run by hand may start without one.
std::string InItsFolder(const std::string& file, const LinkService::Log& log)
{
    // A failure is only logged and the path returned all the same, so that the call can stand in
    // historyLock_'s initializer, before the lock is taken.
    if (!CreateFolders(FolderOf(file)))
        log("State history " + file + ": cannot make its folder " + FolderOf(file));
    return file;
}

// What to grant the service's user for a topic the broker refused: the service's tree or Home
// Assistant's that holds it (the deeper one), else the topic alone.
std::string TopicToGrant(const std::string& topic, const ServiceConfig& config)
{
    std::string tree;
    // The "/" keeps "shop2/x" out of the tree "shop". With the prefixes "shop" and "shop/ha", the
    // topic "shop/ha/x" gives "shop/ha/#", as the longer root wins.
    for (const std::string& root : {config.TopicPrefix, config.HomeAssistantPrefix})
        if (!root.empty() && topic.starts_with(root + "/") && root.size() > tree.size())
            tree = root;
    return tree.empty() ? topic : tree + "/#";
}

} // namespace

// Members are built in the order the class declares them, and the initializers here use earlier
// ones: log_ for the history's folder, loop_ and resolver_ for broker_, broker_ for board_,
// profileLoadedAt_ for profiles_, profiles_ for history_. A change to the declarations must keep
// that order.
LinkService::LinkService(const ServiceConfig& config, Log log, ConfigReader reread)
    : log_(std::move(log)),
      brokerName_(BrokerName(config.Broker)),
      topicPrefix_(config.TopicPrefix),
      historyFile_(config.HistoryFile),
      historyLock_(InItsFolder(config.HistoryFile, log_)),
      loop_([this](const std::string& owner, const std::string& what) {
          log_((owner.empty() ? "cnc-timer-link" : owner) + ": unexpected failure, the task was dropped: " + what);
      }),
      resolver_(loop_),
      broker_(loop_, resolver_, config.Broker, {ServiceTopic(config.TopicPrefix), std::string(ServiceOffline)},
              {.Connected = [this] { BrokerConnected(); },
               .Disconnected = [this](const std::string& reason) { BrokerDisconnected(reason); },
               .Unreachable = [this](const std::string& reason) { BrokerUnreachable(reason); },
               .Delivered = [this] { board_.Delivered(); },
               .PublishRefused = [this](const MosquittoBroker::Refusal& refusal) { BrokerRefused(refusal); },
               .Received =
                   [this](const MosquittoBroker::Message& message) {
                       // Each message goes to both: Command passes over topics that are no
                       // commands, and the plant board is there only when it is enabled.
                       Command(message);
                       if (plantBoard_)
                           plantBoard_->PlantMessage(message.Topic, message.Payload);
                   },
               .SubscribeRefused = [this](const MosquittoBroker::Refusal& refusal) { SubscriptionRefused(refusal); }}),
      board_(config.TopicPrefix, broker_, {}, log_),
      profiles_(ReadProfilesAtStart(config, log_, profileLoadedAt_)),
      history_(config.HistoryFile, {.KeepDays = LongestKeep(profiles_), .OnProblem = log_}),
      running_(config),
      reread_(std::move(reread))
{
    // A problem with the lock is logged and the service goes on.
    if (!historyLock_.Problem().empty())
        log_(historyLock_.Problem());
    if (!config.HomeAssistantPrefix.empty())
        board_.AnnounceToHomeAssistant(config.HomeAssistantPrefix);
    if (!config.AlertWebhook.empty()) {
        webhook_ = std::make_unique<AlertWebhook>(loop_, config.AlertWebhook, log_);
        board_.OnAlert([this](const std::string& json) { webhook_->Post(json); });
    }
    // These subscriptions are made only here, at construction, which is why a change of
    // AcceptCommands waits for a restart.
    if (config.AcceptCommands) {
        broker_.Subscribe(ReasonCommandFilter(config.TopicPrefix));
        broker_.Subscribe(ScrapCommandFilter(config.TopicPrefix));
    }
    if (config.Board.Enabled())
        StartPlantBoard(config);
    // Comes after the board, history and profiles that MakeController hands on. An adapter that
    // throws ends the construction, whereas Reload goes on without it. The links are started
    // later, in Run.
    for (const ControllerSettings& controller : config.Controllers)
        controllers_.push_back(MakeController(controller, MakeAdapter(controller)));
    loop_.OnHangUp([this] { Reload(); });
}

void LinkService::StartPlantBoard(const ServiceConfig& config)
{
    // The broker's client id doubles as the service's name. It is a copy because a callback below
    // captures it and may run long after config is gone.
    const std::string serviceName = config.Broker.ClientId;
    plantBoard_ = std::make_unique<PlantBoard>(
        loop_, config.Board,
        PlantBoard::Sources{.ServiceName = serviceName,
                            .HistoryFile = config.HistoryFile,
                            .ProfileOf = [this](const std::string& machine) { return ProfileOf(machine); },
                            // The board's reasons pass the same checks as the broker's commands.
                            .GiveReason =
                                [this](const GivenReason& reason) {
                                    // The link is looked up at each call, since a reload may have
                                    // replaced it. For an unknown machine LinkNamed throws before
                                    // anything is logged, and the exception goes on to the plant
                                    // board.
                                    log_(reason.Machine + ": " +
                                         LinkNamed(reason.Machine).TakeReason({reason.StopStartMs, reason.Reason, reason.By}));
                                },
                            .NowUtcMs = [] { return UtcMs(std::chrono::system_clock::now()); },
                            .TopicPrefix = config.TopicPrefix,
                            // One profile for the plant's report, as cnc-timer-report takes one.
                            .ReportProfileFile = config.Controllers.empty() ? "" : config.Controllers.front().ProfileFile},
        log_);
    // What these filters bring in arrives through the broker's Received callback, set up in the
    // constructor.
    for (const std::string& filter : plantBoard_->PlantFilters())
        broker_.Subscribe(filter);
    JsonObject mark;
    mark.String("name", serviceName).String("board", plantBoard_->Url());
    board_.MarkService(mark.Text());
    board_.WatchJson([this, serviceName](const std::string& name, const std::string& json) {
        plantBoard_->MachineChanged(name, json, serviceName, plantBoard_->Url());
    });
    board_.WatchProduction([this](const std::string& name, const std::string& oee) { plantBoard_->ProductionChanged(name, oee); });
}

const MachineProfile* LinkService::ProfileOf(const std::string& machine) const
{
    // The profile belongs to its Controller, so the pointer must not be kept across a reload,
    // which may close that controller. Null for an unknown machine.
    const auto found = std::ranges::find(controllers_, machine, [](const auto& c) { return c->Settings.Name; });
    return found == controllers_.end() ? nullptr : &(*found)->Profile;
}

// The controller's feed of its port's adapter; the port listens from its first controller on.
std::unique_ptr<ShdrFeed> LinkService::MakeAdapter(const ControllerSettings& settings)
{
    // Port 0 means no adapter; MakeController takes the null and adds no sink.
    if (settings.MTConnectPort == 0)
        return nullptr;
    auto& server = adapters_[settings.MTConnectPort];
    if (!server) {
        try {
            // The address and client limit come from running_, not from a configuration just read,
            // because they take effect only at a restart.
            server = std::make_unique<ShdrServer>(loop_, running_.MTConnectBind, settings.MTConnectPort, CNC_TIMER_VERSION,
                                                  log_, ShdrServerLimits{.Clients = running_.MTConnectClients});
        } catch (...) {
            // The lookup above has already made an empty entry. It has to go, as Reload calls
            // FeedCount() through every pointer in adapters_.
            adapters_.erase(settings.MTConnectPort);
            throw;
        }
        log_("mtconnect port " + std::to_string(server->Port()) + ": listening on " + running_.MTConnectBind);
    }
    log_("mtconnect port " + std::to_string(server->Port()) + ": serves " + settings.Name +
         (settings.MTConnectDevice.empty() ? "" : " as device " + settings.MTConnectDevice));
    return std::make_unique<ShdrFeed>(*server, settings.Name,
                                      ShdrDeviceNames{settings.MTConnectDevice, settings.MTConnectUuid},
                                      profiles_.at(settings.ProfileFile).Parts.has_value());
}

std::unique_ptr<LinkService::Controller> LinkService::MakeController(const ControllerSettings& settings,
                                                                     std::unique_ptr<ShdrFeed> adapter)
{
    // Sets the controller as owner for this scope, so that the loop's failure handler can log a
    // dropped task under its name.
    const EventLoop::OnBehalfOf owner(loop_, settings.Name);
    auto controller = std::make_unique<Controller>(
        Controller{settings, profiles_.at(settings.ProfileFile), std::move(adapter), nullptr, nullptr});
    // Made in a second step so that the link gets the profile held by the Controller, not the one
    // in profiles_, a map that Reload replaces as a whole.
    controller->Link = std::make_unique<ControllerLink>(settings, controller->Profile, loop_, board_, history_, log_,
                                                        OpenOnLoop(loop_, resolver_, DeviceForAddress), RelinkDelay);
    if (controller->Adapter) {
        // The feed hears the link's recording through a sink paced by PublishInterval, not
        // directly.
        controller->PacedAdapter = std::make_unique<PacedStatusSink>(*controller->Adapter, settings.PublishInterval);
        controller->Link->Recording().AddSink(*controller->PacedAdapter);
    }
    return controller;
}

void LinkService::Run()
{
    log_("cnc-timer-link: " + ControllerCount(controllers_.size()) + ", broker " + brokerName_ +
         ", topics " + topicPrefix_ + "/#, history " + historyFile_);
    for (const auto& controller : controllers_)
        Start(*controller);
    broker_.Start();
    loop_.Run([this] { log_("cnc-timer-link: stopping"); });
    // The links close first, while the history and the broker still run, so that their closing
    // states can still be recorded and published.
    controllers_.clear();
    history_.Stop();
    broker_.Stop();
}

void LinkService::Start(Controller& controller)
{
    const EventLoop::OnBehalfOf owner(loop_, controller.Settings.Name);
    controller.Link->Start();
}

void LinkService::Reload()
{
    ServiceConfig config;
    try {
        // Nothing has been changed up to the descriptor check below, so either early return leaves
        // the service as it was.
        config = reread_();
    } catch (const EServiceConfig& error) {
        log_(std::string("reload: ") + error.what() + "; the running configuration stays");
        return;
    }
    if (const std::string problem = EnsureDescriptorsFor(config); !problem.empty()) {
        log_("reload: " + ControllerCount(config.Controllers.size()) + ": " + problem +
             "; the running configuration stays");
        return;
    }
    for (const RestartSetting& setting : RestartSettings)
        if (!setting.Same(running_, config))
            log_(std::string("reload: ").append(setting.Name) + " changed; it takes effect when the service is restarted");
    // The old map is read as the argument and replaced only when the call has returned. This must
    // come before the comparison that follows, since it may put old file names back into
    // config.Controllers.
    profiles_ = ReadProfiles(config.Controllers, log_, profileLoadedAt_, profiles_, running_.Controllers);
    // Changed controllers are closed before their successors are made, so that the old and new
    // feed of one machine do not exist side by side.
    CloseRemovedAndChanged(config);
    std::map<std::string, std::unique_ptr<Controller>> kept;
    for (auto& controller : controllers_)
        kept.emplace(controller->Settings.Name, std::move(controller));
    // The new list follows the order of the configuration, whatever the order before.
    std::vector<std::unique_ptr<Controller>> next;
    for (const ControllerSettings& settings : config.Controllers) {
        // Whoever is still here is unchanged and goes over with its link running; the rest are
        // new, or were closed above as changed.
        if (const auto found = kept.find(settings.Name); found != kept.end()) {
            next.push_back(std::move(found->second));
            continue;
        }
        // A changed controller has had its line already, so only names unknown to running_ are
        // told as added. That works because running_ is updated last.
        if (!Named(running_, settings.Name))
            log_("reload: " + settings.Name + " added");
        std::unique_ptr<ShdrFeed> adapter;
        // A port that cannot be opened costs the controller its adapter, not its link.
        try {
            adapter = MakeAdapter(settings);
        } catch (const std::runtime_error& error) {
            log_("reload: " + settings.Name + ": " + error.what() + "; linked without its MTConnect adapter");
        }
        next.push_back(MakeController(settings, std::move(adapter)));
        // Run starts only the controllers it finds at the beginning; those made in a reload are
        // started here.
        Start(*next.back());
    }
    controllers_ = std::move(next);
    // Ports are dropped only now, after the new feeds exist, so a port whose only controller was
    // linked anew keeps its server throughout.
    std::erase_if(adapters_, [](const auto& port) { return port.second->FeedCount() == 0; });
    // Only the controllers are taken over. The other settings stay as they were at the start, so
    // each later reload compares with what is really in force and repeats its restart notice.
    running_.Controllers = config.Controllers;
    log_("reload: " + ControllerCount(controllers_.size()));
}

void LinkService::CloseRemovedAndChanged(const ServiceConfig& config)
{
    std::vector<std::string> removed;
    std::erase_if(controllers_, [&](const std::unique_ptr<Controller>& controller) {
        const std::string& name = controller->Settings.Name;
        const ControllerSettings* wanted = Named(config, name);
        if (!wanted) {
            log_("reload: " + name + " removed");
            removed.push_back(name);
            return true;
        }
        // The profile is compared as well as the settings, so an edited profile file leads to a
        // new link even if the configuration names the same file. profiles_ must already be the
        // new one.
        if (*wanted == controller->Settings && profiles_.at(wanted->ProfileFile) == controller->Profile)
            return false;
        log_("reload: " + name + " changed; linking it anew");
        return true;
    });
    // Once their links have closed, so that the board has their closing state to keep.
    for (const std::string& name : removed)
        board_.RemoveController(name);
}

void LinkService::BrokerConnected()
{
    log_("broker: connected to " + brokerName_ +
         (broker_.SpeaksMqtt5() ? "" : " over MQTT 3.1.1, whose brokers drop a message they refuse unseen"));
    // Forgotten on success, so that the next outage tells its reasons afresh.
    brokerProblems_.clear();
    board_.BrokerConnected();
}

void LinkService::BrokerDisconnected(const std::string& reason)
{
    log_("broker: connection lost (" + reason + "); reconnecting");
    board_.BrokerDisconnected();
}

// Each reason is told once until the broker is reached, however often it is retried.
void LinkService::BrokerUnreachable(const std::string& reason)
{
    // insert() reports false for a reason already in the set.
    if (!brokerProblems_.insert(reason).second)
        return;
    log_("broker: cannot connect to " + brokerName_ + " (" + reason + "); retrying");
}

void LinkService::BrokerRefused(const MosquittoBroker::Refusal& refusal)
{
    std::string line = "broker: the broker refused to take " + refusal.Topic + ": " + refusal.Reason;
    // The hint is given only when the refusal was for lack of rights; for other reasons a grant
    // would not help.
    if (refusal.Unauthorized)
        line += "; grant the service's user `topic write " + TopicToGrant(refusal.Topic, running_) +
                "` in the broker's acl_file";
    log_(line);
}

void LinkService::SubscriptionRefused(const MosquittoBroker::Refusal& refusal)
{
    std::string line = "broker: the broker refused the subscription to " + refusal.Topic + ": " + refusal.Reason;
    // Here the refused filter itself is what to grant, for reading, without widening it to a tree.
    if (refusal.Unauthorized)
        line += "; grant the service's user `topic read " + refusal.Topic + "` in the broker's acl_file";
    log_(line);
}

// A command for a controller's link, from the broker.
void LinkService::Command(const MosquittoBroker::Message& message)
{
    // Other topics, such as those the plant board subscribed to, come through here too and are
    // passed over in silence.
    const std::optional<CommandTopic> topic = CommandTopicOf(topicPrefix_, message.Topic);
    if (!topic)
        return;
    const std::string refused = "command on " + message.Topic + " refused: ";
    if (message.Retained) {
        // An empty retained message is what clears a topic, so it gets no complaint.
        if (!message.Payload.empty())
            log_(refused + "it is retained, and a command is taken once, as it comes; clear it with an empty retained "
                           "message");
        return;
    }
    // An unknown machine, an unreadable payload and a link that throws all end as one "refused"
    // line, and no exception gets out to the broker's callback.
    try {
        ControllerLink& link = LinkNamed(topic->Machine);
        log_(topic->Machine + ": " + (topic->Kind == CommandKind::Reason ? link.TakeReason(ReadReasonCommand(message.Payload))
                                                                         : link.TakeScrap(ReadScrapCommand(message.Payload))));
    } catch (const std::exception& error) {
        log_(refused + error.what());
    }
}

ControllerLink& LinkService::LinkNamed(const std::string& machine)
{
    const auto controller = std::ranges::find(controllers_, machine, [](const auto& running) { return running->Settings.Name; });
    // Throws rather than returning null, so both callers can use the reference at once; it holds
    // until a reload closes that controller.
    if (controller == controllers_.end())
        throw std::invalid_argument("no controller is named " + machine);
    return *(*controller)->Link;
}
