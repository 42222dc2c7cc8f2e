/*
 * Checks the reply frame byte by byte, which programs count as a request, and how control bytes
 * are written out for the log. All three functions depend on their arguments alone, so no case
 * needs any set-up.
 */
#include "Frames.h"

#include <gtest/gtest.h>

namespace {

// The word at offset 24 the way the program reads it: 8 characters, each 0x30 + digit.
std::uint32_t StatusOf(const std::string& reply)
{
    // Each character gives 4 bits, the highest first: '?' is 0x3F and stands for F.
    std::uint32_t word = 0;
    for (int k = 0; k < 8; ++k)
        word = (word << 4) | static_cast<std::uint32_t>((reply.at(24 + k) & 0x7F) - 0x30);
    return word;
}

TEST(ReplyFrame, HasTheLayoutTheProgramDecodes)
{
    // The values cover all digits from 0 to F. Those become the characters 0x30 to 0x3F, so no
    // status can put a DC4 into the frame and end it early.
    for (const std::uint32_t status : {0u, 0x1234ABCDu, 0xFEDCBA98u, 0xFFFFFFFFu}) {
        const std::string reply = cncsim::ReplyFrame(status, 7);
        ASSERT_EQ(reply.size(), 35u);
        EXPECT_EQ(reply.front(), '\x12');
        EXPECT_EQ(reply[9], 'H');
        EXPECT_EQ(reply.substr(10, 8), "00000007");
        EXPECT_EQ(reply[23], 'd');
        EXPECT_EQ(StatusOf(reply), status);
        EXPECT_TRUE(reply[33] == 'd' || reply[33] == '%');
        EXPECT_EQ(reply.back(), '\x14');
        EXPECT_EQ(reply.find('\x14'), reply.size() - 1) << "no DC4 inside";
    }
    EXPECT_EQ(cncsim::ReplyFrame(0x1234ABCD, 1).substr(24, 8), "1234:;<=");
}

TEST(IsRequestProgram, NeedsTheProgramNumberAndTheRequestLine)
{
    // Junk before the DC2 does no harm, and the v1 and D10831 lines are not needed. N000011 also
    // starts with N0, so the whole line has to match. The last case has the right lines but no DC2
    // or DC4 around them.
    const struct {
        std::string frame;
        bool request;
    } cases[] = {
        {"\x12%\rO9000\rN0\rv1\rD10831\r%\x14", true},
        {"junk\x12%\rO9000\rN0\r%\x14", true},
        {"\x12%\rO9000\rN000011\rG00X0\r%\x14", false},
        {"\x14\x12%\rO9000\rN1\r%\x14", false},
        {"\x12%\rO9001\rN0\r%\x14", false},
        {"O9000\rN0\r", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cncsim::IsRequestProgram(c.frame), c.request) << cncsim::Readable(c.frame);
}

TEST(Readable, NamesControlBytesAndEscapesTheRest)
{
    // The length 8 keeps the final NUL in the string. '<' itself is written <LT>, so it cannot be
    // mistaken for the start of a name.
    EXPECT_EQ(cncsim::Readable(std::string("\x12" "a<b\r\x7f\xff\x00", 8)), "<DC2>a<LT>b<CR><DEL><xFF><NUL>");
}

}  // namespace
