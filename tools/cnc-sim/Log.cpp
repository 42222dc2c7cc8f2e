/*
 * Counts traffic lines in windows of one second, each opened by the first traffic line after the
 * last window ran out, and keeps the surplus only as a number for flush() to report.
 */
#include "Log.h"

namespace cncsim {

void Log::say(const std::string& line)
{
    sink_(prefix_ + line);
}

void Log::traffic(const std::string& line, Clock::time_point now)
{
    if (now >= windowStart_ + Window) {
        // Must come before windowStart_ moves, since flush() tests the old window's end.
        flush(now);
        windowStart_ = now;
        shown_ = 0;
    }
    if (shown_ < TrafficLinesPerSecond) {
        ++shown_;
        say(line);
    } else {
        ++held_;
    }
}

void Log::flush(Clock::time_point now)
{
    if (held_ == 0 || now < windowStart_ + Window)
        return;
    say("... " + std::to_string(held_) + " more lines");
    held_ = 0;
}

std::optional<Clock::time_point> Log::nextFlush() const
{
    if (held_ == 0)
        return std::nullopt;
    return windowStart_ + Window;
}

}  // namespace cncsim
