/*
 * Pins the bytes of the programs sent over the link, and the wait that follows MDI blocks.
 * Expected frames are written as hex text and turned into bytes by Bytes, so a mismatch in one
 * byte fails the comparison. SendMdiBlocks gets its sender and its wait as callables, which lets
 * the test log the steps in order without sleeping.
 */
#include "ProgramFrames.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <vector>

namespace {

// "12 25 0D" -> the three bytes.
std::string Bytes(const std::string& hex)
{
    std::istringstream in(hex);
    std::string result;
    unsigned value;
    // Extraction fails at the end of the text, which ends the loop; an empty text gives no bytes.
    while (in >> std::hex >> value)
        result += static_cast<char>(value);
    return result;
}

TEST(ProgramFramesTest, FramesAreByteExact)
{
    // Nine bytes that open the request and MDI frames alike. The space at the end matters: more
    // hex is appended, and without it "0D" and "4E" would be read as one number.
    const std::string head = "12 25 0D 4F 39 30 30 30 0D ";
    // The request with control characters is built with its length, 5, because the NUL in it would
    // otherwise end the string after three characters.
    const struct {
        const char* name;
        std::string frame;
        std::string expected;
    } cases[] = {
        {"clearing program", ClearingProgram(), Bytes("14 12 25 0D 4F 39 30 30 30 0D 4E 31 0D 25 14")},
        {"link request text", LinkRequestText(), Bytes("4E 30 0D 76 31 0D 44 31 30 38 33 31")},
        {"link request program", RequestProgram(LinkRequestText()),
         Bytes(head + "4E 30 0D 76 31 0D 44 31 30 38 33 31 0D 25 14")},
        {"empty request", RequestProgram(""), Bytes(head + "0D 25 14")},
        {"empty MDI block", MdiBlockProgram(""), Bytes(head + "4E 30 30 30 30 31 31 0D 0D 25 14")},
        {"MDI block", MdiBlockProgram("G0X1"), Bytes(head + "4E 30 30 30 30 31 31 0D 47 30 58 31 0D 25 14")},
        {"control characters in a request",
         RequestProgram(std::string("\x12\x14\r\0\x94", 5)), Bytes(head + "12 14 0D 00 94 0D 25 14")},
        {"control characters in a block",
         MdiBlockProgram("\x14\x12"), Bytes(head + "4E 30 30 30 30 31 31 0D 14 12 0D 25 14")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.frame, c.expected);
    }
    EXPECT_EQ(ClearingProgram().size(), 15u);
    EXPECT_EQ(RequestProgram(LinkRequestText()).size(), 24u);
}

TEST(ProgramFramesTest, MdiIntervalIsClampedIntoTheDialogRange)
{
    // Values on both sides of each limit, 599 and 600, 5000 and 5001, fix where clamping starts;
    // the two extremes show that it holds over the whole range of the stored type.
    const struct {
        std::int32_t stored;
        std::chrono::milliseconds wait;
    } cases[] = {
        {INT32_MIN, std::chrono::milliseconds(600)}, {-1, std::chrono::milliseconds(600)},
        {0, std::chrono::milliseconds(600)},         {599, std::chrono::milliseconds(600)},
        {600, std::chrono::milliseconds(600)},       {3000, std::chrono::milliseconds(3000)},
        {5000, std::chrono::milliseconds(5000)},     {5001, std::chrono::milliseconds(5000)},
        {INT32_MAX, std::chrono::milliseconds(5000)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MdiInterval(c.stored), c.wait) << "stored " << c.stored;
}

TEST(ProgramFramesTest, SendMdiBlocksWaitsAfterEveryBlockIncludingTheLast)
{
    const std::vector<std::string> blocks{"G0X1", "", "M30"};
    const struct {
        // 1500 is used as it is, while -20 becomes 600, so the stored time is clamped on this path
        // too.
        std::int32_t sleepTime;
        std::string waitText;
    } cases[] = {{1500, "wait 1500"}, {-20, "wait 600"}};
    for (const auto& c : cases) {
        std::vector<std::string> steps;
        // A sender that skips every block, as with the line down, still gets every wait.
        SendMdiBlocks(
            blocks, c.sleepTime, [&](const std::string& block) { steps.push_back("send " + block); },
            [&](std::chrono::milliseconds wait) { steps.push_back("wait " + std::to_string(wait.count())); });
        const std::vector<std::string> expected{"send G0X1", c.waitText, "send ",     c.waitText,
                                                "send M30",  c.waitText};
        EXPECT_EQ(steps, expected);
    }
}

}  // namespace
