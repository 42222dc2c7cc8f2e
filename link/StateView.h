#pragma once
// What the machine state window shows, decided without the window: which period (the one under
// way, followed as shifts end, or one stepped to), what of the history to read again, and the
// figures of the shown period and of the last days, each worked out once per refresh.
//
// The history is read through the functions given, and again only when the span it is read for
// or the history's change stamp differ: the span of the last days' chart, and the shown period's
// own when it lies outside that. Nothing older is kept, so memory stays bounded by those spans.

#include "HistoryStamp.h"
#include "ShiftPeriods.h"
#include "StateHistory.h"
#include "StateTimeline.h"
#include "StopList.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class StateView {
public:
    // The machine's changes within [fromMs, toMs) and the one in force at fromMs, oldest first.
    using HistoryReader = std::function<std::vector<RecordedState>(std::int64_t fromMs, std::int64_t toMs)>;
    using HistoryStamper = std::function<HistoryStamp()>;

    StateView(HistoryReader read, HistoryStamper stamp, int recentDays);
    StateView(const StateView&) = delete;
    StateView& operator=(const StateView&) = delete;

    // Works out what is shown at now with the profile's shifts and the current state laid over
    // the history (none before the first Link). A shown period the shifts no longer have gives
    // way to the one under way.
    void Update(const std::vector<ShiftTimes>& shifts, std::chrono::system_clock::time_point now, const std::optional<RecordedState>& current);

    // Steps the shown period by shifts or days from the shifts and the instant of the newest
    // Update; a period still to begin is not stepped to (false). Update again to see it.
    bool StepShift(int steps);
    bool StepDay(int days);
    void ShowNow();

    const ShiftPeriod& Shown() const { return shown_; }
    bool FollowingNow() const { return followingNow_; }
    bool NextDayBegun() const { return nextDay_ && nextDay_->second <= now_; }
    const PeriodTimeline& Timeline() const { return timeline_; }
    const std::vector<ShiftUtilisation>& Recent() const { return recent_; }

    // The shown period's stops with the reasons given (GivenReasonsBetween) laid on them; the
    // stop under way is open while the period is.
    std::vector<Stop> ShownStops(const StopListOptions& options, const std::vector<GivenReason>& reasons) const;
    // Where the shown stops may begin: a stop under way at the period's start began before it.
    std::int64_t StopsFromMs() const;

    // The utilisation per shift of the days up to the shown period's, ending with it: for a
    // report of a past period, which the last days' chart does not reach. Reads the history.
    std::vector<ShiftUtilisation> RecentUpToShown() const;

private:
    struct HistoryRead {
        std::int64_t FromMs = 0;
        std::int64_t ToMs = 0;
        HistoryStamp Stamp;
        std::uint64_t Generation = 0;  // which read this is, counted from the first
        std::vector<RecordedState> Changes;
    };

    bool ShowIfBegun(const ShiftPeriod& period);
    bool Stepped(bool taken);
    void FollowShifts(const std::vector<ShiftTimes>& shifts, std::chrono::year_month_day today);
    const HistoryRead& Read(std::optional<HistoryRead>& cache, std::pair<std::int64_t, std::int64_t> span, const HistoryStamp& stamp);
    std::vector<RecordedState> WithCurrent(std::vector<RecordedState> changes) const;
    void UpdateFigures(std::int64_t nowMs);
    void UpdateRecent(std::span<const ShiftPeriod> periods, bool newChanges, std::int64_t nowMs);
    std::chrono::system_clock::time_point SameShiftADayOn(const ShiftPeriod& period) const;

    HistoryReader read_;
    HistoryStamper stamp_;
    int recentDayCount_;

    std::vector<ShiftTimes> shifts_;
    std::chrono::system_clock::time_point now_{};
    std::optional<RecordedState> current_;
    // The periods from the day before the last days to tomorrow, for today: computed once a day
    // (and for new shifts), as a day of many shifts costs many conversions of local time.
    std::optional<std::chrono::year_month_day> periodsDay_;
    std::vector<ShiftPeriod> periods_;
    std::span<const ShiftPeriod> recentDays_;  // those of the last days, begun or not

    ShiftPeriod shown_{};
    bool followingNow_ = true;
    // The shown period, and when its shift a day on begins.
    std::optional<std::pair<ShiftPeriod, std::chrono::system_clock::time_point>> nextDay_;
    std::optional<HistoryRead> recentRead_;
    std::optional<HistoryRead> shownRead_;
    // The recent read with the current state laid over, for the read and state it was made of.
    std::vector<RecordedState> recentChanges_;
    std::optional<std::pair<std::uint64_t, std::optional<RecordedState>>> recentChangesOf_;
    std::uint64_t reads_ = 0;

    PeriodTimeline timeline_;
    std::vector<RecordedState> shownChanges_;  // the shown period's, from the one in force at its start
    std::vector<ShiftUtilisation> recent_;
    std::int64_t recentAtMs_ = 0;  // the instant recent_ was worked out for
};
