#pragma once
// A controller's reply as the program's poll reads it, with the status word's eight characters
// given as they travel (each 0x30 + a hex digit: "1234:;<=" is 0x1234ABCD).

#include <string>

// DC2 at 0, "H" at 9, markers at 23 and 33, the status word at 24..31.
inline std::string ReplyFrame(const std::string& statusWord)
{
    return "\x12" "12345678H0000000012345d" + statusWord + "%d" "\x14";
}

// A whole reply as a controller sends it, program text around the status word's characters at
// offsets 24..31.
inline std::string ControllerReply(const std::string& statusWord)
{
    return "\x12%\rO9000\rH00000001\rN001d" + statusWord + "\rd\r%\x14";
}
