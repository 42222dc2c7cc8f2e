#pragma once
// Turns what one link session reports into the link's published state: waiting from the open
// until the first decoded reply and whenever DSR is off, polling while replies decode, stale
// once no reply was decoded for longer than the profile's StaleAfter (polling again with the
// next), lost or refused with the error text when the link fails, closed when the service
// closes it. Status words go to the board as decoded, with the time of the reply (the board
// publishes changes only).

#include "LinkSession.h"
#include "MachineStateTracker.h"
#include "StateBoard.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

class LinkTracker : public LinkObserver {
public:
    LinkTracker(std::string name, StateBoard& board, std::chrono::milliseconds staleAfter, StateClocks clocks = {});

    // The port has opened; no reply yet.
    void Opened();
    // A tick went by on the open port. DSR off counts from here: a loss or a close reports the
    // lines off too, just before the failure that is the real news. So does a reply overdue.
    void Ticked();
    // The link failed (Lost or Refused); text is what the failing call said.
    void Failed(LinkCondition condition, const std::string& text);
    // The service closed the link for good.
    void Closed();
    // The newest failure the session reported, "" when none since the last open.
    const std::string& LastFailure() const { return lastFailure_; }

    // Called with each new condition as it is reached (not again while it holds).
    std::function<void(LinkCondition)> OnChange;

    void StatusDecoded(std::uint32_t word) override;
    void LineChanged(const LineStatus& status) override;
    void LinkFailed(const std::string& message, const std::string& detail) override;

private:
    void Set(LinkCondition condition, const std::string& error = {});

    std::string name_;
    StateBoard& board_;
    std::chrono::milliseconds staleAfter_;
    StateClocks clocks_;
    bool dsr_ = false;
    std::optional<LinkCondition> condition_;
    std::chrono::steady_clock::time_point newestReply_{};
    std::string lastFailure_;
};
