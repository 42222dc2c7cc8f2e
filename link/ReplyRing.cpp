#include "ReplyRing.h"

#include "ProgramFrames.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

using ProgramText::Dc2Code;
using ProgramText::Dc4Code;
constexpr unsigned char StatusMarker = 0x48;  // "H"
constexpr unsigned char WordMarkers[] = {0x64, 0x25};  // "d", "%"
constexpr int WordLength = 8;

// A scan may cover the whole ring on every tick until a newer frame arrives, so it skips whole
// blocks without a match first. The block test is written so that the compiler turns it into
// vector compares.
constexpr int BlockSize = 128;

bool BlockHolds(const unsigned char* block, unsigned char code)
{
    unsigned char found = 0;
    for (int index = 0; index < BlockSize; ++index)
        found |= static_cast<unsigned char>((block[index] & 0x7F) == code);
    return found != 0;
}

// Position of the last byte in data[first, last) whose low 7 bits equal code, or -1.
int FindLastCode(const unsigned char* data, int first, int last, unsigned char code)
{
    int end = last;
    while (end - first >= BlockSize && !BlockHolds(data + end - BlockSize, code))
        end -= BlockSize;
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
// the previous such DC4 makes the latest of those DC2 the frame start. The last frame start set
// that way is the last DC2 ahead of the last DC4: the first DC4 after that DC2 takes it, and no
// later DC2 has a DC4 after it. So two backward searches give the same answer as reading every
// byte forwards. The stretch runs from just after FrameStart (from 0 while it is -1) up to
// WritePos, in one or, across the ring's end, two pieces of storage.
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
        const int frameEnd = FindLastCode(storage_.data(), segments[index].first, segments[index].last, Dc4Code);
        if (frameEnd < 0)
            continue;
        int frameBegin = FindLastCode(storage_.data(), segments[index].first, frameEnd, Dc2Code);
        if (frameBegin < 0 && index == 1)
            frameBegin = FindLastCode(storage_.data(), segments[0].first, segments[0].last, Dc2Code);
        if (frameBegin >= 0)
            frameStart_ = frameBegin;
        return;
    }
}

bool ReplyRing::DecodeReply()
{
    if (frameStart_ < 0)
        return false;
    const auto at = [this](int offset) { return storage_[static_cast<std::size_t>((frameStart_ + offset) & RingMask)]; };
    const int statusWord = ReplyWordOffsets[1];
    if (!IsWordMarker(at(statusWord - 1)) || at(ReplyWordOffsets[0] - 1) != StatusMarker ||
        !IsWordMarker(at(ReplyWordOffsets[2] - 1)))
        return false;
    unsigned char characters[WordLength];
    for (int place = 0; place < WordLength; ++place)
        characters[place] = at(statusWord + place);
    controllerStatusWord_ = HexWordValue(characters);
    return true;
}
