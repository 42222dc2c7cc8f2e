#pragma once
// The status word a simulated controller reports in its replies.

#include <cstdint>
#include <optional>

namespace cncsim {

// Fixed, or counting the replies in the low 16 bits under 0xC0DE.
class StatusWord {
public:
    static constexpr std::uint32_t CounterBase = 0xC0DE0000;
    // A fixed word, or nullopt for counting.
    void set(std::optional<std::uint32_t> word) { fixed_ = word; }
    // The word for the next reply, and that reply's sequence number (1, 2, ...).
    std::uint32_t next();
    std::uint32_t sequence() const { return sequence_; }

private:
    std::optional<std::uint32_t> fixed_;
    std::uint32_t sequence_ = 0;
};

}  // namespace cncsim
