/*
 * Turns the command line into an Options and builds the help from the same table, so an option's
 * names, help text and effect stand in one place. Each entry's Set writes straight into the
 * Options that Table() was given; a value that cannot be used ends in std::invalid_argument.
 * ParseOptions() reads the arguments first and only then checks the clashes that show in the
 * combination, which no single Set can see.
 */
#include "Options.h"

#include "HostPort.h"
#include "OptionTable.h"
#include "ValueParsing.h"

#include <stdexcept>

namespace cncsim {

namespace {

// The help and error texts below repeat these limits as plain text, so a change here has to be
// made there too.
constexpr unsigned MaxControllers = 10000;
constexpr unsigned MaxPort = 65535;

// The value a parse gave, or std::invalid_argument saying what was expected.
template <class Value>
Value Expect(const std::optional<Value>& parsed, const char* expected)
{
    // Only an empty optional is refused: a parsed 0 or false, as from "--every 0" or "--cts off",
    // is a value like any other.
    if (!parsed)
        throw std::invalid_argument(std::string("expected ") + expected);
    return *parsed;
}

// In Options an empty path stands for an option that was not given, so an empty value is refused
// here instead of silently switching the option off.
std::string ExpectPath(const std::string& value)
{
    if (value.empty())
        throw std::invalid_argument("expected a path");
    return value;
}

// The options in the order --help lists them.
OptionTable Table(Options& o)
{
    // The lambdas keep a reference to o, so the table must not be used after that Options is gone.
    return {
        {.Names = "--listen", .ValueName = "HOST:PORT", .Help = "serve RFC 2217 there (default 127.0.0.1:0, any free port)",
         .Set = [&o](const std::string& v) {
             // Writes host and port both, so a port set by an earlier --port is lost, while a
             // later --port changes the port and keeps this host.
             const HostPort listen = ParseHostPort(v, 0);
             o.host = listen.Host;
             o.port = listen.Port;
         }},
        {.Names = "--port", .ValueName = "PORT", .Help = "the port alone, on the host of --listen",
         .Set = [&o](const std::string& v) { o.port = Expect(ParseNumber(v, 0, MaxPort), "a port from 0 to 65535"); }},
        {.Names = "--port-file", .ValueName = "PATH", .Help = "once listening, write the port numbers there, one a line",
         .Set = [&o](const std::string& v) { o.portFile = ExpectPath(v); }},
        {.Names = "--controllers", .ValueName = "N",
         .Help = "simulate N controllers (1 to 10000), each its own RFC 2217 server\n"
                 "on consecutive ports from PORT (with port 0: any free ports); their\n"
                 "log lines start with the controller's number",
         .Set = [&o](const std::string& v) {
             // Every number gets its own station and, with a server, its own port; CheckTogether()
             // later tests whether they all fit above the first port.
             o.controllers = Expect(ParseNumber(v, 1, MaxControllers), "a number from 1 to 10000");
         }},
        {.Names = "--replace-client",
         .Help = "a new client replaces the linked one (default: refused while one\nis linked)",
         .Set = [&o](const std::string&) { o.replaceClient = true; }},
        {.Names = "--device", .ValueName = "PATH",
         .Help = "sit on a serial device instead (its speed and framing are left\n"
                 "as set, e.g. by stty; CTS/DSR go out as RTS/DTR)",
         .Set = [&o](const std::string& v) { o.device = ExpectPath(v); }},
        {.Names = "--cts", .ValueName = "on|off", .Help = "CTS's first state (default on)",
         .Set = [&o](const std::string& v) { o.cts = Expect(ParseOnOff(v), "on or off"); }},
        {.Names = "--dsr", .ValueName = "on|off", .Help = "DSR's first state (default on)",
         .Set = [&o](const std::string& v) { o.dsr = Expect(ParseOnOff(v), "on or off"); }},
        {.Names = "--status", .ValueName = "HEX|counter",
         .Help = "a fixed status word, or a counter in the low digits (default);\nevery controller starts with it",
         .Set = [&o](const std::string& v) {
             // ParseStatus() stores the word itself and reports success apart from it, because
             // nullopt is a proper result here (counting) and could not also mean a failed parse,
             // as it does for Expect().
             if (!ParseStatus(v, o.status))
                 throw std::invalid_argument("expected up to 8 hex digits, or counter");
         }},
        {.Names = "--script", .ValueName = "FILE",
         .Help = "play the status words of FILE in a loop (the format is below);\n"
                 "controller N of C starts (N-1)/C of the way into it",
         .Set = [&o](const std::string& v) { o.script = ExpectPath(v); }},
        {.Names = "--every", .ValueName = "MS", .Help = "after the first request, send a reply every MS milliseconds",
         .Set = [&o](const std::string& v) {
             // 0 is allowed and means no repeats, the same as leaving the option out; the upper
             // limit is a little under 28 hours.
             o.every = std::chrono::milliseconds(Expect(ParseNumber(v, 0, 99999999), "milliseconds from 0 to 99999999"));
         }},
        {.Names = "--flip", .ValueName = "HEX",
         .Help = "flip these bits of the word in every other reply, so that each\n"
                 "reply's word differs from the one before (a blinking lamp)",
         .Set = [&o](const std::string& v) { o.flip = Expect(ParseHexWord(v), "up to 8 hex digits"); }},
        {.Names = "--help, -h", .Help = "print this help and exit",
         .Set = [&o](const std::string&) { o.help = true; }, .EndsReading = true},
        {.Names = "--version", .Help = "print the version and exit",
         .Set = [&o](const std::string&) { o.version = true; }, .EndsReading = true},
    };
}

void CheckTogether(const Options& options)
{
    if (options.status && !options.script.empty())
        throw std::invalid_argument("--status and --script both set the status word: give one of them");
    // An explicit "--controllers 1" passes, since it asks for nothing a device cannot give.
    if (!options.device.empty() && options.controllers > 1)
        throw std::invalid_argument("--device serves one controller; --controllers needs network ports");
    // The last port used is port + controllers - 1: from 65530, 6 controllers end at 65535 and
    // pass, while 7 would need 65536. Port 0 is left out because each controller then takes any
    // free port. With both values within their limits the sum stays far from overflowing.
    if (options.port != 0 && options.port + options.controllers - 1 > MaxPort)
        throw std::invalid_argument("--controllers " + std::to_string(options.controllers) + " from port " +
                                    std::to_string(options.port) + " runs past port " + std::to_string(MaxPort));
}

}  // namespace

// The text around the table's part is written by hand. Its 1 MiB and 100 lines a second repeat
// Outbox::DefaultLimit and Log::TrafficLinesPerSecond and have to change with them.
std::string Usage()
{
    // The table's lambdas need an Options to refer to, even where only the help text is wanted.
    Options unused;
    return "usage: cnc-sim [--listen HOST:PORT | --port PORT | --device PATH] [--port-file PATH]\n"
           "               [--controllers N] [--replace-client]\n"
           "               [--cts on|off] [--dsr on|off] [--status HEX|counter | --script FILE]\n"
           "               [--every MS] [--flip HEX]\n" +
           OptionHelp(Table(unused)) +
           "A script has one step a line, a duration and a status word, as in \"90s 00000001\" or\n"
           "\"1500ms 3\" (units ms, s, m, h; from 1ms to 24h a step); # starts a comment.\n"
           "Standard input takes one command a line: cts on|off, dsr on|off, status HEX|counter,\n"
           "send HEX... (data bytes to the program), suspend, resume (RFC 2217 flow control),\n"
           "purges on|off (confirm the client's purges or not), drop (cut the client's connection), quit. A command goes to every controller, or to\n"
           "one when it starts with the controller's number: \"3 status 1234ABCD\", \"3 dsr off\".\n"
           "\"status script\" goes back to the script after a fixed or counting word.\n"
           "A client that leaves 1 MiB unread counts as lost and is dropped; traffic lines beyond\n"
           "100 a second per controller are summed up as \"... N more lines\".\n";
}

Options ParseOptions(const std::vector<std::string>& arguments)
{
    Options options;
    ReadOptions(Table(options), arguments);
    // Someone asking for help gets it even when the options before it clash, as in "--status 1
    // --script F --help".
    if (!options.help)
        CheckTogether(options);
    return options;
}

}  // namespace cncsim
