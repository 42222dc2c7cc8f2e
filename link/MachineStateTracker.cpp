#include "MachineStateTracker.h"

#include "ComPort.h"
#include "ValueText.h"

#include <time.h>

#include <algorithm>
#include <utility>

using namespace std::chrono;

namespace {

template <class Clock>
typename Clock::time_point CoarseNow(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return typename Clock::time_point(duration_cast<typename Clock::duration>(seconds(now.tv_sec) + nanoseconds(now.tv_nsec)));
}

} // namespace

steady_clock::time_point CoarseSteadyNow()
{
    return CoarseNow<steady_clock>(CLOCK_MONOTONIC_COARSE);
}

system_clock::time_point CoarseWallNow()
{
    return CoarseNow<system_clock>(CLOCK_REALTIME_COARSE);
}

MachineStateTracker::MachineStateTracker(std::string machine, MachineProfile profile, StateClocks clocks)
    : machine_(std::move(machine)), profile_(std::move(profile)), decision_(profile_), clocks_(std::move(clocks))
{
}

void MachineStateTracker::SetProfile(MachineProfile profile)
{
    decision_ = MachineStateDecision(profile);
    profile_ = std::move(profile);
    if (!recording_)
        return;
    // The same index may now name another state: Enter tells that as a change too.
    const steady_clock::time_point now = clocks_.Steady();
    Enter(DecideAt(now), now);
}

void MachineStateTracker::LinkBegun()
{
    const system_clock::time_point wall = clocks_.Wall();
    anchorSteady_ = clocks_.Steady();
    anchorWall_ = recording_ ? std::max(wall, sinceWall_) : wall;
    lastError_.clear();
    // Link pressed again on a running link: its replies still tell where the machine stands.
    if (!linked_) {
        newestReply_.reset();
        linkedSince_ = anchorSteady_;
    }
    if (recording_) {
        Decide();
        return;
    }
    recording_ = true;
    // The first row says where the machine stood when recording began.
    Enter(DecideAt(anchorSteady_), anchorSteady_);
}

void MachineStateTracker::StatusDecoded(std::uint32_t word)
{
    word_ = word;
    // One clock reading serves the reply's time and the decision: the tick pays for one.
    const steady_clock::time_point now = clocks_.Steady();
    newestReply_ = now;
    DecideNow(now);
    decidedThisTick_ = true;
}

void MachineStateTracker::LineChanged(const LineStatus& status)
{
    // A reply from before the line went off says nothing of the link that comes up now, which
    // gets its own time to answer.
    if (status.DSR && !linked_) {
        linkedSince_ = clocks_.Steady();
        newestReply_.reset();
    }
    linked_ = status.DSR;
    Decide();
}

void MachineStateTracker::LinkFailed(const std::string& message, const std::string& detail)
{
    lastError_ = TextWithDetail(message, detail);
}

void MachineStateTracker::Ticked()
{
    // The session ends each tick with this, after the tick's decoded word: a tick that decoded
    // one has just decided on a fresh reply, and no time-driven change can have come since.
    if (std::exchange(decidedThisTick_, false))
        return;
    Decide();
}

system_clock::time_point MachineStateTracker::Stamp(steady_clock::time_point now) const
{
    const auto stamp = anchorWall_ + duration_cast<system_clock::duration>(now - anchorSteady_);
    return std::max(stamp, sinceWall_);
}

ReplyAge MachineStateTracker::RepliesAt(steady_clock::time_point now) const
{
    return ::RepliesAt(newestReply_, linkedSince_, now, profile_.StaleAfter);
}

MachineStateId MachineStateTracker::DecideAt(steady_clock::time_point now) const
{
    return decision_.Decide(linked_, RepliesAt(now), word_.value_or(0));
}

void MachineStateTracker::Decide()
{
    DecideNow(clocks_.Steady());
}


void MachineStateTracker::DecideNow(steady_clock::time_point now)
{
    if (!recording_)
        return;
    const MachineStateId state = DecideAt(now);
    if (state != current_)
        Enter(state, now);
}

void MachineStateTracker::Enter(MachineStateId state, steady_clock::time_point now)
{
    current_ = state;
    const MachineStateDefinition& definition = CurrentDefinition();
    // Another index may name what was handed on last (a profile read again): no new row.
    if (handedOn_ && handedOn_->first == definition.Name && handedOn_->second == definition.Category)
        return;
    handedOn_.emplace(definition.Name, definition.Category);
    sinceWall_ = Stamp(now);
    sinceSteady_ = now;
    if (!OnChange)
        return;
    OnChange({machine_, UtcMs(sinceWall_), definition.Name,
              definition.Category, word_.value_or(0), definition.Colour});
}
