/*
 * Plays one controller: it logs the pieces received, answers each request program with a status
 * frame, and can repeat that frame at an interval. The caller passes in the time and sends the
 * returned bytes.
 */
#include "Controller.h"

#include "Frames.h"

#include <cstdio>

namespace cncsim {

Controller::Controller(Log& log, std::optional<std::uint32_t> status, std::chrono::milliseconds every)
    : log_(log), every_(every)
{
    status_.set(status);
}

std::string Controller::fromProgram(std::string_view data, Clock::time_point now)
{
    std::string replies;
    for (const std::string& piece : frames_.feed(data)) {
        log_.traffic("rx " + Readable(piece), now);
        if (IsRequestProgram(piece)) {
            replies += reply(now);
            // Each request restarts the interval from now; an interval of 0 means no repeats.
            nextRepeat_ = every_.count() > 0 ? std::optional(now + every_) : std::nullopt;
        }
    }
    return replies;
}

std::string Controller::repeatIfDue(Clock::time_point now)
{
    if (!nextRepeat_ || now < *nextRepeat_)
        return {};
    nextRepeat_ = now + every_;
    return reply(now);
}

void Controller::newConnection()
{
    // Drops a half-received piece and the pending repeat, while the status source carries on
    // across connections.
    frames_.clear();
    nextRepeat_.reset();
}

std::string Controller::reply(Clock::time_point now)
{
    // The word is drawn first, so the sequence number and script line read afterwards belong to
    // this reply.
    const std::uint32_t word = status_.next(now);
    const std::string frame = ReplyFrame(word, status_.sequence());
    char note[64];
    if (const auto line = status_.scriptLine())
        std::snprintf(note, sizeof note, " (status 0x%08X, script line %d)", word, *line);
    else
        std::snprintf(note, sizeof note, " (status 0x%08X)", word);
    log_.traffic("tx " + Readable(frame) + note, now);
    return frame;
}

}  // namespace cncsim
