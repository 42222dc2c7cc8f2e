#pragma once
// What the simulator tells its operator, one line at a time. Lines caused by the peer's
// traffic (frames, replies, negotiation notes) are limited to TrafficLinesPerSecond; the rest
// of a second is summed up in one line ("... 1234 more lines"), so a flooding peer cannot
// make the log grow without end. Lines about the simulator itself always go out.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace cncsim {

using Clock = std::chrono::steady_clock;

class Log {
public:
    using Sink = std::function<void(const std::string& line)>;
    static constexpr std::size_t TrafficLinesPerSecond = 100;
    static constexpr std::chrono::seconds Window{1};

    // prefix goes before every line (a controller's number when there are several).
    explicit Log(Sink sink, std::string prefix = {}) : sink_(std::move(sink)), prefix_(std::move(prefix)) {}

    void say(const std::string& line);
    void traffic(const std::string& line, Clock::time_point now);
    // Writes the summary of a second that is over; the event loop calls it at nextFlush().
    void flush(Clock::time_point now);
    // When a summary is due; nullopt when none is waiting.
    std::optional<Clock::time_point> nextFlush() const;

private:
    Sink sink_;
    std::string prefix_;
    Clock::time_point windowStart_{};
    std::size_t shown_ = 0;
    std::size_t held_ = 0;
};

}  // namespace cncsim
