#pragma once
// The machine's state as the link runs: each decoded status word, each line change and each poll
// tick is turned into one of the profile's states (or "No link" / "No reply"), and every change
// of state is handed on once, stamped, for the history and for publishing. It observes the link
// session from the first Link on, whatever windows are open, so nothing the machine does goes
// unrecorded because nobody was looking.
//
// Times: a change's stamp is wall-clock time, but it advances by the monotonic clock from the
// newest Link on, so a clock step (by hand, or a time service correcting it) never makes a state
// last a negative or a doubled time. The stamp is taken from the wall clock again at each Link,
// never earlier than the newest stamp already given.

#include "LinkSession.h"
#include "MachineProfile.h"
#include "MachineState.h"
#include "StateHistory.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

// The monotonic and the wall clock read the cheap way (their coarse forms: the same clocks, to a
// few milliseconds): every poll tick reads them, and a state's or a log line's time needs no
// finer grain. Each may lag its fine reading by that much, never lead it.
std::chrono::steady_clock::time_point CoarseSteadyNow();
std::chrono::system_clock::time_point CoarseWallNow();

// The wall clock for stamps and the monotonic clock for durations; tests set both by hand.
struct StateClocks {
    std::function<std::chrono::system_clock::time_point()> Wall = std::chrono::system_clock::now;
    std::function<std::chrono::steady_clock::time_point()> Steady = CoarseSteadyNow;
};

class MachineStateTracker : public LinkObserver {
public:

    // machine: the name the history and the publishers know the machine by.
    MachineStateTracker(std::string machine, MachineProfile profile, StateClocks clocks = {});

    // Called with each change of state, on the session's thread, from the first Link on.
    std::function<void(const StateChange&)> OnChange;

    // A new profile (edited, or read again) decides the state at once.
    void SetProfile(MachineProfile profile);
    const MachineProfile& Profile() const { return profile_; }
    const std::string& Machine() const { return machine_; }

    // Whether a Link has begun, and so whether changes are being handed on.
    bool Recording() const { return recording_; }
    MachineStateId Current() const { return current_; }
    const MachineStateDefinition& CurrentDefinition() const { return MachineStateDefinitionOf(profile_, current_); }
    // When the current state began, as stamped; on the monotonic clock for how long it has held.
    std::chrono::system_clock::time_point Since() const { return sinceWall_; }
    std::chrono::steady_clock::time_point SinceSteady() const { return sinceSteady_; }
    // The newest decoded word and when it was decoded; none before the first decode.
    std::optional<std::uint32_t> StatusWord() const { return word_; }
    std::optional<std::chrono::steady_clock::time_point> NewestReply() const { return newestReply_; }
    // The newest failure the session reported ("" when none since the newest Link): the
    // component's message, then the device's own words if any.
    const std::string& LastError() const { return lastError_; }

    void LinkBegun() override;
    void StatusDecoded(std::uint32_t word) override;
    void LineChanged(const LineStatus& status) override;
    void LinkFailed(const std::string& message, const std::string& detail) override;
    void Ticked() override;

    // The stamp of a moment of the monotonic clock, as the states are stamped: from the newest
    // Link's wall time on by the monotonic clock, never before the current state's stamp. Every
    // time the recording hands on is stamped so, and so agrees with the states' times.
    std::chrono::system_clock::time_point Stamp(std::chrono::steady_clock::time_point now) const;
    // How the controller's replies stand now, by the profile's StaleAfter (MachineState.h).
    ReplyAge RepliesAt(std::chrono::steady_clock::time_point now) const;

private:
    MachineStateId DecideAt(std::chrono::steady_clock::time_point now) const;
    void Decide();
    void DecideNow(std::chrono::steady_clock::time_point now);
    // Makes state the current one from now and hands the change on.
    void Enter(MachineStateId state, std::chrono::steady_clock::time_point now);

    std::string machine_;
    MachineProfile profile_;
    MachineStateDecision decision_;
    StateClocks clocks_;
    bool recording_ = false;
    bool linked_ = false;
    MachineStateId current_ = NoLinkState;
    std::optional<std::uint32_t> word_;
    std::optional<std::chrono::steady_clock::time_point> newestReply_;
    std::string lastError_;
    bool decidedThisTick_ = false;  // a word was decoded since the newest Ticked
    // Since when DSR has been on in this Link: the first reply is awaited from here.
    std::chrono::steady_clock::time_point linkedSince_{};
    // The state last handed on, by name and category.
    std::optional<std::pair<std::string, StateCategory>> handedOn_;
    std::chrono::system_clock::time_point sinceWall_{};
    std::chrono::steady_clock::time_point sinceSteady_{};
    // The wall time and monotonic time read together at the newest Link.
    std::chrono::system_clock::time_point anchorWall_{};
    std::chrono::steady_clock::time_point anchorSteady_{};
};
