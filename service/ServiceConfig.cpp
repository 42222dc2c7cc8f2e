#include "ServiceConfig.h"

#include "FileSystem.h"
#include "HostPort.h"
#include "IniFile.h"
#include "OptionTable.h"
#include "PortConfiguration.h"
#include "PortMapFile.h"
#include "SecretFile.h"
#include "SettingsLocation.h"
#include "Transport.h"
#include "Utf8Text.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::string_view ControllersSection = "Controllers";
constexpr std::string_view ProfilesSection = "Profiles";
constexpr std::string_view MTConnectSection = "MTConnect";
constexpr std::string_view BrokerSection = "Broker";
constexpr std::string_view ServiceSection = "Service";
constexpr std::string_view BoardSection = "Board";

// Where the package installs the board's pages and the language files.
#ifndef BOARD_FILES_FOLDER
#define BOARD_FILES_FOLDER "/usr/share/cnc-timer/board"
#endif
#ifndef BOARD_LANGUAGES_FOLDER
#define BOARD_LANGUAGES_FOLDER "/usr/lib/cnc-timer/Language"
#endif
constexpr std::string_view AlertsSection = "Alerts";

// A setting a controller's own section may hold, with its allowed range.
struct ControllerKey {
    std::string_view Name;
    std::int32_t Min;
    std::int32_t Max;
    std::function<void(ControllerSettings&, std::int32_t)> Set;
};

// How often a word alone is published; [Service] sets it for every controller.
const ControllerKey PublishIntervalKey{"PublishInterval", 0, 60000, [](ControllerSettings& c, std::int32_t v) {
                                           c.PublishInterval = std::chrono::milliseconds(v);
                                       }};

// The line's lists as the port configuration has them, and the intervals.
const std::vector<ControllerKey>& ControllerKeys()
{
    static const std::vector<ControllerKey> keys = [] {
        std::vector<ControllerKey> made;
        for (const ListedLineSetting& setting : ListedLineSettings)
            made.push_back({setting.Name, 0, setting.Choices - 1,
                            [index = setting.Index](ControllerSettings& c, std::int32_t v) { c.Line.*index = v; }});
        made.push_back({"PollInterval", 10, 60000,
                        [](ControllerSettings& c, std::int32_t v) { c.PollInterval = std::chrono::milliseconds(v); }});
        made.push_back(PublishIntervalKey);
        return made;
    }();
    return keys;
}

// "Baud, Parity, ...": the names of a table's entries, for a message.
template <typename Entries, typename Name>
std::string Listed(const Entries& entries, Name name, std::string_view separator = ", ")
{
    std::string names;
    for (const auto& entry : entries)
        names.append(names.empty() ? "" : separator).append(entry.*name);
    return names;
}

// MQTT's limit on a whole topic, and the room kept after a controller's name for the levels the
// service puts there ("/category" being the longest today), so that every topic it makes fits.
constexpr std::size_t MaxTopicBytes = 65535;
constexpr std::size_t RoomAfterName = 64;

bool IsControl(char32_t codePoint)
{
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

// A code point that text may not hold beyond the control characters, and how it is named.
struct RefusedCodePoint {
    char32_t CodePoint;
    std::string_view Name;
};

// A controller's name stands in every log line and topic of its own: these would break a line
// where no line ends, or hide in the name unseen.
constexpr std::array<RefusedCodePoint, 3> RefusedInNames{{
    {0x2028, "a line separator U+2028"},
    {0x2029, "a paragraph separator U+2029"},
    {0xFEFF, "a byte order mark U+FEFF"},
}};

// A number of the service's configuration: decimal digits and nothing else (none of its numbers
// is ever negative); nothing when text is no such number or too large for one.
std::optional<std::int32_t> ParseConfigNumber(std::string_view text)
{
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int32_t value = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc())
        return std::nullopt;
    return value;
}

// A setting's number within [least, most]; throws std::invalid_argument saying which, in unit
// ("seconds") when given.
std::int32_t WholeNumberIn(std::string_view text, std::int32_t least, std::int32_t most, std::string_view unit = {})
{
    const auto value = ParseConfigNumber(text);
    if (!value || *value < least || *value > most) {
        std::string expected = "expected a whole number";
        if (!unit.empty())
            expected.append(" of ").append(unit);
        expected.append(" from ").append(std::to_string(least)).append(" to ").append(std::to_string(most));
        throw std::invalid_argument(expected);
    }
    return *value;
}

// Why text cannot stand in a topic, or nothing when it can: MQTT takes UTF-8 only, and a
// broker may refuse control characters. refused: what else text may not hold.
std::optional<std::string> TopicTextProblem(std::string_view text, std::span<const RefusedCodePoint> refused = {})
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const auto codePoint = NextCodePoint(text, at);
        const std::string where = " (byte " + std::to_string(start + 1) + ")";
        if (!codePoint)
            return "is not UTF-8" + where;
        if (IsControl(*codePoint))
            return "holds a control character" + where;
        const auto found = std::ranges::find(refused, *codePoint, &RefusedCodePoint::CodePoint);
        if (found != refused.end())
            return "holds " + std::string(found->Name) + where;
    }
    return std::nullopt;
}

void CheckName(const std::string& where, const std::string& name, const std::string& prefix)
{
    if (name.empty())
        throw EServiceConfig(where, "a controller needs a name");
    if (const auto problem = TopicTextProblem(name, RefusedInNames))
        throw EServiceConfig(where, "controller name " + *problem);
    if (name.find_first_of("/+#") != std::string::npos)
        throw EServiceConfig(where, "controller name \"" + name + "\" may not hold '/', '+' or '#'");
    if (name.front() == '$')
        throw EServiceConfig(where, "controller name \"" + name + "\" may not start with '$'");
    const std::size_t longest = MaxTopicBytes - RoomAfterName - prefix.size() - 1;
    if (name.size() > longest)
        throw EServiceConfig(where, "controller name of " + std::to_string(name.size()) +
                                        " bytes; a topic holds it up to " + std::to_string(longest));
}

bool HoldsNul(std::string_view text)
{
    return text.find('\0') != std::string_view::npos;
}

void CheckAddress(const std::string& where, const std::string& address)
{
    if (AddressProblem(address))
        throw EServiceConfig(where,
                             "\"" + address + "\" is neither " + Listed(Transports, &TransportKind::Form, " nor "));
}

// "HOST:PORT", or "mqtt://HOST[:PORT]" and "mqtts://HOST[:PORT]" (TLS), whose ports default to
// the schemes' own.
void SetBrokerAddress(BrokerSettings& broker, const std::string& text)
{
    struct Scheme {
        std::string_view Prefix;
        bool Tls;
        std::string_view DefaultPort;
    };
    static constexpr std::array<Scheme, 2> Schemes{{{"mqtt://", false, "1883"}, {"mqtts://", true, "8883"}}};
    const auto scheme = std::ranges::find_if(Schemes, [&](const Scheme& s) {
        return SameNameIgnoringCase(std::string_view(text).substr(0, s.Prefix.size()), s.Prefix);
    });
    std::string hostPort = text;
    if (scheme != Schemes.end()) {
        hostPort.erase(0, scheme->Prefix.size());
        // A port is there when a ':' follows the host, the brackets of an IPv6 address passed over.
        const std::size_t hostEnd = hostPort.starts_with('[') ? std::min(hostPort.find(']'), hostPort.size()) : 0;
        if (hostPort.find(':', hostEnd) == std::string::npos && !hostPort.empty()) {
            hostPort += ':';
            hostPort += scheme->DefaultPort;
        }
    }
    const HostPort parsed = ParseHostPort(hostPort);
    broker.Host = parsed.Host;
    broker.Port = parsed.Port;
    broker.Tls = scheme != Schemes.end() && scheme->Tls;
}

void CheckTopicPrefix(const std::string& prefix)
{
    if (prefix.empty() || prefix.find_first_of("+#") != std::string::npos || prefix.front() == '/' ||
        prefix.back() == '/')
        throw std::invalid_argument("a prefix is one or more topic levels, without '+', '#' or an outer '/'");
    if (prefix.find("//") != std::string::npos)
        throw std::invalid_argument("a prefix may not hold an empty level");
    if (const auto problem = TopicTextProblem(prefix))
        throw std::invalid_argument("the prefix " + *problem);
    if (prefix.front() == '$')
        throw std::invalid_argument("a prefix may not start with '$': such topics are the broker's own");
    const std::size_t longest = MaxTopicBytes - RoomAfterName - 2;
    if (prefix.size() > longest)
        throw std::invalid_argument("a prefix may hold up to " + std::to_string(longest) + " bytes");
}

// A file the service reads (certificates, keys) must be there for it, and readable.
void CheckReadableFile(const std::string& file)
{
    if (file.empty())
        throw std::invalid_argument("a file name may not be empty");
    if (::access(file.c_str(), R_OK) != 0)
        throw std::invalid_argument(std::string("cannot read it: ") + std::strerror(errno));
}

// Why the configuration file could not be read, in the system's words.
std::string WhyUnreadable(const std::string& file)
{
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return std::strerror(errno);
    if (S_ISDIR(status.st_mode))
        return std::strerror(EISDIR);
    if (!S_ISREG(status.st_mode))
        return "not a regular file";
    return std::strerror(::access(file.c_str(), R_OK) != 0 ? errno : EIO);
}

// A user name or client id: UTF-8 text MQTT can carry.
void CheckLoginText(const std::string& text, const std::string& what)
{
    if (text.empty())
        throw std::invalid_argument("the " + what + " may not be empty");
    if (const auto problem = TopicTextProblem(text))
        throw std::invalid_argument("the " + what + " " + *problem);
    if (text.size() > MaxTopicBytes)
        throw std::invalid_argument("the " + what + " may hold up to " + std::to_string(MaxTopicBytes) + " bytes");
}

// The first line of a file only its owner may read: a password anyone could read is no secret.
std::string ReadPasswordFile(const std::string& file)
{
    RequireSecretFile(file);
    std::ifstream in(file);
    std::string password;
    if (!in)
        throw std::invalid_argument(std::string("cannot read it: ") + std::strerror(errno));
    std::getline(in, password);
    if (password.ends_with('\r'))
        password.pop_back();
    if (password.empty())
        throw std::invalid_argument("its first line holds no password");
    if (HoldsNul(password))
        throw std::invalid_argument("the password holds a NUL byte");
    return password;
}

std::chrono::seconds ParseKeepalive(const std::string& text)
{
    constexpr int Least = 5, Most = 65535;  // the client library's least; MQTT's most
    return std::chrono::seconds(WholeNumberIn(text, Least, Most, "seconds"));
}

// A broker setting, as [Broker] KEY=VALUE and as OPTION VALUE on the command line. Set throws
// std::invalid_argument saying what is wrong with a value.
struct BrokerKey {
    std::string_view Key;
    std::string_view Option;
    std::string_view ValueName;
    std::string_view Help;
    void (*Set)(ServiceConfig&, const std::string&);
};

constexpr std::array<BrokerKey, 9> BrokerKeys{{
    {"Address", "--broker", "HOST:PORT",
     "the MQTT broker (default 127.0.0.1:1883); mqtt://HOST[:PORT] is\n"
     "the same, mqtts://HOST[:PORT] is over TLS (ports 1883 and 8883)",
     [](ServiceConfig& c, const std::string& v) { SetBrokerAddress(c.Broker, v); }},
    {"TopicPrefix", "--topic-prefix", "PREFIX",
     "topics are PREFIX/NAME/status, /link, /error, /state, /category,\n/json (default cnc-timer)",
     [](ServiceConfig& c, const std::string& v) {
         CheckTopicPrefix(v);
         c.TopicPrefix = v;
     }},
    {"CaFile", "--broker-ca", "FILE",
     "the authorities the broker's certificate is checked against\n(default: the system's)",
     [](ServiceConfig& c, const std::string& v) {
         CheckReadableFile(v);
         c.Broker.CaFile = v;
     }},
    {"CertFile", "--broker-cert", "FILE", "the client certificate, for a broker that asks for one",
     [](ServiceConfig& c, const std::string& v) {
         CheckReadableFile(v);
         c.Broker.CertFile = v;
     }},
    {"KeyFile", "--broker-key", "FILE", "the client certificate's private key",
     [](ServiceConfig& c, const std::string& v) {
         CheckReadableFile(v);
         c.Broker.KeyFile = v;
     }},
    {"User", "--broker-user", "NAME", "the user name of the broker's login",
     [](ServiceConfig& c, const std::string& v) {
         CheckLoginText(v, "user name");
         c.Broker.User = v;
     }},
    {"PasswordFile", "--broker-password-file", "FILE",
     "the login's password: the first line of FILE, which only the\nservice's user may read",
     [](ServiceConfig& c, const std::string& v) { c.Broker.Password = ReadPasswordFile(v); }},
    {"ClientId", "--client-id", "ID", "the MQTT client id (default cnc-timer-link-<host name>)",
     [](ServiceConfig& c, const std::string& v) {
         CheckLoginText(v, "client id");
         c.Broker.ClientId = v;
     }},
    {"Keepalive", "--keepalive", "SECONDS",
     "how often a quiet connection is checked, and how long the broker\nhas to answer (default 30)",
     [](ServiceConfig& c, const std::string& v) { c.Broker.Keepalive = ParseKeepalive(v); }},
}};

// A broker setting given on the command line, to be applied over the file's.
struct BrokerValue {
    const BrokerKey* Key;
    std::string Value;
};

void CheckNumericAddress(const std::string& address)
{
    in6_addr unused{};
    if (::inet_pton(AF_INET, address.c_str(), &unused) != 1 && ::inet_pton(AF_INET6, address.c_str(), &unused) != 1)
        throw std::invalid_argument("expected a numeric IPv4 or IPv6 address");
}

// What the command line says, and then [Service] of the file where the command line is silent,
// before the rest of the file is read and the whole is checked.
struct ServiceArguments {
    ServiceAction Action = ServiceAction::Run;
    std::optional<std::string> ConfigFile;
    std::vector<std::string> Controllers;  // NAME=ADDRESS, in the given order
    std::string ProfileFile;               // for every controller without one of its own
    std::vector<std::string> MTConnectPorts;  // NAME=PORT[,DEVICE[,UUID]], in the given order
    std::vector<BrokerValue> BrokerValues;    // checked, applied over the file's [Broker]
    std::set<std::string_view> ServiceKeysGiven;  // by the command line, which wins over [Service]
    std::optional<std::chrono::milliseconds> PublishInterval;  // every controller's, unless its section says
    ServiceConfig Config;                  // history, MTConnect address; no controllers yet
};

void CheckFileName(const std::string& file)
{
    if (file.empty())
        throw std::invalid_argument("a file name may not be empty");
}

constexpr std::int32_t MaxMTConnectClients = 64;

bool TrueOrFalse(const std::string& value)
{
    if (value != "true" && value != "false")
        throw std::invalid_argument("expected true or false");
    return value == "true";
}

// An http:// or https:// URL with a host, and nothing in it a URL cannot hold as it is.
void CheckWebhook(const std::string& url)
{
    const bool http = url.starts_with("http://");
    if (!http && !url.starts_with("https://"))
        throw std::invalid_argument("expected an http:// or https:// URL");
    const std::string_view rest = std::string_view(url).substr(http ? 7 : 8);
    if (rest.empty() || rest.front() == '/' || rest.front() == ':')
        throw std::invalid_argument("the URL names no host");
    if (std::ranges::any_of(url, [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; }))
        throw std::invalid_argument("a space or control character in the URL");
}

// A setting of the service as a whole, as [Service] KEY=VALUE and as OPTION VALUE on the command
// line, which wins over the file. Set throws std::invalid_argument saying what is wrong with a
// value. A relative FILE in the configuration file is taken from the file's folder. A setting
// more is a row more.
struct ServiceKey {
    std::string_view Key;
    std::string_view Option;
    std::string_view ValueName;
    std::string_view Help;
    bool NamesAFile;
    void (*Set)(ServiceArguments&, const std::string&);
};

constexpr ServiceKey ServiceKeys[]{
    {"Profile", "--profile", "FILE",
     "the machine profile of every controller that [Profiles] in the\n"
     "configuration leaves out (default: the generic profile)",
     true,
     [](ServiceArguments& a, const std::string& file) {
         CheckFileName(file);
         a.ProfileFile = file;
     }},
    {"History", "--history", "FILE",
     "the state history database (default\n"
     "$STATE_DIRECTORY/history.db under systemd, else\n"
     "$XDG_DATA_HOME/cnc-timer/history.db or\n"
     "~/.local/share/cnc-timer/history.db)",
     true,
     [](ServiceArguments& a, const std::string& file) {
         CheckFileName(file);
         a.Config.HistoryFile = file;
     }},
    {"HomeAssistantPrefix", "--homeassistant-prefix", "PREFIX",
     "announce each controller to Home Assistant's MQTT discovery\n"
     "under PREFIX (its default is homeassistant)",
     false,
     [](ServiceArguments& a, const std::string& prefix) {
         CheckTopicPrefix(prefix);
         a.Config.HomeAssistantPrefix = prefix;
     }},
    {"MTConnectBind", "--mtconnect-bind", "ADDRESS",
     "the numeric address the MTConnect adapters listen on\n(default 127.0.0.1: the protocol has no login)",
     false,
     [](ServiceArguments& a, const std::string& address) {
         CheckNumericAddress(address);
         a.Config.MTConnectBind = address;
     }},
    {"MTConnectClients", "--mtconnect-clients", "N",
     "the clients each MTConnect port takes at once (1 to 64,\ndefault 4)",
     false,
     [](ServiceArguments& a, const std::string& clients) {
         a.Config.MTConnectClients = static_cast<std::size_t>(WholeNumberIn(clients, 1, MaxMTConnectClients));
     }},
    {"PublishInterval", "--publish-interval", "MS",
     "publish a status word alone at most once in MS milliseconds\n"
     "(0 to 60000, default 1000; a controller's section may say otherwise)",
     false,
     [](ServiceArguments& a, const std::string& ms) {
         a.PublishInterval = std::chrono::milliseconds(
             WholeNumberIn(ms, PublishIntervalKey.Min, PublishIntervalKey.Max, "milliseconds"));
     }},
    {"AcceptCommands", "--accept-commands", "true|false",
     "take stop reasons and scrap from <prefix>/NAME/reason/set and\n"
     "<prefix>/NAME/scrap/add (default false)",
     false, [](ServiceArguments& a, const std::string& value) { a.Config.AcceptCommands = TrueOrFalse(value); }},
};

// The board's address: a numeric one, as the board listens only where it is told.
void SetBoardAddress(BoardSettings& board, const std::string& text)
{
    HostPort listen = ParseHostPort(text, 0);
    CheckNumericAddress(listen.Host);
    board.Address = listen.Host;
    board.Port = listen.Port;
}

// [Board], as [Service] is read: the command line's options win over the file.
constexpr ServiceKey BoardKeys[]{
    {"Listen", "--board", "ADDRESS:PORT",
     "serve the plant board on ADDRESS:PORT (numeric, e.g.\n127.0.0.1:8080; off unless given)",
     false, [](ServiceArguments& a, const std::string& v) { SetBoardAddress(a.Config.Board, v); }},
    {"CertFile", "--board-cert", "FILE", "the board's TLS certificate (PEM), for HTTPS",
     true, [](ServiceArguments& a, const std::string& v) {
         CheckReadableFile(v);
         a.Config.Board.CertFile = v;
     }},
    {"KeyFile", "--board-key", "FILE", "the certificate's private key (PEM), only the service's\nuser may read it",
     true, [](ServiceArguments& a, const std::string& v) {
         CheckReadableFile(v);
         RequireSecretFile(v);
         a.Config.Board.KeyFile = v;
     }},
    {"Users", "--board-users", "FILE",
     "the board's logins, name:role:hash lines (made by\n--add-board-user); only the service's user may read it",
     true, [](ServiceArguments& a, const std::string& v) {
         CheckFileName(v);
         a.Config.Board.UsersFile = v;
     }},
    {"Public", "--board-public", "true|false",
     "whether anyone may see the board without a login (default\ntrue on a loopback address, else false)",
     false, [](ServiceArguments& a, const std::string& v) { a.Config.Board.Public = TrueOrFalse(v); }},
    {"Plant", "--board-plant", "true|false",
     "also show the machines of the plant's other services, as\ntheir retained JSON on the broker (default false)",
     false, [](ServiceArguments& a, const std::string& v) { a.Config.Board.Plant = TrueOrFalse(v); }},
    {"Files", "--board-files", "DIR", "the board's pages (default " BOARD_FILES_FOLDER ")",
     true, [](ServiceArguments& a, const std::string& v) {
         CheckFileName(v);
         a.Config.Board.Files = v;
     }},
    {"Languages", "--board-languages", "DIR",
     "the language files the board's texts come from (default\n" BOARD_LANGUAGES_FOLDER ")",
     true, [](ServiceArguments& a, const std::string& v) {
         CheckFileName(v);
         a.Config.Board.Languages = v;
     }},
};

// [Alerts]: where the alerts go besides the broker.
constexpr ServiceKey AlertsKeys[]{
    {"Webhook", "--webhook", "URL",
     "POST each alert's JSON to URL (http:// or https://, whose\n"
     "certificate is checked; as [Alerts] Webhook in the configuration)",
     false,
     [](ServiceArguments& a, const std::string& url) {
         CheckWebhook(url);
         a.Config.AlertWebhook = url;
     }},
};

// The sections of service-wide settings, each with its keys.
struct ServiceSectionKeys {
    std::string_view Section;
    std::span<const ServiceKey> Keys;
};
constexpr std::array<ServiceSectionKeys, 3> ServiceSections{
    {{ServiceSection, ServiceKeys}, {AlertsSection, AlertsKeys}, {BoardSection, BoardKeys}}};

// A file a configuration file names, relative ones taken from its folder.
std::string FromFolder(const std::string& folder, const std::string& file)
{
    return file.starts_with('/') ? file : folder + "/" + file;
}

std::string Where(const std::string& path, const IniKeyLine& line)
{
    return path + ":" + std::to_string(line.Line);
}

// Each line of one section (any case) with its row of keys. A key of no row or given twice is
// refused naming the line, and so is a value use refuses (std::invalid_argument).
template <typename Key>
void ReadKeySection(const std::string& path, const std::vector<IniKeyLine>& lines, std::string_view section,
                    std::span<const Key> keys, const std::function<void(const Key&, const IniKeyLine&)>& use)
{
    const std::string in = " in [" + std::string(section) + "]";
    std::set<std::string_view> given;
    for (const IniKeyLine& line : lines) {
        if (!SameNameIgnoringCase(line.Section, section))
            continue;
        const auto key = std::ranges::find_if(keys, [&](const Key& k) { return SameNameIgnoringCase(k.Key, line.Key); });
        if (key == keys.end())
            throw EServiceConfig(Where(path, line),
                                 "unknown setting " + line.Key + in + " (" + Listed(keys, &Key::Key) + ")");
        if (!given.insert(key->Key).second)
            throw EServiceConfig(Where(path, line), line.Key + " is set twice" + in);
        try {
            use(*key, line);
        } catch (const std::invalid_argument& refused) {
            throw EServiceConfig(Where(path, line),
                                 "bad value '" + line.Value + "' for " + line.Key + ": " + refused.what());
        }
    }
}

// [Service], [Alerts] and [Board]: the settings the command line leaves out. One it gives is checked all
// the same.
void ReadServiceSections(const std::string& path, const std::vector<IniKeyLine>& lines, ServiceArguments& read)
{
    for (const ServiceSectionKeys& section : ServiceSections)
        ReadKeySection<ServiceKey>(path, lines, section.Section, section.Keys,
                                   [&](const ServiceKey& key, const IniKeyLine& line) {
                                       const bool aFile = key.NamesAFile && !line.Value.empty();
                                       ServiceArguments overridden;
                                       key.Set(read.ServiceKeysGiven.contains(key.Key) ? overridden : read,
                                               aFile ? FromFolder(FolderOf(path), line.Value) : line.Value);
                                   });
}

std::string DefaultClientId()
{
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::string id = "cnc-timer-link-";
    id += host;
    return id;
}

// "7878, Lathe, uuid" as its parts, each trimmed: a port, then at most a device and a uuid.
std::vector<std::string> MTConnectEntryParts(const std::string& where, const std::string& entry)
{
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const std::size_t comma = entry.find(',', start);
        std::string part = entry.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        part.erase(0, part.find_first_not_of(" \t"));
        part.erase(part.find_last_not_of(" \t") + 1);
        parts.push_back(std::move(part));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (parts.size() > 3)
        throw EServiceConfig(where, "expected PORT[,DEVICE[,UUID]] for an MTConnect adapter");
    return parts;
}

// A device name or uuid stands in the adapter's lines ("* device: NAME", "NAME:avail"): no
// spaces, separators or quotes; a device name no ':' either, which ends it in a key.
std::string CheckedMTConnectName(const std::string& where, const std::string& what, const std::string& text,
                                 const std::string& refusedToo)
{
    if (text.empty())
        throw EServiceConfig(where, "an empty MTConnect " + what);
    if (const auto problem = TopicTextProblem(text))
        throw EServiceConfig(where, "MTConnect " + what + " " + *problem);
    const std::string refused = " \t|\",\\" + refusedToo;
    if (text.find_first_of(refused) != std::string::npos)
        throw EServiceConfig(where, "MTConnect " + what + " \"" + text + "\" may not hold spaces or any of |\",\\" + refusedToo);
    return text;
}

// What the board's settings mean only together; fills in the installed folders.
void CheckBoard(BoardSettings& board)
{
    if (board.CertFile.empty() != board.KeyFile.empty())
        throw EServiceConfig("[Board]", "HTTPS needs both the certificate and its key (CertFile and KeyFile)");
    if (board.Files.empty())
        board.Files = BOARD_FILES_FOLDER;
    if (board.Languages.empty())
        board.Languages = BOARD_LANGUAGES_FOLDER;
}

class ConfigBuilder {
public:
    // From what the command line gave of the rest (history, MTConnect address); the broker
    // settings and the controllers are added.
    explicit ConfigBuilder(ServiceConfig config) : config_(std::move(config)) {}

    void AddController(const std::string& where, const std::string& name, const std::string& address)
    {
        CheckName(where, name, config_.TopicPrefix);
        CheckAddress(where, address);
        if (Find(name))
            throw EServiceConfig(where, "controller \"" + name + "\" is named twice");
        ControllerSettings controller = everyController_;
        controller.Name = name;
        controller.Address = address;
        config_.Controllers.push_back(std::move(controller));
    }

    // Every line of the file, each checked for what no section may hold.
    static std::vector<IniKeyLine> ReadLines(const std::string& path)
    {
        auto lines = TIniFile(path).ReadLines();
        if (!lines)
            throw EServiceConfig(path, "cannot read the file: " + WhyUnreadable(path));
        if (!lines->Unusable.empty()) {
            const IniUnusableLine& first = lines->Unusable.front();
            throw EServiceConfig(path + ":" + std::to_string(first.Line),
                                 first.Fault == IniLineFault::NotAKeyLine
                                     ? "'" + first.Text + "' is neither a [Section] nor a KEY=VALUE line"
                                     : "cannot use " + first.Why);
        }
        for (const IniKeyLine& line : lines->Keys)
            if (HoldsNul(line.Section) || HoldsNul(line.Key) || HoldsNul(line.Value))
                throw EServiceConfig(Where(path, line), "a NUL byte in the line");
        return std::move(lines->Keys);
    }

    void ReadBrokerSection(const std::string& path, const std::vector<IniKeyLine>& keyLines)
    {
        ReadKeySection<BrokerKey>(path, keyLines, BrokerSection, BrokerKeys,
                                  [&](const BrokerKey& key, const IniKeyLine& line) {
                                      key.Set(config_, line.Value);
                                      brokerWhere_[key.Key] = {Where(path, line), std::string(key.Key)};
                                  });
    }

    // Values the command line read and checked already.
    void SetBrokerValues(const std::vector<BrokerValue>& values)
    {
        for (const BrokerValue& value : values) {
            value.Key->Set(config_, value.Value);
            brokerWhere_[value.Key->Key] = {"command line", std::string(value.Key->Option)};
        }
    }

    // What the settings mean only together.
    void CheckBroker()
    {
        const BrokerSettings& broker = config_.Broker;
        for (const std::string_view tlsKey : {"CaFile", "CertFile", "KeyFile"})
            if (!broker.Tls && brokerWhere_.contains(tlsKey))
                RefuseBrokerKey(tlsKey, "needs an mqtts:// broker address");
        if (broker.CertFile.empty() != broker.KeyFile.empty())
            RefuseBrokerKey(broker.CertFile.empty() ? "KeyFile" : "CertFile",
                            "needs the other of the certificate and its key (CertFile and KeyFile)");
        if (!broker.Password.empty() && broker.User.empty())
            RefuseBrokerKey("PasswordFile", "needs a user name (User) to go with it");
        if (config_.Broker.ClientId.empty())
            config_.Broker.ClientId = DefaultClientId();
    }

    // [Service] PublishInterval or --publish-interval, read and checked already.
    void SetPublishInterval(std::chrono::milliseconds interval) { everyController_.PublishInterval = interval; }

    void ReadControllers(const std::string& path, const std::vector<IniKeyLine>& keyLines)
    {
        for (const IniKeyLine& line : keyLines)
            if (SameNameIgnoringCase(line.Section, ControllersSection))
                AddController(Where(path, line), line.Key, line.Value);
        std::vector<std::pair<std::string, std::string>> seen; // (controller, key) already set
        for (const IniKeyLine& line : keyLines) {
            if (SameNameIgnoringCase(line.Section, ControllersSection) ||
                SameNameIgnoringCase(line.Section, BrokerSection) || SameNameIgnoringCase(line.Section, ServiceSection) ||
                SameNameIgnoringCase(line.Section, AlertsSection) || SameNameIgnoringCase(line.Section, BoardSection))
                continue;
            if (SameNameIgnoringCase(line.Section, ProfilesSection)) {
                SetProfile(Where(path, line), FolderOf(path), line);
                continue;
            }
            if (SameNameIgnoringCase(line.Section, MTConnectSection)) {
                SetMTConnectPort(Where(path, line), line.Key, line.Value);
                continue;
            }
            ControllerSettings* controller = Find(line.Section);
            if (!controller)
                throw EServiceConfig(Where(path, line), "section [" + line.Section + "] names no controller");
            const bool repeated = std::ranges::any_of(seen, [&](const auto& entry) {
                return SameNameIgnoringCase(entry.first, line.Section) &&
                       SameNameIgnoringCase(entry.second, line.Key);
            });
            if (repeated)
                throw EServiceConfig(Where(path, line), line.Key + " is set twice for " + controller->Name);
            seen.emplace_back(line.Section, line.Key);
            SetControllerKey(Where(path, line), *controller, line);
        }
    }

    // Controllers without a profile of their own get the one for every controller.
    void SetProfileForTheRest(const std::string& file)
    {
        for (ControllerSettings& controller : config_.Controllers)
            if (controller.ProfileFile.empty())
                controller.ProfileFile = file;
    }

    // "PORT[,DEVICE[,UUID]]"; ports shared are checked once all are read (CheckMTConnectPorts).
    void SetMTConnectPort(const std::string& where, const std::string& name, const std::string& entry)
    {
        ControllerSettings* controller = Find(name);
        if (!controller)
            throw EServiceConfig(where, "[MTConnect] " + name + " names no controller");
        if (controller->MTConnectPort != 0)
            throw EServiceConfig(where, "the MTConnect port of " + controller->Name + " is set twice");
        const std::vector<std::string> parts = MTConnectEntryParts(where, entry);
        const auto port = ParseConfigNumber(parts[0]);
        if (!port || *port < 1 || *port > 65535)
            throw EServiceConfig(where, "MTConnect port \"" + parts[0] + "\" must be a whole number from 1 to 65535");
        controller->MTConnectPort = static_cast<std::uint16_t>(*port);
        controller->MTConnectDevice = parts.size() > 1 ? CheckedMTConnectName(where, "device name", parts[1], ":") : "";
        controller->MTConnectUuid = parts.size() > 2 ? CheckedMTConnectName(where, "uuid", parts[2], "") : "";
        mtconnectWhere_[controller->Name] = where;
    }

    // Controllers sharing a port each name their device, as their keys carry it, and tell no
    // uuid, as "* uuid" names the one device of a port.
    void CheckMTConnectPorts() const
    {
        const auto& controllers = config_.Controllers;
        for (auto controller = controllers.begin(); controller != controllers.end(); ++controller) {
            const auto sharing = [&](const ControllerSettings& other) {
                return &other != &*controller && other.MTConnectPort == controller->MTConnectPort;
            };
            const auto other = std::ranges::find_if(controllers, sharing);
            if (controller->MTConnectPort == 0 || other == controllers.end())
                continue;
            const std::string& where = mtconnectWhere_.at(controller->Name);
            const std::string shared = "MTConnect port " + std::to_string(controller->MTConnectPort) + " is shared with " + other->Name;
            if (controller->MTConnectDevice.empty())
                throw EServiceConfig(where, shared + ": each controller on it needs its device name (NAME=PORT,DEVICE)");
            if (!controller->MTConnectUuid.empty())
                throw EServiceConfig(where, shared + ": a uuid is told only on a port of one controller");
            const auto sameDevice = std::find_if(controllers.begin(), controller, [&](const ControllerSettings& c) {
                return sharing(c) && c.MTConnectDevice == controller->MTConnectDevice;
            });
            if (sameDevice != controller)
                throw EServiceConfig(where, "MTConnect device " + controller->MTConnectDevice + " on port " +
                                                std::to_string(controller->MTConnectPort) + " is already " +
                                                sameDevice->Name + "'s");
        }
    }


    ServiceConfig& Config() { return config_; }

private:
    // Where a broker setting was given, and under which name.
    struct Given {
        std::string Where;
        std::string Name;
    };

    [[noreturn]] void RefuseBrokerKey(std::string_view key, const std::string& why) const
    {
        const Given& given = brokerWhere_.at(key);
        throw EServiceConfig(given.Where, given.Name + " " + why);
    }

    ControllerSettings* Find(const std::string& name)
    {
        const auto found = std::ranges::find_if(
            config_.Controllers, [&](const auto& c) { return SameNameIgnoringCase(c.Name, name); });
        return found == config_.Controllers.end() ? nullptr : &*found;
    }

    void SetProfile(const std::string& where, const std::string& folder, const IniKeyLine& line)
    {
        ControllerSettings* controller = Find(line.Key);
        if (!controller)
            throw EServiceConfig(where, "[Profiles] " + line.Key + " names no controller");
        if (!controller->ProfileFile.empty())
            throw EServiceConfig(where, "the profile of " + controller->Name + " is set twice");
        if (line.Value.empty())
            throw EServiceConfig(where, "the profile of " + controller->Name + " names no file");
        controller->ProfileFile = FromFolder(folder, line.Value);
    }

    static void SetControllerKey(const std::string& where, ControllerSettings& controller, const IniKeyLine& line)
    {
        const auto key = std::ranges::find_if(
            ControllerKeys(), [&](const ControllerKey& k) { return SameNameIgnoringCase(k.Name, line.Key); });
        if (key == ControllerKeys().end())
            throw EServiceConfig(where, "unknown setting " + line.Key + " (" +
                                            Listed(ControllerKeys(), &ControllerKey::Name) + ")");
        SetNumber(where, *key, controller, line);
    }

    static void SetNumber(const std::string& where, const ControllerKey& key, ControllerSettings& controller,
                          const IniKeyLine& line)
    {
        const auto value = ParseConfigNumber(line.Value);
        if (!value || *value < key.Min || *value > key.Max)
            throw EServiceConfig(where, line.Key + " must be a whole number from " + std::to_string(key.Min) +
                                            " to " + std::to_string(key.Max));
        key.Set(controller, *value);
    }

    ServiceConfig config_;
    ControllerSettings everyController_;  // what [Service] and the command line give every controller
    std::map<std::string_view, Given> brokerWhere_;  // by key, the broker settings given
    std::map<std::string, std::string> mtconnectWhere_;  // by controller, where its adapter was given
};

// The options in the order --help lists them.
OptionTable ServiceOptions(ServiceArguments& arguments)
{
    OptionTable options{
        {.Names = "--config", .ValueName = "FILE",
         .Help = "controllers from FILE: [Controllers] NAME=ADDRESS lines, and a\n"
                 "section per controller with Baud, Parity, DataBits, StopBits,\n"
                 "PollInterval; [Service] and [Broker] take the options below\n"
                 "(cnc-timer-link(1) names their keys)",
         .Set = [&arguments](const std::string& file) { arguments.ConfigFile = file; }},
        {.Names = "--controller", .ValueName = "NAME=ADDRESS",
         .Help = "one more controller; ADDRESS is a device path or\nrfc2217://host:port (repeatable)",
         .Set = [&arguments](const std::string& controller) { arguments.Controllers.push_back(controller); }},
    };
    for (const ServiceSectionKeys& section : ServiceSections)
        for (const ServiceKey& key : section.Keys)
            options.push_back({.Names = key.Option, .ValueName = key.ValueName, .Help = key.Help,
                               .Set = [&arguments, &key](const std::string& value) {
                                   key.Set(arguments, value);
                                   arguments.ServiceKeysGiven.insert(key.Key);
                               }});
    for (const BrokerKey& key : BrokerKeys)
        options.push_back({.Names = key.Option, .ValueName = key.ValueName, .Help = key.Help,
                           .Set = [&arguments, &key](const std::string& value) {
                               ServiceConfig checked;
                               key.Set(checked, value);
                               arguments.BrokerValues.push_back({&key, value});
                           }});
    options.insert(options.end(), {
        {.Names = "--mtconnect", .ValueName = "NAME=PORT[,DEVICE]",
         .Help = "an MTConnect adapter (SHDR) for controller NAME on PORT, its\n"
                 "agent's device named DEVICE (needed on a port several share);\n"
                 "NAME=PORT,DEVICE,UUID tells the device's uuid too (repeatable;\n"
                 "as [MTConnect] NAME=PORT in the configuration)",
         .Set = [&arguments](const std::string& entry) { arguments.MTConnectPorts.push_back(entry); }},
        {.Names = "--help, -h", .Help = "print this help and exit",
         .Set = [&arguments](const std::string&) { arguments.Action = ServiceAction::ShowHelp; }, .EndsReading = true},
        {.Names = "--version", .Help = "print the version and exit",
         .Set = [&arguments](const std::string&) { arguments.Action = ServiceAction::ShowVersion; }, .EndsReading = true},
    });
    return options;
}

// "NAME=VALUE" of an option; form names what was expected.
std::pair<std::string, std::string> SplitAtEquals(const std::string& where, const std::string& text,
                                                  const std::string& form)
{
    const auto equals = text.find('=');
    if (equals == std::string::npos)
        throw EServiceConfig(where, "expected " + form);
    return {text.substr(0, equals), text.substr(equals + 1)};
}

ServiceArguments ReadServiceArguments(const std::vector<std::string>& arguments)
{
    for (std::size_t i = 0; i < arguments.size(); ++i)
        if (HoldsNul(arguments[i]))
            throw EServiceConfig("command line", "a NUL byte in argument " + std::to_string(i + 1));
    ServiceArguments read;
    try {
        ReadOptions(ServiceOptions(read), arguments);
    } catch (const EOption& refused) {
        throw EServiceConfig(refused);
    }
    return read;
}

} // namespace

std::string ServiceUsage()
{
    ServiceArguments unused;
    return "usage: cnc-timer-link [--config FILE] [--controller NAME=ADDRESS]... [--profile FILE]\n"
           "                      [--history FILE] [--broker HOST:PORT] [--topic-prefix PREFIX]\n"
           "                      [--broker-ca FILE] [--broker-cert FILE --broker-key FILE]\n"
           "                      [--broker-user NAME [--broker-password-file FILE]]\n"
           "                      [--client-id ID] [--keepalive SECONDS]\n"
           "                      [--homeassistant-prefix PREFIX]\n"
           "                      [--mtconnect NAME=PORT[,DEVICE[,UUID]]]... [--mtconnect-bind ADDRESS]\n"
           "                      [--mtconnect-clients N] [--publish-interval MS]\n"
           "                      [--accept-commands true|false] [--webhook URL]\n"
           "                      [--board ADDRESS:PORT [--board-... VALUE]...]\n"
           "       cnc-timer-link --add-board-user NAME operator|viewer [--config FILE | --board-users FILE]\n"
           "                      [--help] [--version]\n" +
           OptionHelp(ServiceOptions(unused));
}

std::string DefaultHistoryFile()
{
    // Set by systemd for a unit with StateDirectory=; the first folder of several.
    const std::string_view unitState = std::getenv("STATE_DIRECTORY") ? std::getenv("STATE_DIRECTORY") : "";
    const std::string folder = unitState.empty() ? UserDataFolder() : std::string(unitState.substr(0, unitState.find(':')));
    return folder + "/history.db";
}

std::string ControllerCount(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " controller" : " controllers");
}

EServiceConfig::EServiceConfig(const std::string& where, const std::string& what)
    : std::runtime_error(where + ": " + what)
{
}

EServiceConfig::EServiceConfig(const EOption& refused) : std::runtime_error(refused.what())
{
}

namespace {

// "--add-board-user NAME ROLE" taken out of the arguments, or nothing.
std::optional<std::pair<std::string, std::string>> TakeBoardUser(std::vector<std::string>& arguments)
{
    const auto found = std::ranges::find(arguments, std::string("--add-board-user"));
    if (found == arguments.end())
        return std::nullopt;
    if (arguments.end() - found < 3)
        throw EServiceConfig("--add-board-user", "expected NAME ROLE");
    std::pair<std::string, std::string> user{found[1], found[2]};
    arguments.erase(found, found + 3);
    return user;
}

} // namespace

ServiceCommand ParseServiceCommand(const std::vector<std::string>& given, const std::string& defaultConfig)
{
    std::vector<std::string> arguments = given;
    const auto boardUser = TakeBoardUser(arguments);
    ServiceArguments read = ReadServiceArguments(arguments);
    if (read.Action != ServiceAction::Run)
        return {read.Action, {}, {}, {}};
    if (!read.ConfigFile && read.Controllers.empty() && FileExists(defaultConfig))
        read.ConfigFile = defaultConfig;
    const std::vector<IniKeyLine> lines = read.ConfigFile ? ConfigBuilder::ReadLines(*read.ConfigFile) : std::vector<IniKeyLine>{};
    const std::string file = read.ConfigFile.value_or("");
    ReadServiceSections(file, lines, read);
    CheckBoard(read.Config.Board);
    if (boardUser) {
        if (read.Config.Board.UsersFile.empty())
            throw EServiceConfig("--add-board-user", "no users file: give [Board] Users in --config FILE or --board-users FILE");
        return {ServiceAction::AddBoardUser, std::move(read.Config), boardUser->first, boardUser->second};
    }
    ConfigBuilder builder(std::move(read.Config));
    builder.ReadBrokerSection(file, lines);
    builder.SetBrokerValues(read.BrokerValues);
    builder.CheckBroker();
    if (read.PublishInterval)
        builder.SetPublishInterval(*read.PublishInterval);
    builder.ReadControllers(file, lines);
    for (const std::string& controller : read.Controllers) {
        const std::string where = "--controller " + controller;
        const auto [name, address] = SplitAtEquals(where, controller, "NAME=ADDRESS");
        builder.AddController(where, name, address);
    }
    if (builder.Config().Controllers.empty())
        throw EServiceConfig(read.ConfigFile.value_or("command line"),
                             "no controllers: give --config FILE or --controller NAME=ADDRESS");
    for (const std::string& entry : read.MTConnectPorts) {
        const std::string where = "--mtconnect " + entry;
        const auto [name, port] = SplitAtEquals(where, entry, "NAME=PORT");
        builder.SetMTConnectPort(where, name, port);
    }
    builder.CheckMTConnectPorts();
    builder.SetProfileForTheRest(read.ProfileFile);
    if (builder.Config().HistoryFile.empty())
        builder.Config().HistoryFile = DefaultHistoryFile();
    return {ServiceAction::Run, std::move(builder.Config()), {}, {}};
}
