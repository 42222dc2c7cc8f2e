/*
 * Turns bytes into log text, recognises the program's request and builds the reply to it, keeping
 * no state between calls.
 */
#include "Frames.h"

#include <array>
#include <cstdio>

namespace cncsim {

namespace {

constexpr std::array<const char*, 32> ControlNames = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
    "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

// Always eight characters, top nibble first. Values 10 to 15 come out as ':' to '?' rather than as
// letters: 0x1A gives "0000001:".
std::string WordDigits(std::uint32_t word)
{
    std::string digits;
    for (int shift = 28; shift >= 0; shift -= 4)
        digits += static_cast<char>(0x30 + ((word >> shift) & 0xF));
    return digits;
}

}  // namespace

std::string Readable(std::string_view bytes)
{
    std::string out;
    for (char c : bytes) {
        // Where char is signed, bytes from 0x80 would otherwise be negative and miss the 0x80 test
        // below.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < ControlNames.size()) {
            out += '<';
            out += ControlNames[byte];
            out += '>';
        } else if (byte == 0x7F) {
            out += "<DEL>";
        } else if (byte == '<') {
            out += "<LT>";
        } else if (byte >= 0x80) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<x%02X>", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

bool IsRequestProgram(std::string_view frame)
{
    // The last DC2 counts, so an unfinished frame before it in the same piece is ignored.
    const auto open = frame.rfind(DC2);
    if (open == std::string_view::npos)
        return false;
    const auto close = frame.find(DC4, open);
    // Without a closing DC4 the body runs to the end of the piece.
    std::string_view body = frame.substr(open + 1, close == std::string_view::npos ? close : close - open - 1);
    bool programNumber = false, requestLine = false;
    while (!body.empty()) {
        // Whole lines are compared, so "N001" does not pass for "N0"; the last line needs no CR.
        const auto end = body.find(CR);
        const std::string_view line = body.substr(0, end);
        programNumber = programNumber || line == "O9000";
        requestLine = requestLine || line == "N0";
        body.remove_prefix(end == std::string_view::npos ? body.size() : end + 1);
    }
    return programNumber && requestLine;
}

std::string ReplyFrame(std::uint32_t status, std::uint32_t sequence)
{
    std::string frame;
    frame += DC2;
    frame += "%\rO9000\r";
    frame += 'H';
    frame += WordDigits(sequence);
    frame += "\rN001";
    frame += 'd';
    frame += WordDigits(status);
    frame += CR;
    frame += '%';
    frame += DC4;
    return frame;
}

}  // namespace cncsim
