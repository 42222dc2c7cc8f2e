// cnc-sim: CNC controllers at the other end of the serial link, for trying the program
// without a machine. Each serves RFC 2217 on a TCP port (or one sits on a serial device path),
// drives CTS and DSR, prints the program frames it receives in readable form, and answers
// every request program with a status reply, whose word may play a machine's day from a
// script. --help lists the options and control lines.

#include "DescriptorLimit.h"
#include "Options.h"
#include "Simulator.h"
#include "StatusScript.h"
#include "TerminationSignals.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace {

// Exit statuses besides 0: a bad option or a port that cannot be used; a bad status script.
constexpr int BadUse = 1;
constexpr int BadScript = 2;

[[noreturn]] void Fail(const std::string& what, int status = BadUse)
{
    std::fprintf(stderr, "cnc-sim: %s\n", what.c_str());
    std::exit(status);
}

// The script of --script, read before anything starts; nothing without the option.
std::optional<cncsim::StatusScript> ScriptOf(const cncsim::Options& options)
{
    if (options.script.empty())
        return std::nullopt;
    try {
        return cncsim::ReadStatusScript(options.script);
    } catch (const cncsim::StatusScriptError& error) {
        Fail(error.what(), BadScript);
    }
}

// The termination signals as a descriptor the poll() loop watches, so the simulator ends cleanly.
int StopSignals()
{
    const int fd = TerminationSignalDescriptor();
    if (fd < 0)
        Fail(std::string("cannot watch termination signals: ") + std::strerror(errno));
    return fd;
}

// Each controller holds its listening socket and its client's: the soft limit on open files is
// raised as far as that needs (a thousand controllers pass the usual 1024).
void RaiseDescriptorLimitFor(const cncsim::Options& options)
{
    constexpr std::uint64_t OwnDescriptors = 16;
    const std::uint64_t needed = 2 * std::uint64_t{options.controllers} + OwnDescriptors;
    try {
        if (const std::string shortage = DescriptorShortage(needed, RaiseDescriptorLimit(needed)); !shortage.empty())
            Fail(std::to_string(options.controllers) + " controllers: " + shortage + ": raise it with ulimit -n");
    } catch (const std::system_error& error) {
        Fail(error.what());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    cncsim::Options options;
    try {
        options = cncsim::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& error) {
        std::fputs(cncsim::Usage().c_str(), stderr);
        Fail(error.what());
    }
    if (options.help) {
        std::fputs(cncsim::Usage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("cnc-sim %s\n", CNC_TIMER_VERSION);
        return 0;
    }
    const auto script = ScriptOf(options);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::signal(SIGPIPE, SIG_IGN);
    RaiseDescriptorLimitFor(options);
    const int stopSignals = StopSignals();
    try {
        cncsim::Simulator simulator(options, [](const std::string& line) { std::printf("%s\n", line.c_str()); }, script);
        simulator.run(stopSignals, STDIN_FILENO);
    } catch (const std::runtime_error& error) {
        Fail(error.what());
    }
    return 0;
}
