#pragma once
// The controller's side of the conversation, whatever carries it: reads the program's frames,
// answers each request program with a reply and, when asked to, repeats the reply on a timer.

#include "FrameCollector.h"
#include "Log.h"
#include "StatusWord.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cncsim {

class Controller {
public:
    // status: a fixed word, or nullopt for counting; every: the repeat period (0: no repeats).
    Controller(Log& log, std::optional<std::uint32_t> status, std::chrono::milliseconds every);

    // Data from the program: logs each frame, returns the replies to send.
    std::string fromProgram(std::string_view data, Clock::time_point now);
    // A reply when a repeat is due, else nothing.
    std::string repeatIfDue(Clock::time_point now);
    std::optional<Clock::time_point> nextRepeat() const { return nextRepeat_; }
    // A new client starts with no half frame and no repeats.
    void newConnection();
    // nullopt: counting; either takes over from a script.
    void setStatus(std::optional<std::uint32_t> word) { status_.set(word); }
    // Reports the script's words in a loop, its first step from start.
    void play(StatusScript script, Clock::time_point start) { status_.play(std::move(script), start); }
    // The bits flipped in every other reply.
    void flipEveryOther(std::uint32_t bits) { status_.flipEveryOther(bits); }
    // Back to the script after setStatus; false when there is none.
    bool resumeScript() { return status_.resumeScript(); }

private:
    std::string reply(Clock::time_point now);

    Log& log_;
    StatusWord status_;
    FrameCollector frames_;
    std::chrono::milliseconds every_;
    std::optional<Clock::time_point> nextRepeat_;
};

}  // namespace cncsim
