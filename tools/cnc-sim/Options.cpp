#include "Options.h"

#include "ValueParsing.h"

#include <array>
#include <stdexcept>

namespace cncsim {

const char* const Usage =
    "usage: cnc-sim [--listen HOST:PORT | --port PORT | --device PATH] [--port-file PATH]\n"
    "               [--controllers N] [--replace-client]\n"
    "               [--cts on|off] [--dsr on|off] [--status HEX|counter] [--every MS]\n"
    "  --listen HOST:PORT  serve RFC 2217 there (default 127.0.0.1:0, any free port)\n"
    "  --port PORT         the port alone, on the host of --listen\n"
    "  --port-file PATH    once listening, write the port numbers there, one a line\n"
    "  --controllers N     simulate N controllers (1 to 1000), each its own RFC 2217 server\n"
    "                      on consecutive ports from PORT (with port 0: any free ports); their\n"
    "                      log lines start with the controller's number\n"
    "  --replace-client    a new client replaces the linked one (default: refused while one\n"
    "                      is linked)\n"
    "  --device PATH       sit on a serial device instead (its speed and framing are left\n"
    "                      as set, e.g. by stty; CTS/DSR go out as RTS/DTR)\n"
    "  --cts, --dsr        the lines' first states (default on)\n"
    "  --status            a fixed status word, or a counter in the low digits (default);\n"
    "                      every controller starts with it\n"
    "  --every MS          after the first request, send a reply every MS milliseconds\n"
    "Standard input takes one command a line: cts on|off, dsr on|off, status HEX|counter,\n"
    "send HEX... (data bytes to the program), suspend, resume (RFC 2217 flow control),\n"
    "drop (cut the client's connection), quit. A command goes to every controller, or to\n"
    "one when it starts with the controller's number: \"3 status 1234ABCD\", \"3 dsr off\".\n"
    "A client that leaves 1 MiB unread counts as lost and is dropped; traffic lines beyond\n"
    "100 a second per controller are summed up as \"... N more lines\".\n";

namespace {

constexpr unsigned MaxControllers = 1000;
constexpr unsigned MaxPort = 65535;

// Each option with whether it takes a value and what it sets; a setter returns false for a
// value it does not accept.
struct OptionRule {
    const char* name;
    bool takesValue;
    bool (*set)(Options& options, const std::string& value);
};

// "HOST:PORT" and "[V6HOST]:PORT"
bool SetListen(Options& options, const std::string& value)
{
    const auto colon = value.rfind(':');
    if (colon == std::string::npos)
        return false;
    std::string host = value.substr(0, colon);
    if (host.size() > 1 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const auto port = ParseNumber(value.substr(colon + 1), 0, MaxPort);
    if (host.empty() || !port)
        return false;
    options.host = host;
    options.port = static_cast<unsigned>(*port);
    return true;
}

template <class Value, class Parse>
bool Assign(Value& target, const Parse& parsed)
{
    if (!parsed)
        return false;
    target = static_cast<Value>(*parsed);
    return true;
}

constexpr std::array<OptionRule, 12> Rules = {{
    {"--listen", true, SetListen},
    {"--port", true, [](Options& o, const std::string& v) { return Assign(o.port, ParseNumber(v, 0, MaxPort)); }},
    {"--port-file", true, [](Options& o, const std::string& v) {
         o.portFile = v;
         return !v.empty();
     }},
    {"--device", true, [](Options& o, const std::string& v) {
         o.device = v;
         return !v.empty();
     }},
    {"--cts", true, [](Options& o, const std::string& v) { return Assign(o.cts, ParseOnOff(v)); }},
    {"--dsr", true, [](Options& o, const std::string& v) { return Assign(o.dsr, ParseOnOff(v)); }},
    {"--status", true, [](Options& o, const std::string& v) { return ParseStatus(v, o.status); }},
    {"--every", true,
     [](Options& o, const std::string& v) {
         const auto ms = ParseNumber(v, 0, 99999999);
         if (ms)
             o.every = std::chrono::milliseconds(*ms);
         return ms.has_value();
     }},
    {"--controllers", true,
     [](Options& o, const std::string& v) { return Assign(o.controllers, ParseNumber(v, 1, MaxControllers)); }},
    {"--replace-client", false, [](Options& o, const std::string&) { return o.replaceClient = true; }},
    {"--help", false, [](Options& o, const std::string&) { return o.help = true; }},
    {"-h", false, [](Options& o, const std::string&) { return o.help = true; }},
}};

const OptionRule& RuleFor(const std::string& name)
{
    for (const auto& rule : Rules)
        if (name == rule.name)
            return rule;
    throw std::invalid_argument("unknown option " + name);
}

void CheckTogether(const Options& options)
{
    if (!options.device.empty() && options.controllers > 1)
        throw std::invalid_argument("--device serves one controller; --controllers needs network ports");
    if (options.port != 0 && options.port + options.controllers - 1 > MaxPort)
        throw std::invalid_argument("--controllers " + std::to_string(options.controllers) + " from port " +
                                    std::to_string(options.port) + " runs past port " + std::to_string(MaxPort));
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& arguments)
{
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        const OptionRule& rule = RuleFor(name);
        std::string value;
        if (rule.takesValue) {
            if (i + 1 >= arguments.size())
                throw std::invalid_argument("missing value after " + name);
            value = arguments[++i];
        }
        if (!rule.set(options, value))
            throw std::invalid_argument("bad option " + name + " " + value);
    }
    CheckTogether(options);
    return options;
}

}  // namespace cncsim
