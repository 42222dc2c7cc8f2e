#pragma once
// The NC programs the link sends to the controller: each is word-address text ("%" line,
// program-number line, N lines, closing "%" line) framed by DC2 ... DC4 and written to the port
// in one piece. Lines end with a bare CR; no LF is ever sent.
//
// Argument texts (a request, an MDI block) are inserted byte for byte: nothing validates or
// escapes them, so CRs, DC2 and DC4 inside them go out as they are.

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

// The fixed pieces every frame is put together from, built once when the program starts.
namespace ProgramText {
inline constexpr unsigned char Dc2Code = 0x12;
inline constexpr unsigned char Dc4Code = 0x14;
extern const std::string Dc2;            // 0x12, opens a frame
extern const std::string Dc4;            // 0x14, closes a frame (and leads the clearing program)
extern const std::string Percent;        // "%", first and last line of every program
extern const std::string Cr;             // 0x0D, ends every line
extern const std::string ProgramNumber;  // "O9000"
extern const std::string ClearingLine;   // "N1", the clearing program's only N line
extern const std::string MdiLine;        // "N000011", ahead of an MDI block
extern const std::string RequestLine;    // "N0", first piece of the link request
extern const std::string RequestV;       // "v"
extern const std::string RequestD;       // "D"
}  // namespace ProgramText

// DC4 DC2 "%" CR "O9000" CR "N1" CR "%" DC4: 15 bytes.
std::string ClearingProgram();
// DC2 "%" CR "O9000" CR <request> CR "%" DC4: 12 bytes plus the request.
std::string RequestProgram(std::string_view request);
// DC2 "%" CR "O9000" CR "N000011" CR <block> CR "%" DC4: 20 bytes plus the block.
std::string MdiBlockProgram(std::string_view block);
// The request the Link command sends: "N0" CR "v" "1" CR "D" "10831" (12 bytes).
std::string LinkRequestText();

// Shortest and longest MDI interval the port-settings dialog offers, in milliseconds.
inline constexpr std::int32_t MinMdiInterval = 600;
inline constexpr std::int32_t MaxMdiInterval = 5000;

// The wait after each MDI block for a stored MDI interval in milliseconds. The dialog keeps the
// interval within 600..5000, but a hand-edited settings file can hold anything: a value outside
// that range is clamped into it, so a wait is never negative, zero or endless.
std::chrono::milliseconds MdiInterval(std::int32_t sleepTime);

// Sends several MDI blocks in order: for each block, send(block), then
// wait(MdiInterval(sleepTime)). The last block waits too, and the wait happens whether or not
// send wrote anything (send is expected to skip the block quietly while the line is down).
// An exception from send or wait ends the sequence there and passes on.
void SendMdiBlocks(std::span<const std::string> blocks, std::int32_t sleepTime,
                   const std::function<void(const std::string&)>& send,
                   const std::function<void(std::chrono::milliseconds)>& wait);
