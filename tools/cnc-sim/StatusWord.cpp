/*
 * Gives each reply its status word: next() counts the reply, given() picks the scripted, fixed or
 * counting word, and the flip comes last.
 */
#include "StatusWord.h"

namespace cncsim {

void StatusWord::play(StatusScript script, Clock::time_point start)
{
    script_ = std::move(script);
    scriptStart_ = start;
    playing_ = true;
}

bool StatusWord::resumeScript()
{
    playing_ = script_.has_value();
    return playing_;
}

std::uint32_t StatusWord::next(Clock::time_point now)
{
    // Counted first, so the first reply is number 1 and unflipped.
    ++sequence_;
    return given(now) ^ (sequence_ % 2 == 0 ? flip_ : 0);
}

std::uint32_t StatusWord::given(Clock::time_point now)
{
    scriptLine_.reset();
    if (playing_) {
        const ScriptStep& step = script_->stepAt(std::chrono::duration_cast<std::chrono::milliseconds>(now - scriptStart_));
        scriptLine_ = step.line;
        return step.word;
    }
    // The mask makes reply 65536 wrap to 0xC0DE0000.
    return fixed_ ? *fixed_ : CounterBase + (sequence_ & 0xFFFF);
}

}  // namespace cncsim
