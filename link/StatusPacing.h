#pragma once
// How often a controller's status word alone goes out to a publisher (the MQTT board, the
// MTConnect adapter): a controller whose word changes at every reply (a counter, a blinking
// bit) would otherwise send a message at every poll. A new word goes out at once when the
// interval has passed since the word last went out; otherwise it is held, and the newest word
// held goes out at the first tick once the interval has passed, so the last word of a burst is
// never lost. A change the publisher sends at once for its own sake (a state, the link, an error)
// takes the newest word along whatever the interval. Times are the caller's clock, in ms.

#include <chrono>
#include <cstdint>
#include <optional>

class StatusPacing {
public:
    // interval 0: every new word goes out at once.
    explicit StatusPacing(std::chrono::milliseconds interval);

    // A reply's word at nowMs; true when it is to go out now.
    bool Decoded(std::uint32_t word, std::int64_t nowMs);
    // A tick at nowMs; true when the word held is to go out now.
    bool Ticked(std::int64_t nowMs);
    // Something else goes out now and the newest word with it.
    void SentWithChange(std::int64_t nowMs);

    // The word as published: the newest that went out; none before the first.
    std::optional<std::uint32_t> Published() const { return published_; }

private:
    void Send(std::int64_t nowMs);
    bool IntervalPassed(std::int64_t nowMs) const;

    std::chrono::milliseconds interval_;
    std::optional<std::uint32_t> newest_;
    std::optional<std::uint32_t> published_;
    std::optional<std::int64_t> sentAt_;
};
