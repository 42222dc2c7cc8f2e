#pragma once
// The program's frames as the simulated controller reads them and the reply it answers with,
// as plain functions over bytes.

#include <cstdint>
#include <string>
#include <string_view>

namespace cncsim {

inline constexpr char DC2 = 0x12;
inline constexpr char DC4 = 0x14;
inline constexpr char CR = 0x0D;

// The bytes as one printable line: control characters by name in angle brackets ("<DC2>",
// "<CR>"), '<' as "<LT>", bytes from 0x80 as "<xHH>", everything else as it is.
std::string Readable(std::string_view bytes);

// A program frame asks for the status when, between its DC2 and DC4, it has the program
// number line "O9000" and the line "N0".
bool IsRequestProgram(std::string_view frame);

// The reply the program decodes: DC2, "%" CR "O9000" CR, "H" at offset 9, the first word
// (here the reply's sequence number) at 10..17, CR "N001", "d" at 23, the status word at
// 24..31, CR, "%" at 33, DC4. Word digits go out as 0x30 + value, most significant first.
std::string ReplyFrame(std::uint32_t status, std::uint32_t sequence);

}  // namespace cncsim
