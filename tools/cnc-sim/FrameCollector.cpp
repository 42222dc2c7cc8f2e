/*
 * Gathers bytes in pending_ across calls, so a frame split over several reads comes out in one
 * piece with the call that brings its closing DC4.
 */
#include "FrameCollector.h"

#include "Frames.h"

namespace cncsim {

std::vector<std::string> FrameCollector::feed(std::string_view data)
{
    std::vector<std::string> pieces;
    for (char c : data) {
        pending_ += c;
        const bool closesFrame = c == DC4 && pending_.find(DC2) != std::string::npos;
        if (closesFrame || pending_.size() >= MaxPiece) {
            pieces.push_back(std::move(pending_));
            pending_.clear();
        }
    }
    return pieces;
}

}  // namespace cncsim
