#pragma once
// What the link service is told to do: its controllers (from a configuration file and from the
// command line), their machine profiles, the state history, the broker and the topic prefix.
//
// The configuration file is an INI file. Section [Controllers] holds NAME=ADDRESS lines, the
// address being what Config/Ports.ini accepts (a device path, or rfc2217://host:port). A section
// named after a controller may set its line: Baud, Parity, DataBits, StopBits (the indices of
// the settings file) and PollInterval in milliseconds; whatever it leaves out keeps the
// program's defaults (38400-E-7-2, 165 ms). Section [Profiles] holds NAME=FILE lines: the
// machine profile of a controller of the file, in place of --profile (a relative FILE is taken
// from the configuration file's folder). Section [MTConnect] holds NAME=PORT[,DEVICE[,UUID]]
// lines, as --mtconnect does: the port the controller's MTConnect adapter listens on
// (ShdrServer.h), the name of its device in the agent's device file and its uuid. Several
// controllers may share a port (a cell read by one agent adapter): each then needs its DEVICE,
// which prefixes its keys, and none a UUID.
// Section [Broker] says how to reach the broker (BrokerSettings.h): Address (HOST:PORT,
// mqtt://HOST[:PORT] or mqtts://HOST[:PORT] for TLS), CaFile, CertFile, KeyFile, User,
// PasswordFile (whose first line is the password; a file group or others may read is refused),
// ClientId, Keepalive (seconds) and TopicPrefix. Section [Service] holds the settings of the
// service as a whole: Profile (the machine profile of every controller [Profiles] leaves out),
// History (the state history database), HomeAssistantPrefix, MTConnectBind, MTConnectClients
// (the clients an MTConnect port takes at once, 1 to 64, default 4), PublishInterval (below) and
// AcceptCommands (true or false, default false: stop reasons and scrap from the broker); a
// relative FILE is taken from the configuration file's folder. Section [Alerts] holds Webhook,
// the http:// or https:// URL each alert is POSTed to. Each setting of [Broker], [Service] and
// [Alerts] has its command-line option (--profile, --history, --homeassistant-prefix,
// --mtconnect-bind, --mtconnect-clients, --publish-interval, --accept-commands, --webhook), which
// wins over the file. [Controllers], [Profiles], [MTConnect], [Broker], [Service] and [Alerts]
// are the service's own: no controller's section can have their names.
//
// Section [Board] serves the plant board (PlantBoard.h): Listen (ADDRESS:PORT, numeric; no board
// without it), CertFile and KeyFile (HTTPS), Users (the logins' file), Public and Plant
// (true|false), Files (the pages' folder) and Languages (the language files' folder); each has its
// --board option. `--add-board-user NAME ROLE` adds a login to the Users file instead of running.
//
// PublishInterval (milliseconds, 0 to 60000, default 1000) bounds how often a controller's
// status word alone is published (StatusPacing.h): in a controller's section for that
// controller, in section [Service] for every controller, or by --publish-interval MS, which wins
// over [Service]; a controller's own section wins over both.
//
// Everything is checked before anything starts: a bad line throws EServiceConfig naming the
// file and line ("link.conf:7: ...") or the argument ("--controller a/b=...: ...", "unknown
// option '--bogus'"), and a file that cannot be read says why ("link.conf: cannot read the
// file: No such file or directory"). A line the reader cannot use (no "=", a key before any
// section, a value longer than a line may hold) and a NUL byte anywhere are bad lines too, and
// so is a number in any other form than decimal digits ("0x20", "+5", "1e3"), in the file as on
// the command line.

#include "BoardSettings.h"
#include "BrokerSettings.h"
#include "LineSettings.h"
#include "LinkTiming.h"
#include "OptionTable.h"

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

class EServiceConfig : public std::runtime_error {
public:
    EServiceConfig(const std::string& where, const std::string& what);
    // An option the command line misuses; the message names the argument.
    explicit EServiceConfig(const EOption& refused);
};

inline constexpr std::chrono::milliseconds DefaultPublishInterval{1000};

struct ControllerSettings {
    // A topic level by MQTT's rules (UTF-8, no control characters, no "/ + #", no leading "$"),
    // and one log line: no U+2028, U+2029 or U+FEFF.
    std::string Name;
    std::string Address;  // a device path or rfc2217://host:port
    LineSettings Line;    // Port is unused: the address names the device
    std::chrono::milliseconds PollInterval = ::PollInterval;
    std::string ProfileFile;  // the machine profile (MachineProfile.h); empty: the generic one
    std::uint16_t MTConnectPort = 0;  // where its MTConnect adapter listens; 0: it has none
    std::string MTConnectDevice = {};  // its device's name to the agent; empty: the agent's default
    std::string MTConnectUuid = {};    // told as "* uuid"; empty: not told
    std::chrono::milliseconds PublishInterval = DefaultPublishInterval;  // of the word alone
    bool operator==(const ControllerSettings&) const = default;
};

struct ServiceConfig {
    std::vector<ControllerSettings> Controllers;
    BrokerSettings Broker;  // its ClientId filled in: cnc-timer-link-<host name> unless given
    std::string TopicPrefix = "cnc-timer";
    // The state history database (StateHistory.h) of every controller, each by its name.
    std::string HistoryFile;
    // The numeric address the MTConnect adapters listen on: the protocol has no login, so only
    // this host by default.
    std::string MTConnectBind = "127.0.0.1";
    std::size_t MTConnectClients = 4;  // on each MTConnect port at once
    // Where Home Assistant's MQTT discovery looks (HomeAssistant.h); empty: no discovery.
    std::string HomeAssistantPrefix;
    BoardSettings Board;  // the plant board's; off unless [Board] Listen or --board is given
    // Stop reasons and scrap taken from the broker (ServiceCommands.h).
    bool AcceptCommands = false;
    // Where each alert is POSTed as well (AlertWebhook.h); empty: nowhere.
    std::string AlertWebhook;
};

// The state history when none is given: history.db in the unit's state folder under systemd
// (StateDirectory=, which sets $STATE_DIRECTORY), else in the user's data folder for a run by
// hand (SettingsLocation.h).
std::string DefaultHistoryFile();

// "1 controller", "12 controllers", as the log counts them.
std::string ControllerCount(std::size_t count);

enum class ServiceAction { Run, ShowHelp, ShowVersion, AddBoardUser };

struct ServiceCommand {
    ServiceAction Action = ServiceAction::Run;
    ServiceConfig Config;
    // --add-board-user NAME ROLE: the login to add to Config.Board.UsersFile.
    std::string BoardUser;
    std::string BoardRole;
};

// arguments without the program's name. Controllers of the file come first, those of the
// command line after them, each in its given order.
// A command line that names neither --config nor a --controller reads defaultConfig, when it is
// there: the unit's ExecStart needs no options.
inline constexpr const char* DefaultConfigFile = "/etc/cnc-timer/link.conf";
ServiceCommand ParseServiceCommand(const std::vector<std::string>& arguments,
                                   const std::string& defaultConfig = DefaultConfigFile);

// The --help text.
std::string ServiceUsage();
