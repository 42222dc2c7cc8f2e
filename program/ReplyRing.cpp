#include "ReplyRing.h"

#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

constexpr unsigned char Dc2 = 0x12;
constexpr unsigned char Dc4 = 0x14;
constexpr unsigned char StatusMarker = 0x48;  // "H"
constexpr unsigned char WordMarkers[] = {0x64, 0x25};  // "d", "%"
constexpr int WordLength = 8;

// Searching a word at a time: a scan may cover the whole ring on every tick until a newer frame
// arrives, so byte-at-a-time is too slow.
using Word = std::uint64_t;
constexpr Word EveryByte = 0x0101010101010101u;
constexpr Word Low7Bits = EveryByte * 0x7F;
constexpr Word HighBits = EveryByte * 0x80;

// Bit 7 of each byte of the result is set exactly where the byte's low 7 bits equal code.
// After the mask every byte is at most 0x7F, so adding 0x7F sets bit 7 of the non-zero bytes
// only, and no carry crosses into the next byte.
Word MatchingBytes(Word bytes, Word codeInEveryByte)
{
    const Word difference = (bytes ^ codeInEveryByte) & Low7Bits;
    return ~(difference + Low7Bits) & HighBits;
}

// Index, in memory order, of the last matching byte of a word loaded from memory.
int LastMatchIndex(Word matches)
{
    if constexpr (std::endian::native == std::endian::little)
        return (std::bit_width(matches) - 1) / 8;
    else
        return WordLength - 1 - std::countr_zero(matches) / 8;
}

// Position of the last byte in data[first, last) whose low 7 bits equal code, or -1.
int FindLastCode(const unsigned char* data, int first, int last, unsigned char code)
{
    const Word codeInEveryByte = EveryByte * code;
    int end = last;
    for (; end - first >= 4 * WordLength; end -= 4 * WordLength) {
        Word words[4];
        std::memcpy(words, data + end - 4 * WordLength, sizeof words);
        const Word any = MatchingBytes(words[0], codeInEveryByte) | MatchingBytes(words[1], codeInEveryByte) |
                         MatchingBytes(words[2], codeInEveryByte) | MatchingBytes(words[3], codeInEveryByte);
        if (any != 0)
            break;
    }
    for (; end - first >= WordLength; end -= WordLength) {
        Word word;
        std::memcpy(&word, data + end - WordLength, sizeof word);
        if (const Word matches = MatchingBytes(word, codeInEveryByte); matches != 0)
            return end - WordLength + LastMatchIndex(matches);
    }
    for (; end > first; --end) {
        if ((data[end - 1] & 0x7F) == code)
            return end - 1;
    }
    return -1;
}

// A stretch of ring positions [first, last), contiguous in storage.
struct Segment {
    int first;
    int last;
};

bool IsWordMarker(unsigned char byte)
{
    return byte == WordMarkers[0] || byte == WordMarkers[1];
}

}  // namespace

std::uint32_t HexWordValue(const unsigned char* characters)
{
    std::uint32_t value = 0;
    for (int place = 0; place < WordLength; ++place) {
        int code = characters[place] & 0x7F;
        if (code > 0x39)
            code = static_cast<std::int8_t>(code + 7);  // 0x79..0x7F turn negative
        const int digit = (code >= 0x41 && code <= 0x46) ? code - 0x37 : code - 0x30;
        value += static_cast<std::uint32_t>(digit) << (4 * (WordLength - 1 - place));
    }
    return value;
}

unsigned char* ReplyRing::WriteArea()
{
    return storage_.data() + writePos_;
}

int ReplyRing::WriteCapacity() const
{
    return StorageSize - writePos_;
}

void ReplyRing::Commit(int count)
{
    if (count < 0 || count > WriteCapacity())
        throw std::invalid_argument("ReplyRing::Commit: " + std::to_string(count) +
                                    " bytes do not fit the " + std::to_string(WriteCapacity()) +
                                    " bytes of room");
    const int end = writePos_ + count;
    if (end > RingSize)
        std::memcpy(storage_.data(), storage_.data() + RingSize, static_cast<std::size_t>(end - RingSize));
    writePos_ = end & RingMask;
}

// Read forwards, the rule is: every DC4 that has a DC2 behind it since the stretch's start or
// the previous such DC4 makes that DC2 the frame start. The last frame start set that way is the
// last DC2 ahead of the last DC4, found here by searching backwards.
void ReplyRing::ScanReplyFrames()
{
    if (frameStart_ == writePos_)
        return;
    const int first = (frameStart_ + 1) & RingMask;
    Segment segments[2];
    int segmentCount = 0;
    if (first <= writePos_) {
        segments[segmentCount++] = {first, writePos_};
    } else {
        segments[segmentCount++] = {first, RingSize};
        segments[segmentCount++] = {0, writePos_};
    }

    for (int index = segmentCount - 1; index >= 0; --index) {
        const int frameEnd = FindLastCode(storage_.data(), segments[index].first, segments[index].last, Dc4);
        if (frameEnd < 0)
            continue;
        int frameBegin = FindLastCode(storage_.data(), segments[index].first, frameEnd, Dc2);
        if (frameBegin < 0 && index == 1)
            frameBegin = FindLastCode(storage_.data(), segments[0].first, segments[0].last, Dc2);
        if (frameBegin >= 0)
            frameStart_ = frameBegin;
        return;
    }
}

void ReplyRing::DecodeReply()
{
    if (frameStart_ < 0)
        return;
    const auto at = [this](int offset) { return storage_[static_cast<std::size_t>((frameStart_ + offset) & RingMask)]; };
    const int statusWord = ReplyWordOffsets[1];
    if (!IsWordMarker(at(statusWord - 1)) || at(ReplyWordOffsets[0] - 1) != StatusMarker ||
        !IsWordMarker(at(ReplyWordOffsets[2] - 1)))
        return;
    unsigned char characters[WordLength];
    for (int place = 0; place < WordLength; ++place)
        characters[place] = at(statusWord + place);
    controllerStatusWord_ = HexWordValue(characters);
}
