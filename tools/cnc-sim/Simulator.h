#pragma once
// The simulator: its controllers, the control input on standard input and the one poll()
// loop that serves them all, so many controllers cost one thread that sleeps until something
// happens.

#include "Log.h"
#include "Options.h"
#include "Station.h"
#include "StatusScript.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cncsim {

class Simulator {
public:
    // Starts every controller, each playing script when there is one, writes the port file, then
    // says where each serves; throws std::runtime_error when a controller cannot start or the port
    // file cannot be written.
    Simulator(const Options& options, const Log::Sink& sink, const std::optional<StatusScript>& script = std::nullopt);

    // Serves until "quit", or until stopFd (the termination signal descriptor) becomes readable.
    // controlFd is the control input (standard input); its end leaves the simulator running.
    void run(int stopFd, int controlFd);
    // Carries out one control line; false on "quit".
    bool control(const std::string& line);

    Station& station(unsigned number) { return *stations_.at(number - 1); }

private:
    void writePortFile(const std::string& path) const;
    int pollTimeout(Clock::time_point now) const;

    Log log_;
    std::vector<std::unique_ptr<Station>> stations_;
};

}  // namespace cncsim
