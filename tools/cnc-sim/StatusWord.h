#pragma once
// The status word a simulated controller reports in its replies.

#include "Log.h"
#include "StatusScript.h"

#include <cstdint>
#include <optional>

namespace cncsim {

// Fixed, counting the replies in the low 16 bits under 0xC0DE, or played from a script by the
// clock.
class StatusWord {
public:
    static constexpr std::uint32_t CounterBase = 0xC0DE0000;
    // A fixed word, or nullopt for counting; either takes over from a script that plays.
    void set(std::optional<std::uint32_t> word)
    {
        fixed_ = word;
        playing_ = false;
    }
    // The bits flipped in every other word, whatever gives the word.
    void flipEveryOther(std::uint32_t bits) { flip_ = bits; }
    // Plays script in a loop; its first step begins at start.
    void play(StatusScript script, Clock::time_point start);
    // Back to the script, at the step its clock has come to; false when there is none.
    bool resumeScript();
    // The word for a reply at now, and that reply's sequence number (1, 2, ...).
    std::uint32_t next(Clock::time_point now);
    std::uint32_t sequence() const { return sequence_; }
    // The script line the newest word came from; nullopt when it did not come from a script.
    std::optional<int> scriptLine() const { return scriptLine_; }

private:
    // The word before any flip.
    std::uint32_t given(Clock::time_point now);

    std::optional<std::uint32_t> fixed_;
    std::optional<StatusScript> script_;
    Clock::time_point scriptStart_{};
    bool playing_ = false;
    std::uint32_t sequence_ = 0;
    std::uint32_t flip_ = 0;
    std::optional<int> scriptLine_;
};

}  // namespace cncsim
