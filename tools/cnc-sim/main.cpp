// cnc-sim: CNC controllers at the other end of the serial link, for trying the program
// without a machine. Each serves RFC 2217 on a TCP port (or one sits on a serial device path),
// drives CTS and DSR, prints the program frames it receives in readable form, and answers
// every request program with a status reply. --help lists the options and control lines.

#include "Options.h"
#include "Simulator.h"
#include "TerminationSignals.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "cnc-sim: %s\n", what.c_str());
    std::exit(1);
}

// The termination signals as a descriptor the poll() loop watches, so the simulator ends cleanly.
int StopSignals()
{
    const int fd = TerminationSignalDescriptor();
    if (fd < 0)
        Fail(std::string("cannot watch termination signals: ") + std::strerror(errno));
    return fd;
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
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::signal(SIGPIPE, SIG_IGN);
    const int stopSignals = StopSignals();
    try {
        cncsim::Simulator simulator(options, [](const std::string& line) { std::printf("%s\n", line.c_str()); });
        simulator.run(stopSignals, STDIN_FILENO);
    } catch (const std::runtime_error& error) {
        Fail(error.what());
    }
    return 0;
}
