/*
 * Builds the framed programs by wrapping a body in one shared head and tail, and paces a run of
 * MDI blocks. SendMdiBlocks touches no port and adds no frame itself: it hands each block as given
 * to the caller's send and leaves the pause to the caller's wait.
 */
#include "ProgramFrames.h"

#include <algorithm>

namespace ProgramText {
const std::string Dc2(1, static_cast<char>(Dc2Code));
const std::string Dc4(1, static_cast<char>(Dc4Code));
const std::string Percent = "%";
const std::string Cr = "\r";
const std::string ProgramNumber = "O9000";
const std::string ClearingLine = "N1";
const std::string MdiLine = "N000011";
const std::string RequestLine = "N0";
const std::string RequestV = "v";
const std::string RequestD = "D";
}  // namespace ProgramText

using namespace ProgramText;

namespace {

// The head every program shares: DC2 "%" CR "O9000" CR.
std::string ProgramHead()
{
    return Dc2 + Percent + Cr + ProgramNumber + Cr;
}

// The tail every program shares: CR "%" DC4, closing the last line and the frame.
std::string ProgramTail()
{
    // The CR comes first so that a body is passed without one of its own.
    return Cr + Percent + Dc4;
}

}  // namespace

std::string ClearingProgram()
{
    return Dc4 + ProgramHead() + ClearingLine + ProgramTail();
}

std::string RequestProgram(std::string_view request)
{
    return ProgramHead() + std::string(request) + ProgramTail();
}

std::string MdiBlockProgram(std::string_view block)
{
    return ProgramHead() + MdiLine + Cr + std::string(block) + ProgramTail();
}

std::string LinkRequestText()
{
    // Has no closing CR because the tail in RequestProgram supplies it; framed there, these 12
    // bytes become 24.
    return RequestLine + Cr + RequestV + std::to_string(1) + Cr + RequestD + std::to_string(10831);
}

std::chrono::milliseconds MdiInterval(std::int32_t sleepTime)
{
    // A stored 0 gives 600 ms, and 9000 gives 5000 ms.
    return std::chrono::milliseconds(std::clamp(sleepTime, MinMdiInterval, MaxMdiInterval));
}

void SendMdiBlocks(std::span<const std::string> blocks, std::int32_t sleepTime,
                   const std::function<void(const std::string&)>& send,
                   const std::function<void(std::chrono::milliseconds)>& wait)
{
    const auto interval = MdiInterval(sleepTime);
    for (const std::string& block : blocks) {
        send(block);
        wait(interval);
    }
}
