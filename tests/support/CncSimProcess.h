#pragma once
// A running controller simulator for tests: the built cnc-sim on free loopback ports, ended
// (SIGTERM, then SIGKILL) when the object goes.
//
//   CncSimProcess sim({"--status", "1234ABCD"});
//   NetworkSerialDevice device(sim.address());   // "rfc2217://127.0.0.1:PORT"
//   sim.send("dsr off");                          // a line to its control input
//   EXPECT_TRUE(sim.says("lines cts on dsr off")); // waits for that log line
//
// With "--controllers N" among the options, port(k) and address(k) name controller k (1..N)
// and its log lines start with "k ".

#include "ChildProcess.h"

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

class CncSimProcess {
public:
    static inline const std::string Program = BUILT_PROGRAM_FOLDER "/cnc-sim";

    // options: further cnc-sim options; they follow "--listen 127.0.0.1:0", so a later
    // --listen or --port takes its place. Throws std::runtime_error when cnc-sim does not say
    // it listens on every port within ChildProcess::DefaultWait.
    explicit CncSimProcess(const std::vector<std::string>& options = {})
        : process_(Arguments(options))
    {
        const std::size_t count = ControllerCount(options);
        for (std::size_t k = 1; k <= count; ++k) {
            const std::string prefix = (count > 1 ? std::to_string(k) + " " : std::string()) + "listening ";
            const auto listening = process_.waitForLineStarting(prefix);
            if (!listening)
                throw std::runtime_error("cnc-sim did not start controller " + std::to_string(k));
            endpoints_.push_back(listening->substr(prefix.size()));
        }
    }

    // The port controller k (1-based) listens on, as digits.
    std::string port(std::size_t controller = 1) const
    {
        const std::string& endpoint = endpoints_.at(controller - 1);
        return endpoint.substr(endpoint.rfind(':') + 1);
    }

    // "rfc2217://HOST:PORT" of controller k, as NetworkSerialDevice and Config/Ports.ini take it.
    std::string address(std::size_t controller = 1) const { return "rfc2217://" + endpoints_.at(controller - 1); }

    // One line to the control input: "dsr off", "status 1234ABCD", "2 cts off", "drop", "quit".
    void send(const std::string& line) { process_.send(line); }

    // Waits for a log line equal to line, after the last line waited for; false on time-out.
    bool says(const std::string& line) { return process_.says(line); }

    // The process itself: every log line, waitForLine, stop(signal), pid.
    ChildProcess& process() { return process_; }

    // Its resident memory (VmRSS) in KiB; 0 when it cannot be read.
    std::size_t residentKiB() const
    {
        std::ifstream status("/proc/" + std::to_string(process_.pid()) + "/status");
        for (std::string key; status >> key;) {
            std::size_t value = 0;
            if (key == "VmRSS:" && status >> value)
                return value;
        }
        return 0;
    }

private:
    static std::vector<std::string> Arguments(const std::vector<std::string>& options)
    {
        std::vector<std::string> arguments = {Program, "--listen", "127.0.0.1:0"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return arguments;
    }

    static std::size_t ControllerCount(const std::vector<std::string>& options)
    {
        const auto option = std::find(options.begin(), options.end(), "--controllers");
        return option != options.end() && option + 1 != options.end() ? std::stoul(*(option + 1)) : 1;
    }

    ChildProcess process_;
    std::vector<std::string> endpoints_;  // "HOST:PORT" of each controller
};
