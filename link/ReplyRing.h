#pragma once
// The receive ring of the link to the controller, and the decode of the controller's status
// word from its newest complete reply.
//
// The controller answers in frames DC2 ... DC4 (recognised on the low 7 bits). Each poll tick
// reads the waiting bytes straight into WriteArea(), then calls Commit(), ScanReplyFrames() and
// DecodeReply(). The ring is never reset: it lives as long as the program.

#include <array>
#include <cstdint>

// Offsets from a frame's DC2 at which the 8-character words of a reply begin: 10, 24, then every
// 10 further up to 454. The byte just ahead of each word start is that word's marker.
inline constexpr std::array<std::uint16_t, 45> ReplyWordOffsets = [] {
    std::array<std::uint16_t, 45> offsets{};
    offsets[0] = 10;
    for (std::size_t entry = 1; entry < offsets.size(); ++entry)
        offsets[entry] = static_cast<std::uint16_t>(24 + 10 * (entry - 1));
    return offsets;
}();

// The value of an 8-character word, most significant character first. Each character (low 7
// bits) gives a digit: "0".."9" 0-9, ":" ";" "<" "=" ">" "?" 10-15, other codes their own
// signed digit (below "0" negative, "A".."F" 24-29). Digits are added at their place, not
// OR-ed, in 32-bit arithmetic that wraps, so an odd digit carries into its neighbours. Never
// rejects a word. Reads exactly 8 characters from characters.
std::uint32_t HexWordValue(const unsigned char* characters);

class ReplyRing {
public:
    static constexpr int RingSize = 8192;      // ring positions 0..8191, wrapping by AND RingMask
    static constexpr int RingMask = RingSize - 1;
    static constexpr int StorageSize = 12288;  // the ring plus a spill area of half its size

    // Where the next received bytes go (storage + WritePos). Up to WriteCapacity() bytes may be
    // written there, running on past the ring's end into the spill area.
    unsigned char* WriteArea();
    // StorageSize - WritePos: never less than 4097.
    int WriteCapacity() const;
    // Takes count bytes just written at WriteArea() into the ring: the part that ran past the
    // ring's end is copied to the ring's start, and WritePos moves on (wrapping). Throws
    // std::invalid_argument, changing nothing, when count is negative or above WriteCapacity().
    void Commit(int count);

    // Moves FrameStart to the DC2 of the newest complete frame among the positions after
    // FrameStart up to (not including) WritePos: the last DC2 that comes before the last DC4 of
    // that stretch. Leaves FrameStart as it is when the stretch holds no such pair.
    void ScanReplyFrames();
    // When the frame at FrameStart carries its markers ("H" at offset 9, "d" or "%" at 23 and
    // 33, compared as whole bytes), sets ControllerStatusWord to the value of the word at
    // offset 24. Otherwise keeps the word. Offsets wrap round the ring, and whatever the ring
    // holds there is read, arrived or not. Returns whether the markers held (the decode completed).
    bool DecodeReply();

    // Ring position at which the next received byte is stored, 0..8191.
    std::int32_t WritePos() const { return writePos_; }
    // Ring position of the DC2 of the newest complete frame; -1 until one has been found.
    std::int32_t FrameStart() const { return frameStart_; }
    // The status word last decoded; 0 until a decode succeeds.
    std::uint32_t ControllerStatusWord() const { return controllerStatusWord_; }
    // All StorageSize bytes: the ring, then the spill area.
    const unsigned char* Storage() const { return storage_.data(); }

private:
    std::array<unsigned char, StorageSize> storage_{};
    std::int32_t writePos_ = 0;
    std::int32_t frameStart_ = -1;
    std::uint32_t controllerStatusWord_ = 0;
};
