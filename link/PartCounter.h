#pragma once
// Counts parts from the status word: the profile's [Counts] bit changing the way it says is
// one part. A part's cycle time is the running time since the previous part of this Link; the
// first part of a Link has none. Counting costs a few instructions per decoded word.

#include "MachineProfile.h"

#include <cstdint>
#include <optional>

struct CountedPart {
    std::int64_t TimeUtcMs = 0;
    std::optional<std::int64_t> CycleMs;
    bool operator==(const CountedPart&) const = default;
};

class PartCounter {
public:
    explicit PartCounter(std::optional<PartCounting> counting = std::nullopt);
    void SetCounting(std::optional<PartCounting> counting);
    // A new Link: the next word sets the bit's level, counting nothing.
    void Restart();
    // The machine is running (or not) from utcMs on: the cycle time runs only while it is.
    void RunningChanged(bool running, std::int64_t utcMs);
    // A decoded word at utcMs; the part it finishes, if any. Inline up to the edge: most words
    // finish none.
    std::optional<CountedPart> Decoded(std::uint32_t word, std::int64_t utcMs)
    {
        if (!counting_)
            return std::nullopt;
        const bool level = ((word >> counting_->Bit) & 1U) != 0;
        const bool counts = level_ && *level_ != level && level == (counting_->Edge == BitEdge::Rises);
        level_ = level;
        if (!counts)
            return std::nullopt;
        return Count(utcMs);
    }
    std::int64_t Counted() const { return counted_; }  // since construction

private:
    CountedPart Count(std::int64_t utcMs);

    std::optional<PartCounting> counting_;
    std::optional<bool> level_;
    bool running_ = false;
    std::int64_t runningSinceMs_ = 0;
    std::int64_t ranMs_ = 0;        // running time since the previous part, closed stretches
    bool havePrevious_ = false;
    std::int64_t counted_ = 0;
};
