/*
 * Checks how a byte stream is cut into pieces, each ending with a frame, whatever the sizes of the
 * reads. Collect feeds a stream in chosen portions to one collector, which keeps an unfinished
 * piece from one feed to the next, and gathers what comes out in order.
 */
#include "FrameCollector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using cncsim::FrameCollector;

namespace {

const std::string Request = "\x12%\rO9000\rN0\rv1\rD10831\r%\x14";
// The leading DC4 is the hard part: no DC2 comes before it, so it must not end a piece.
const std::string Clearing = "\x14\x12%\rO9000\rN1\r%\x14";

// Feeds the stream cut after each of the given lengths (the rest in one last piece).
std::vector<std::string> Collect(const std::string& stream, const std::vector<std::size_t>& cuts)
{
    // The cuts may add up to the stream's length at most, as substr throws beyond it. If they use
    // it up exactly, as in the byte by byte case, the last feed is empty and must yield nothing.
    FrameCollector collector;
    std::vector<std::string> pieces;
    std::size_t at = 0;
    for (std::size_t length : cuts) {
        for (auto& piece : collector.feed(stream.substr(at, length)))
            pieces.push_back(piece);
        at += length;
    }
    for (auto& piece : collector.feed(stream.substr(at)))
        pieces.push_back(piece);
    return pieces;
}

TEST(FrameCollector, FindsFramesHoweverTheReadsCutThem)
{
    const struct {
        const char* name;
        std::string stream;
        std::vector<std::size_t> cuts;
        std::vector<std::string> pieces;
    } cases[] = {
        {"whole", Request, {}, {Request}},
        {"byte by byte", Request, std::vector<std::size_t>(Request.size(), 1), {Request}},
        {"cut after DC2", Request, {1}, {Request}},
        {"cut before DC4", Request, {Request.size() - 1}, {Request}},
        {"two in one read", Request + Request, {}, {Request, Request}},
        {"second cut in half", Request + Request, {Request.size() + 5}, {Request, Request}},
        {"clearing program stays one piece", Clearing + Request, {3}, {Clearing, Request}},
        {"junk between frames goes with the next frame", Request + "junk\x14" + Request, {},
         {Request, "junk\x14" + Request}},
        {"half a frame waits", Request + "\x12%\rO90", {}, {Request}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Collect(c.stream, c.cuts), c.pieces) << c.name;
}

// Without a limit, input that never holds a frame would be stored for ever. Three full pieces come
// out, and the remaining 10 bytes wait and go out in front of the next frame.
TEST(FrameCollector, JunkWithoutFramesComesOutInBoundedPieces)
{
    FrameCollector collector;
    const auto pieces = collector.feed(std::string(3 * FrameCollector::MaxPiece + 10, 'x'));
    ASSERT_EQ(pieces.size(), 3u);
    for (const auto& piece : pieces)
        EXPECT_EQ(piece.size(), FrameCollector::MaxPiece);
    EXPECT_EQ(collector.feed(Request), std::vector<std::string>{std::string(10, 'x') + Request});
}

// If the half frame were still there, "\r%" and DC4 would finish it as a piece of its own. After
// clear() they are junk without a DC2, so they stay with the request that follows.
TEST(FrameCollector, ClearForgetsHalfAFrame)
{
    FrameCollector collector;
    EXPECT_TRUE(collector.feed("\x12%\rO9000\rN0").empty());
    collector.clear();
    EXPECT_EQ(collector.feed("\r%\x14" + Request), std::vector<std::string>{"\r%\x14" + Request});
}

}  // namespace
