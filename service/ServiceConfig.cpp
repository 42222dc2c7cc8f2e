#include "ServiceConfig.h"

#include "FileSystem.h"
#include "HostPort.h"
#include "IniFile.h"
#include "OptionTable.h"
#include "PortMapFile.h"
#include "SettingsLocation.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <optional>
#include <string_view>

namespace {

constexpr std::string_view ControllersSection = "Controllers";
constexpr std::string_view ProfilesSection = "Profiles";
constexpr std::string_view MTConnectSection = "MTConnect";

// The settings a controller's own section may hold, with their allowed ranges.
struct LineKey {
    std::string_view Name;
    std::int32_t Min;
    std::int32_t Max;
    void (*Set)(ControllerSettings&, std::int32_t);
};

constexpr std::array<LineKey, 5> LineKeys{{
    {"Baud", 0, 6, [](ControllerSettings& c, std::int32_t v) { c.Line.Baud = v; }},
    {"Parity", 0, 4, [](ControllerSettings& c, std::int32_t v) { c.Line.Parity = v; }},
    {"DataBits", 0, 1, [](ControllerSettings& c, std::int32_t v) { c.Line.DataBits = v; }},
    {"StopBits", 0, 1, [](ControllerSettings& c, std::int32_t v) { c.Line.StopBits = v; }},
    {"PollInterval", 10, 60000, [](ControllerSettings& c, std::int32_t v) { c.PollInterval = std::chrono::milliseconds(v); }},
}};

// MQTT's limit on a whole topic, and the room kept after a controller's name for the levels the
// service puts there ("/category" being the longest today), so that every topic it makes fits.
constexpr std::size_t MaxTopicBytes = 65535;
constexpr std::size_t RoomAfterName = 64;

bool IsControl(char32_t codePoint)
{
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

// The code point starting at text[at], moving at past it; nothing when the bytes there are not
// well-formed UTF-8 (overlong forms and surrogates included).
std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& at)
{
    struct Form {
        unsigned char Lead, Mask;
        std::size_t Length;
        char32_t Least;
    };
    static constexpr std::array<Form, 4> Forms{{{0x00, 0x80, 1, 0}, {0xC0, 0xE0, 2, 0x80},
                                                {0xE0, 0xF0, 3, 0x800}, {0xF0, 0xF8, 4, 0x10000}}};
    const auto lead = static_cast<unsigned char>(text[at]);
    const auto form = std::ranges::find_if(Forms, [&](const Form& f) { return (lead & f.Mask) == f.Lead; });
    if (form == Forms.end() || text.size() - at < form->Length)
        return std::nullopt;
    char32_t codePoint = lead & static_cast<unsigned char>(~form->Mask);
    for (std::size_t i = 1; i < form->Length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (codePoint < form->Least || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return std::nullopt;
    at += form->Length;
    return codePoint;
}

// Why text cannot stand in a topic, or nothing when it can: MQTT takes UTF-8 only, and a
// broker may refuse control characters.
std::optional<std::string> TopicTextProblem(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const auto codePoint = NextCodePoint(text, at);
        if (!codePoint)
            return "is not UTF-8 (byte " + std::to_string(start + 1) + ")";
        if (IsControl(*codePoint))
            return "holds a control character (byte " + std::to_string(start + 1) + ")";
    }
    return std::nullopt;
}

void CheckName(const std::string& where, const std::string& name, const std::string& prefix)
{
    if (name.empty())
        throw EServiceConfig(where, "a controller needs a name");
    if (const auto problem = TopicTextProblem(name))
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
        throw EServiceConfig(where, "\"" + address + "\" is neither a device path nor rfc2217://host:port");
}

class ConfigBuilder {
public:
    // From the broker and topic prefix the command line gave; the controllers are added.
    explicit ConfigBuilder(ServiceConfig config) : config_(std::move(config)) {}

    void AddController(const std::string& where, const std::string& name, const std::string& address)
    {
        CheckName(where, name, config_.TopicPrefix);
        CheckAddress(where, address);
        if (Find(name))
            throw EServiceConfig(where, "controller \"" + name + "\" is named twice");
        ControllerSettings controller;
        controller.Name = name;
        controller.Address = address;
        config_.Controllers.push_back(std::move(controller));
    }

    void ReadFile(const std::string& path)
    {
        const auto lines = TIniFile(path).ReadLines();
        if (!lines)
            throw EServiceConfig(path, "cannot read the file");
        if (!lines->Unusable.empty()) {
            const IniUnusableLine& first = lines->Unusable.front();
            throw EServiceConfig(path + ":" + std::to_string(first.Line), "cannot use " + first.Why);
        }
        const std::vector<IniKeyLine>& keyLines = lines->Keys;
        for (const IniKeyLine& line : keyLines)
            if (HoldsNul(line.Section) || HoldsNul(line.Key) || HoldsNul(line.Value))
                throw EServiceConfig(Where(path, line), "a NUL byte in the line");
        for (const IniKeyLine& line : keyLines)
            if (SameNameIgnoringCase(line.Section, ControllersSection))
                AddController(Where(path, line), line.Key, line.Value);
        std::vector<std::pair<std::string, std::string>> seen; // (controller, key) already set
        for (const IniKeyLine& line : keyLines) {
            if (SameNameIgnoringCase(line.Section, ControllersSection))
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
            SetLineKey(Where(path, line), *controller, line);
        }
    }

    // Controllers without a profile of their own get the one for every controller.
    void SetProfileForTheRest(const std::string& file)
    {
        for (ControllerSettings& controller : config_.Controllers)
            if (controller.ProfileFile.empty())
                controller.ProfileFile = file;
    }

    void SetMTConnectPort(const std::string& where, const std::string& name, const std::string& portText)
    {
        ControllerSettings* controller = Find(name);
        if (!controller)
            throw EServiceConfig(where, "[MTConnect] " + name + " names no controller");
        if (controller->MTConnectPort != 0)
            throw EServiceConfig(where, "the MTConnect port of " + controller->Name + " is set twice");
        const auto port = ParseProfileInteger(portText);
        if (!port || *port < 1 || *port > 65535)
            throw EServiceConfig(where, "MTConnect port \"" + portText + "\" must be a whole number from 1 to 65535");
        const auto taken = std::ranges::find(config_.Controllers, *port, &ControllerSettings::MTConnectPort);
        if (taken != config_.Controllers.end())
            throw EServiceConfig(where, "MTConnect port " + portText + " is already " + taken->Name + "'s");
        controller->MTConnectPort = static_cast<std::uint16_t>(*port);
    }

    ServiceConfig& Config() { return config_; }

private:
    static std::string Where(const std::string& path, const IniKeyLine& line)
    {
        return path + ":" + std::to_string(line.Line);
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
        controller->ProfileFile = line.Value.front() == '/' ? line.Value : folder + "/" + line.Value;
    }

    static void SetLineKey(const std::string& where, ControllerSettings& controller, const IniKeyLine& line)
    {
        const auto key =
            std::ranges::find_if(LineKeys, [&](const LineKey& k) { return SameNameIgnoringCase(k.Name, line.Key); });
        if (key == LineKeys.end())
            throw EServiceConfig(where, "unknown setting " + line.Key +
                                            " (Baud, Parity, DataBits, StopBits, PollInterval)");
        const auto value = ParseProfileInteger(line.Value);
        if (!value || *value < key->Min || *value > key->Max)
            throw EServiceConfig(where, line.Key + " must be a whole number from " + std::to_string(key->Min) +
                                            " to " + std::to_string(key->Max));
        key->Set(controller, *value);
    }

    ServiceConfig config_;
};

// "HOST:PORT" or "mqtt://HOST:PORT", the same broker. The scheme is looked at so that
// "mqtts://broker:8883" is refused as such instead of being taken for a host named "mqtts".
HostPort ParseBroker(const std::string& text)
{
    constexpr std::string_view Plain = "mqtt://", Tls = "mqtts://";
    const auto startsWith = [&](std::string_view scheme) {
        return SameNameIgnoringCase(std::string_view(text).substr(0, scheme.size()), scheme);
    };
    if (startsWith(Tls))
        throw std::invalid_argument("TLS (mqtts://) is not supported yet; give HOST:PORT or mqtt://HOST:PORT");
    return ParseHostPort(startsWith(Plain) ? text.substr(Plain.size()) : text);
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

void CheckNumericAddress(const std::string& address)
{
    in6_addr unused{};
    if (::inet_pton(AF_INET, address.c_str(), &unused) != 1 && ::inet_pton(AF_INET6, address.c_str(), &unused) != 1)
        throw std::invalid_argument("expected a numeric IPv4 or IPv6 address");
}

// What the command line says, before the configuration file is read and the whole is checked.
struct ServiceArguments {
    ServiceAction Action = ServiceAction::Run;
    std::optional<std::string> ConfigFile;
    std::vector<std::string> Controllers;  // NAME=ADDRESS, in the given order
    std::string ProfileFile;               // for every controller without one of its own
    std::vector<std::string> MTConnectPorts;  // NAME=PORT, in the given order
    ServiceConfig Config;                  // broker, topic prefix, history; no controllers yet
};

void CheckFileName(const std::string& file)
{
    if (file.empty())
        throw std::invalid_argument("a file name may not be empty");
}

// The options in the order --help lists them.
OptionTable ServiceOptions(ServiceArguments& arguments)
{
    return {
        {.Names = "--config", .ValueName = "FILE",
         .Help = "controllers from FILE: [Controllers] NAME=ADDRESS lines, and a\n"
                 "section per controller with Baud, Parity, DataBits, StopBits,\n"
                 "PollInterval",
         .Set = [&arguments](const std::string& file) { arguments.ConfigFile = file; }},
        {.Names = "--controller", .ValueName = "NAME=ADDRESS",
         .Help = "one more controller; ADDRESS is a device path or\nrfc2217://host:port (repeatable)",
         .Set = [&arguments](const std::string& controller) { arguments.Controllers.push_back(controller); }},
        {.Names = "--profile", .ValueName = "FILE",
         .Help = "the machine profile of every controller that [Profiles] in the\n"
                 "configuration leaves out (default: the generic profile)",
         .Set = [&arguments](const std::string& file) {
             CheckFileName(file);
             arguments.ProfileFile = file;
         }},
        {.Names = "--history", .ValueName = "FILE",
         .Help = "the state history database (default\n"
                 "$XDG_DATA_HOME/cnc-timer/history.db, or\n"
                 "~/.local/share/cnc-timer/history.db)",
         .Set = [&arguments](const std::string& file) {
             CheckFileName(file);
             arguments.Config.HistoryFile = file;
         }},
        {.Names = "--broker", .ValueName = "HOST:PORT",
         .Help = "the MQTT broker (default 127.0.0.1:1883); mqtt://HOST:PORT is\nthe same, mqtts:// is not supported yet",
         .Set = [&arguments](const std::string& text) {
             const HostPort broker = ParseBroker(text);
             arguments.Config.BrokerHost = broker.Host;
             arguments.Config.BrokerPort = broker.Port;
         }},
        {.Names = "--topic-prefix", .ValueName = "PREFIX",
         .Help = "topics are PREFIX/NAME/status, /link, /error, /state, /category,\n"
                 "/json (default cnc-timer)",
         .Set = [&arguments](const std::string& prefix) {
             CheckTopicPrefix(prefix);
             arguments.Config.TopicPrefix = prefix;
         }},
        {.Names = "--homeassistant-prefix", .ValueName = "PREFIX",
         .Help = "announce each controller to Home Assistant's MQTT discovery\n"
                 "under PREFIX (its default is homeassistant)",
         .Set = [&arguments](const std::string& prefix) {
             CheckTopicPrefix(prefix);
             arguments.Config.HomeAssistantPrefix = prefix;
         }},
        {.Names = "--mtconnect", .ValueName = "NAME=PORT",
         .Help = "an MTConnect adapter (SHDR) for controller NAME on PORT\n(repeatable; as [MTConnect] NAME=PORT in the configuration)",
         .Set = [&arguments](const std::string& entry) { arguments.MTConnectPorts.push_back(entry); }},
        {.Names = "--mtconnect-bind", .ValueName = "ADDRESS",
         .Help = "the numeric address the MTConnect adapters listen on\n(default 127.0.0.1: the protocol has no login)",
         .Set = [&arguments](const std::string& address) {
             CheckNumericAddress(address);
             arguments.Config.MTConnectBind = address;
         }},
        {.Names = "--help, -h", .Help = "print this help and exit",
         .Set = [&arguments](const std::string&) { arguments.Action = ServiceAction::ShowHelp; }, .EndsReading = true},
        {.Names = "--version", .Help = "print the version and exit",
         .Set = [&arguments](const std::string&) { arguments.Action = ServiceAction::ShowVersion; }, .EndsReading = true},
    };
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
           "                      [--homeassistant-prefix PREFIX]\n"
           "                      [--mtconnect NAME=PORT]... [--mtconnect-bind ADDRESS]\n"
           "                      [--help] [--version]\n" +
           OptionHelp(ServiceOptions(unused));
}

std::string DefaultHistoryFile()
{
    return UserDataFolder() + "/history.db";
}

EServiceConfig::EServiceConfig(const std::string& where, const std::string& what)
    : std::runtime_error(where + ": " + what)
{
}

EServiceConfig::EServiceConfig(const EOption& refused) : std::runtime_error(refused.what())
{
}

ServiceCommand ParseServiceCommand(const std::vector<std::string>& arguments)
{
    ServiceArguments read = ReadServiceArguments(arguments);
    if (read.Action != ServiceAction::Run)
        return {read.Action, {}};
    ConfigBuilder builder(std::move(read.Config));
    if (read.ConfigFile)
        builder.ReadFile(*read.ConfigFile);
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
    builder.SetProfileForTheRest(read.ProfileFile);
    if (builder.Config().HistoryFile.empty())
        builder.Config().HistoryFile = DefaultHistoryFile();
    return {ServiceAction::Run, std::move(builder.Config())};
}
