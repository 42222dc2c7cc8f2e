#pragma once
// Cuts the data the program sends into its frames, whatever pieces the transport delivers.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cncsim {

// Each piece ends with a DC4 that closes a DC2 frame (so a clearing program, which opens with
// a stray DC4, stays one piece). Pieces longer than MaxPiece come out unfinished rather than
// growing without end, so junk without frames costs bounded memory.
class FrameCollector {
public:
    static constexpr std::size_t MaxPiece = 4096;
    std::vector<std::string> feed(std::string_view data);
    void clear() { pending_.clear(); }

private:
    std::string pending_;
};

}  // namespace cncsim
