/*
 * Checks how ReplyRing stores received bytes, finds the newest reply frame and decodes its status
 * word. Receive drives the ring through one or more poll ticks; a table of hand-made arrivals
 * covers framing, digits and wrapping. A second check feeds random ticks from StreamMaker to both
 * the ring and ReferenceRing, a byte-by-byte model, and compares results, positions and word after
 * each tick, then the stored bytes at the end.
 */
#include "ReplyRing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// What the poll tick does with bytes that arrived: as many as fit go in per tick, the rest on
// the next tick. Returns whether the last tick's decode completed.
bool Receive(ReplyRing& ring, const std::string& bytes)
{
    // Stays false for empty input, as no tick runs then.
    bool decoded = false;
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t count = std::min(bytes.size() - done, static_cast<std::size_t>(ring.WriteCapacity()));
        std::memcpy(ring.WriteArea(), bytes.data() + done, count);
        // The order matters: Commit moves the write position up to which the scan reads, and the
        // scan sets the frame start from which the decode counts its offsets.
        ring.Commit(static_cast<int>(count));
        ring.ScanReplyFrames();
        decoded = ring.DecodeReply();
        done += count;
    }
    return decoded;
}

// The defaults make a reply that decodes; a case changes single fields to spoil or vary one byte
// and leave the rest in place.
struct ReplyShape {
    char opener = '\x12';
    char statusMarker = 'H';
    char wordMarker = 'd';
    char lastMarker = '%';
    char closer = '\x14';
};

// A 35-byte reply: DC2, "H" at 9, first word at 10, markers at 23 and 33 around the status word
// at 24, DC4 at 34.
std::string Reply(const std::string& statusWord, ReplyShape shape = {})
{
    return std::string(1, shape.opener) + "abcdefgh" + shape.statusMarker + "00000001" + "ijklm" +
           shape.wordMarker + statusWord + "n" + shape.lastMarker + shape.closer;
}

std::string Filler(std::size_t count)
{
    return std::string(count, 'x');
}

TEST(ReplyRingTest, FramesPositionsAndStatusWord)
{
    // Positions are worked out from the lengths. In the wrapping case 100 + 35 + 8055 bytes reach
    // 8190, so the last five lie at 8190 to 8194: the DC2 is at 8191, and the three bytes past the
    // end are repeated at 0 to 2, leaving the write position at 3. For "1234ABCD" the letters
    // count as 24 to 27 and carry into the digit before them, which gives 0x12359ABB.
    const struct {
        const char* name;
        std::vector<std::string> arrivals;  // one entry per batch of received bytes
        std::int32_t frameStart;
        std::int32_t writePos;
        std::uint32_t word;
        std::vector<std::pair<int, std::string>> storage = {};  // bytes expected at positions
    } cases[] = {
        {"no DC4", {"ab\x12" "cd" + Reply("12345678").substr(0, 30)}, -1, 35, 0},
        {"the last of several DC2 opens the frame", {"\x12x" + Reply("00001234")}, 2, 37, 0x1234},
        {"a DC4 without DC2 is ignored", {"\x14z" + Reply("00001234")}, 2, 37, 0x1234},
        {"two frames in one batch: the newer wins", {Reply("00000001") + Reply("00000002")}, 35, 70, 2},
        {"frame split across two ticks", {Reply("00000042").substr(0, 20), Reply("00000042").substr(20)}, 0, 35,
         0x42},
        {"a later DC2 without DC4 keeps the frame", {Reply("00000042"), "\x12zz"}, 0, 38, 0x42},
        {"newer frame without markers keeps the word but moves the frame",
         {Reply("00000042"), Reply("00000099", {.statusMarker = 'h'})}, 35, 70, 0x42},
        {"wrong last marker", {Reply("00000042", {.lastMarker = 'D'})}, 0, 35, 0},
        {"0x92 opens and 0x94 closes a frame", {Reply("00000042", {.opener = '\x92', .closer = '\x94'})}, 0, 35,
         0x42},
        {"0xE4 is no \"d\"", {Reply("00000042", {.wordMarker = '\xE4'})}, 0, 35, 0},
        {"colon to equals are digits 10 to 13", {Reply("1234:;<=")}, 0, 35, 0x1234ABCD},
        {"letters are not hex digits", {Reply("1234ABCD")}, 0, 35, 0x12359ABB},
        {"question mark down to 8", {Reply("?>=<;:98")}, 0, 35, 0xFEDCBA98},
        {"word characters count on their low 7 bits", {Reply("\xB1\xB2" "345678")}, 0, 35, 0x12345678},
        {"digits below zero borrow", {Reply("0000000/")}, 0, 35, 0xFFFFFFFF},
        {"0x7F is a digit of -170", {Reply("0000000\x7F")}, 0, 35, 0xFFFFFF56},
        {"a short reply is decoded from the bytes beyond its DC4",
         {"\x12" "abcdefghH000000\x14" "012345d00000077n%"}, 0, 34, 0x77},
        {"a read running past the ring's end wraps, and the scan follows it",
         {Filler(100), Reply("00000042"), Filler(8190 - 135), "a\x12" "bc\x14"}, 8191, 3, 0x42,
         {{8190, "a\x12" "bc\x14"}, {0, "bc\x14"}}},
        {"before the first frame every scan starts at position 0",
         {Filler(8190), "a\x12" "bc\x14"}, -1, 3, 0},
        {"a frame near the ring's end is decoded across the wrap",
         {Filler(100), Reply("00000042"), Filler(8180 - 135), Reply("89:;<=>?")}, 8180, 23, 0x89ABCDEF},
        {"the frame's bytes are read again after the ring has lapped",
         {Reply("00000001"), Filler(ReplyRing::RingSize - 35), "." + Reply("00000002").substr(1, 33) + "."}, 0, 35, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new ring for each case, so a word of 0 or a frame start of -1 means that nothing was
        // decoded or framed.
        ReplyRing ring;
        for (const std::string& bytes : c.arrivals)
            Receive(ring, bytes);
        EXPECT_EQ(ring.FrameStart(), c.frameStart);
        EXPECT_EQ(ring.WritePos(), c.writePos);
        EXPECT_EQ(ring.ControllerStatusWord(), c.word);
        for (const auto& [position, bytes] : c.storage)
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(ring.Storage()) + position, bytes.size()), bytes)
                << "at " << position;
    }
}

TEST(ReplyRingTest, CommitRefusesCountsThatDoNotFit)
{
    ReplyRing ring;
    Receive(ring, Filler(8191));
    // Storage reaches 4096 bytes past the ring's 8192, so from position 8191 there is room for
    // 12288 - 8191 = 4097 bytes. 4098 is the first count too many.
    ASSERT_EQ(ring.WriteCapacity(), 4097);
    for (const int count : {-1, 4098}) {
        EXPECT_THROW(ring.Commit(count), std::invalid_argument) << count;
        EXPECT_EQ(ring.WritePos(), 8191);
    }
}

// The tick's rules read one byte at a time, as plainly as they can be written, to check the
// ring against.
class ReferenceRing {
public:
    // Takes the bytes as a single tick. They must fit between the write position and the end of
    // the storage, as the indexing has no bounds check; the test cuts its ticks to the ring's
    // WriteCapacity.
    bool Receive(const std::string& bytes)
    {
        const int count = static_cast<int>(bytes.size());
        for (int index = 0; index < count; ++index)
            storage_[writePos_ + index] = static_cast<unsigned char>(bytes[index]);
        const int end = writePos_ + count;
        // Bytes that ran past the ring's end are repeated at its front, because the scan and the
        // decode mask their positions and would otherwise find old bytes there.
        for (int position = 8192; position < end; ++position)
            storage_[position - 8192] = storage_[position];
        writePos_ = end & 0x1FFF;
        Scan();
        return Decode();
    }

    int writePos_ = 0;
    // -1 until a frame has been found; after that it is replaced only by the start of a newer one.
    int frameStart_ = -1;
    std::uint32_t word_ = 0;
    std::array<unsigned char, 12288> storage_{};

private:
    void Scan()
    {
        // The step comes before the read, so the scan begins just after the last frame's opener,
        // or at 0 when there is none yet. It rereads everything since that frame, which is how a
        // frame split across ticks gets completed.
        int p = frameStart_;
        int lastDc2 = -1;
        while (p != writePos_) {
            p = (p + 1) & 0x1FFF;
            // The byte at the write position has not been received in this lap, so it must not be
            // looked at.
            if (p == writePos_)
                break;
            // The top bit is dropped here, so 0x92 and 0x94 act as DC2 and DC4.
            const int c = storage_[p] & 0x7F;
            if (c == 0x12) {
                lastDc2 = p;
            } else if (c == 0x14 && lastDc2 != -1) {
                frameStart_ = lastDc2;
                // A further DC4 needs a new DC2 before it counts. The scan goes on to the write
                // position, so the last complete frame wins.
                lastDc2 = -1;
            }
        }
    }

    unsigned char At(int offset) const { return storage_[(frameStart_ + offset) & 0x1FFF]; }

    // The digit of a received character, by ranges of its 7-bit code.
    static int Digit(unsigned char character)
    {
        // Codes 0x30 to 0x3F give 0 to 15. Others are not refused: "A" gives 65 - 41 = 24, "/"
        // gives -1 and 0x7F gives 127 - 297 = -170.
        const int code = character & 0x7F;
        if (code < 0x40)
            return code - 48;
        if (code < 0x79)
            return code - 41;
        return code - 297;
    }

    bool Decode()
    {
        if (frameStart_ < 0)
            return false;
        // Markers are compared as whole bytes, unlike the digits, so 0xE4 does not pass for "d".
        const auto isWordMarker = [](unsigned char byte) { return byte == 'd' || byte == '%'; };
        if (!isWordMarker(At(23)) || At(9) != 'H' || !isWordMarker(At(33)))
            return false;
        // Signed and wider than the word, since digits may be negative or above 15. The cast then
        // reduces the sum modulo 2^32: seven zeros and "/" sum to -1, which becomes 0xFFFFFFFF.
        std::int64_t value = 0;
        for (int place = 0; place < 8; ++place)
            value = value * 16 + Digit(At(24 + place));
        word_ = static_cast<std::uint32_t>(value);
        return true;
    }
};

// Byte streams cut into ticks of random size. Each tick is dense (frame and marker bytes
// everywhere), sparse (a lone one here and there, so that the search has to find single bytes
// anywhere in a long stretch) or quiet (none, so the scanned stretch grows round the ring); now
// and then a well-formed reply makes a decode succeed.
class StreamMaker {
public:
    explicit StreamMaker(unsigned seed) : random_(seed) {}

    std::string Tick(int capacity)
    {
        struct Density {
            int favouredOneIn;  // 0: never
            int replyOneIn;
        };
        static constexpr Density densities[] = {{2, 20}, {150, 400}, {0, 0}};
        const Density density = densities[Pick(3)];
        // One tick in ten may be as long as the capacity allows, the others have up to 120 bytes.
        // The size is at least 1, because Receive runs no tick for empty bytes while ReferenceRing
        // would still decode.
        const int size = Pick(10) == 0 ? 1 + Pick(capacity) : 1 + Pick(120);
        std::string bytes;
        while (static_cast<int>(bytes.size()) < size) {
            // Zero is tested first because Pick(0) would ask for a range from 0 to -1.
            if (density.replyOneIn != 0 && Pick(density.replyOneIn) == 0)
                bytes += Reply(Word(), {.opener = Pick(2) ? '\x12' : '\x92', .closer = Pick(2) ? '\x14' : '\x94'});
            else if (density.favouredOneIn != 0 && Pick(density.favouredOneIn) == 0)
                bytes += Favoured();
            else
                bytes += Plain();
        }
        // A reply added last may overshoot the size. Cutting it keeps the tick within the capacity
        // and also yields frames that break off.
        bytes.resize(static_cast<std::size_t>(size));
        return bytes;
    }

private:
    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }

    char Favoured()
    {
        static constexpr char favoured[] = {'\x12', '\x14', '\x92', '\x94', 'H', 'd', '%'};
        return favoured[Pick(7)];
    }

    // Any byte that neither opens nor closes a frame.
    char Plain()
    {
        char byte;
        do
            byte = static_cast<char>(Pick(256));
        while ((byte & 0x7F) == 0x12 || (byte & 0x7F) == 0x14);
        return byte;
    }

    std::string Word()
    {
        std::string word;
        // About a quarter of the characters are arbitrary bytes, so words also hold odd digits,
        // and now and then a DC2 or DC4 inside the frame.
        for (int place = 0; place < 8; ++place)
            word += Pick(4) == 0 ? static_cast<char>(Pick(256)) : "0123456789:;<=>?"[Pick(16)];
        return word;
    }

    std::mt19937 random_;
};

TEST(ReplyRingTest, AgreesWithTheRulesReadByteAtATime)
{
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        ReplyRing ring;
        ReferenceRing reference;
        StreamMaker stream(seed);
        int decodedWords = 0;
        for (int tick = 0; tick < 3000; ++tick) {
            // Limited to the ring's capacity so that Receive takes it in one tick, as the
            // reference does.
            const std::string bytes = stream.Tick(ring.WriteCapacity());
            const std::uint32_t before = reference.word_;
            const bool decoded = Receive(ring, bytes);
            ASSERT_EQ(decoded, reference.Receive(bytes)) << "tick " << tick;
            ASSERT_EQ(ring.FrameStart(), reference.frameStart_) << "tick " << tick;
            ASSERT_EQ(ring.WritePos(), reference.writePos_) << "tick " << tick;
            ASSERT_EQ(ring.ControllerStatusWord(), reference.word_) << "tick " << tick;
            // Counts changes of the word, so decoding the same word again adds nothing.
            decodedWords += reference.word_ != before;
        }
        ASSERT_TRUE(std::equal(reference.storage_.begin(), reference.storage_.begin() + ReplyRing::RingSize,
                               ring.Storage()));
        EXPECT_GT(decodedWords, 100);  // the streams really exercise the decode
    }
}

}  // namespace
