#pragma once
// What the simulated controller makes of the program's frames and what it answers, as plain
// functions over bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Cuts the received data into pieces, each ending with a DC4 that closes a DC2 frame (so a
// clearing program, which opens with a stray DC4, stays one piece). Pieces longer than
// MaxPiece come out unfinished rather than growing without end.
class FrameCollector {
public:
    static constexpr std::size_t MaxPiece = 4096;
    std::vector<std::string> feed(std::string_view data);
    void clear() { pending_.clear(); }

private:
    std::string pending_;
};

// The status word the controller reports: fixed, or counting its replies in the low 16 bits
// under 0xC0DE.
class StatusWord {
public:
    static constexpr std::uint32_t CounterBase = 0xC0DE0000;
    void setFixed(std::uint32_t word) { fixed_ = word; }
    void setCounting() { fixed_.reset(); }
    // The word for the next reply, and that reply's sequence number (1, 2, ...).
    std::uint32_t next();
    std::uint32_t sequence() const { return sequence_; }

private:
    std::optional<std::uint32_t> fixed_;
    std::uint32_t sequence_ = 0;
};

}  // namespace cncsim
