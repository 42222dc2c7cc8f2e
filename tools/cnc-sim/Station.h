#pragma once
// One simulated controller with everything it owns: its log, its side of the conversation,
// its CTS and DSR, and the transport that carries its bytes.

#include "Controller.h"
#include "Log.h"
#include "Options.h"
#include "StatusScript.h"
#include "Transport.h"

#include <memory>
#include <optional>
#include <string>

namespace cncsim {

class Station {
public:
    // number: 1-based, of count controllers; with more than one, the log lines start with the
    // number and the station serves on port + number - 1 (or any free port). A script plays from
    // (number - 1) / count of the way into it, so a fleet is not in lockstep. Throws
    // std::runtime_error when the transport cannot start.
    Station(const Options& options, unsigned number, unsigned count, Log::Sink sink,
            const std::optional<StatusScript>& script = std::nullopt);
    // Its parts hold on to its log: it stays where it was made.
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Says where it serves and how its lines stand.
    void announce();
    // Carries out one control command; false when the command or its argument is unknown.
    bool command(const std::string& name, const std::string& argument);
    // The port it serves on; empty on a serial device.
    std::string port() const { return transport_->port(); }

    Transport& transport() { return *transport_; }
    Controller& controller() { return controller_; }
    // The earliest moment something is due (a repeated reply, a log summary).
    std::optional<Clock::time_point> nextDue() const;
    // Sends a repeated reply and writes a log summary when due.
    void tick(Clock::time_point now);

private:
    std::uint8_t lines() const;
    std::string linesNote() const;
    bool setCts(const std::string& argument);
    bool setDsr(const std::string& argument);
    bool setLine(bool& line, const std::string& argument);
    bool setStatus(const std::string& argument);
    bool send(const std::string& argument);
    bool suspend(const std::string& argument);
    bool resume(const std::string& argument);
    bool flowControl(bool suspend, const std::string& argument);
    bool drop(const std::string& argument);
    bool answerPurges(const std::string& argument);

    Log log_;
    Controller controller_;
    bool cts_;
    bool dsr_;
    std::unique_ptr<Transport> transport_;
};

}  // namespace cncsim
