#include "ServiceConfig.h"

#include "FileSystem.h"
#include "IniFile.h"
#include "PortMapFile.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace {

constexpr std::string_view ControllersSection = "Controllers";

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

void CheckName(const std::string& where, const std::string& name)
{
    if (name.empty())
        throw EServiceConfig(where, "a controller needs a name");
    if (name.find_first_of("/+#") != std::string::npos)
        throw EServiceConfig(where, "controller name \"" + name + "\" may not hold '/', '+' or '#'");
}

void CheckAddress(const std::string& where, const std::string& address)
{
    if (AddressProblem(address))
        throw EServiceConfig(where, "\"" + address + "\" is neither a device path nor rfc2217://host:port");
}

class ConfigBuilder {
public:
    void AddController(const std::string& where, const std::string& name, const std::string& address)
    {
        CheckName(where, name);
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
        const auto keyLines = TIniFile(path).ReadKeyLines();
        if (!keyLines)
            throw EServiceConfig(path, "cannot read the file");
        for (const IniKeyLine& line : *keyLines)
            if (SameNameIgnoringCase(line.Section, ControllersSection))
                AddController(Where(path, line), line.Key, line.Value);
        std::vector<std::pair<std::string, std::string>> seen; // (controller, key) already set
        for (const IniKeyLine& line : *keyLines) {
            if (SameNameIgnoringCase(line.Section, ControllersSection))
                continue;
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

// "HOST:PORT" or "[V6]:PORT".
void ParseBroker(const std::string& text, ServiceConfig& config)
{
    const auto colon = text.rfind(':');
    std::string host = colon == std::string::npos ? "" : text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const auto port = colon == std::string::npos ? std::nullopt : ParseProfileInteger(text.substr(colon + 1));
    if (host.empty() || !port || *port < 1 || *port > 65535)
        throw EServiceConfig("--broker " + text, "expected HOST:PORT");
    config.BrokerHost = host;
    config.BrokerPort = static_cast<std::uint16_t>(*port);
}

void CheckTopicPrefix(const std::string& prefix)
{
    if (prefix.empty() || prefix.find_first_of("+#") != std::string::npos || prefix.front() == '/' ||
        prefix.back() == '/')
        throw EServiceConfig("--topic-prefix " + prefix,
                             "a prefix is one or more topic levels, without '+', '#' or an outer '/'");
}

} // namespace

const char* const ServiceUsage =
    "usage: cnc-timer-link [--config FILE] [--controller NAME=ADDRESS]... [--broker HOST:PORT]\n"
    "                      [--topic-prefix PREFIX] [--help] [--version]\n"
    "  --config FILE               controllers from FILE: [Controllers] NAME=ADDRESS lines, and a\n"
    "                              section per controller with Baud, Parity, DataBits, StopBits,\n"
    "                              PollInterval\n"
    "  --controller NAME=ADDRESS   one more controller; ADDRESS is a device path or\n"
    "                              rfc2217://host:port (repeatable)\n"
    "  --broker HOST:PORT          the MQTT broker (default 127.0.0.1:1883)\n"
    "  --topic-prefix PREFIX       topics are PREFIX/NAME/status, /link, /error (default cnc-timer)\n";

EServiceConfig::EServiceConfig(const std::string& where, const std::string& what)
    : std::runtime_error(where + ": " + what)
{
}

ServiceCommand ParseServiceCommand(const std::vector<std::string>& arguments)
{
    ServiceCommand command;
    std::optional<std::string> configFile;
    std::vector<std::string> controllers;
    std::optional<std::string> broker;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "--help" || option == "-h")
            return {ServiceAction::ShowHelp, {}};
        if (option == "--version")
            return {ServiceAction::ShowVersion, {}};
        if (option != "--config" && option != "--controller" && option != "--broker" && option != "--topic-prefix")
            throw EServiceConfig(option, "unknown option (see --help)");
        if (i + 1 == arguments.size())
            throw EServiceConfig(option, "needs a value");
        const std::string& value = arguments[++i];
        if (option == "--config")
            configFile = value;
        else if (option == "--controller")
            controllers.push_back(value);
        else if (option == "--broker")
            broker = value;
        else
            command.Config.TopicPrefix = value;
    }

    ConfigBuilder builder;
    if (configFile)
        builder.ReadFile(*configFile);
    for (const std::string& controller : controllers) {
        const auto equals = controller.find('=');
        const std::string where = "--controller " + controller;
        if (equals == std::string::npos)
            throw EServiceConfig(where, "expected NAME=ADDRESS");
        builder.AddController(where, controller.substr(0, equals), controller.substr(equals + 1));
    }
    ServiceConfig& config = builder.Config();
    config.TopicPrefix = command.Config.TopicPrefix;
    CheckTopicPrefix(config.TopicPrefix);
    if (broker)
        ParseBroker(*broker, config);
    if (config.Controllers.empty())
        throw EServiceConfig(configFile.value_or("command line"),
                             "no controllers: give --config FILE or --controller NAME=ADDRESS");
    command.Config = std::move(config);
    return command;
}
