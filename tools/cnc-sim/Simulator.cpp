/*
 * Runs all the controllers in one poll() loop. The constructor builds every station, then writes
 * the port file, then announces them. Each round of run() collects the transports' poll entries,
 * waits for an event or the next due time, carries out the complete lines of control input, and
 * then lets each station handle its entries and its timers. Input on stopFd or a quit command ends
 * the loop.
 */
#include "Simulator.h"

#include "ControlLine.h"
#include "FileReplacement.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <poll.h>
#include <unistd.h>

namespace cncsim {

namespace {

// The shorter of two poll() time-outs, where -1 stands for none.
int Shorter(int a, int b)
{
    // When one is -1 the other counts, and that is the larger: -1 and 100 give 100, -1 and -1 give
    // -1.
    if (a < 0 || b < 0)
        return std::max(a, b);
    return std::min(a, b);
}

}  // namespace

Simulator::Simulator(const Options& options, const Log::Sink& sink, const std::optional<StatusScript>& script)
    : log_(sink)
{
    for (unsigned number = 1; number <= options.controllers; ++number)
        stations_.push_back(std::make_unique<Station>(options, number, options.controllers, sink, script));
    // The port file first: whoever waits for the "listening" lines may read it at once.
    if (!options.portFile.empty())
        writePortFile(options.portFile);
    for (auto& station : stations_)
        station->announce();
}

void Simulator::writePortFile(const std::string& path) const
{
    // One line for each station in order, so line N is controller N's port.
    std::string ports;
    for (const auto& station : stations_)
        ports += station->port() + "\n";
    // Replaced whole, so a reader never sees half a list.
    if (!ReplaceFileContent(path, ports))
        throw std::runtime_error("cannot write the port file " + path);
}

void Simulator::run(int stopFd, int controlFd)
{
    std::string input;
    std::vector<pollfd> fds;
    // Where each station's entries begin in fds, since a transport may add more than one: servers,
    // with two each, start at 2, 4, 6.
    std::vector<std::size_t> firstEntry(stations_.size());
    for (;;) {
        // Built anew each round, because what the transports wait for changes. Once controlFd is
        // -1, poll() skips its entry.
        fds = {{stopFd, POLLIN, 0}, {controlFd, POLLIN, 0}};
        for (std::size_t i = 0; i < stations_.size(); ++i) {
            firstEntry[i] = fds.size();
            stations_[i]->transport().watch(fds);
        }
        if (::poll(fds.data(), fds.size(), pollTimeout(Clock::now())) < 0 && errno != EINTR)
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        if (fds[0].revents & POLLIN) {
            log_.say("stopping");
            return;
        }
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[1024];
            const ssize_t n = ::read(controlFd, buffer, sizeof buffer);
            if (n <= 0)
                controlFd = -1;  // run on without a control input
            else
                input.append(buffer, static_cast<std::size_t>(n));
            // A read may bring several lines or end inside one. The unfinished rest stays in
            // input, so "cts o" and then "ff" with its newline make one command.
            for (auto end = input.find('\n'); end != std::string::npos; end = input.find('\n')) {
                const std::string line = input.substr(0, end);
                input.erase(0, end + 1);
                if (!control(line))
                    return;
            }
        }
        const auto now = Clock::now();
        for (std::size_t i = 0; i < stations_.size(); ++i) {
            stations_[i]->transport().handle(fds.data() + firstEntry[i], stations_[i]->controller(), now);
            stations_[i]->tick(now);
        }
    }
}

int Simulator::pollTimeout(Clock::time_point now) const
{
    int timeout = -1;
    for (const auto& station : stations_) {
        timeout = Shorter(timeout, station->transport().pollLimit());
        if (const auto due = station->nextDue()) {
            // Rounded up: 0.4 ms left would otherwise become 0, and the loop would spin until the
            // time came. A time already past gives 0.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now).count();
            timeout = Shorter(timeout, static_cast<int>(std::max<long long>(0, wait)));
        }
    }
    return timeout;
}

bool Simulator::control(const std::string& line)
{
    const ControlLine parsed = ParseControlLine(line);
    if (parsed.command.empty() && !parsed.controller)
        return true;
    // Only a bare quit stops the simulator; with a controller's number it goes to that station
    // like other commands.
    if (parsed.command == "quit" && !parsed.controller) {
        log_.say("stopping");
        return false;
    }
    // Stays false for a number beyond the last station, so the line is reported as an error.
    bool done = false;
    if (!parsed.controller) {
        done = true;
        // The call stands before "&& done", so every station gets the command even after one could
        // not do it.
        for (auto& station : stations_)
            done = station->command(parsed.command, parsed.argument) && done;
    } else if (*parsed.controller <= stations_.size()) {
        done = station(*parsed.controller).command(parsed.command, parsed.argument);
    }
    if (!done)
        log_.say("error: cannot do \"" + line + "\"");
    return true;
}

}  // namespace cncsim
