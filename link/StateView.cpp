#include "StateView.h"

#include <algorithm>
#include <stdexcept>

namespace {

using std::chrono::system_clock;

std::chrono::year_month_day AddDays(std::chrono::year_month_day day, int count)
{
    return std::chrono::year_month_day{std::chrono::sys_days{day} + std::chrono::days{count}};
}

bool Within(const ShiftPeriod& period, std::pair<std::int64_t, std::int64_t> span)
{
    return UtcMs(period.Start) >= span.first && UtcMs(period.End) <= span.second;
}

// The changes (oldest first) within [fromMs, toMs) with the one in force at fromMs, as the
// history gives them for one period.
std::vector<RecordedState> ChangesAround(const std::vector<RecordedState>& changes, std::int64_t fromMs, std::int64_t toMs)
{
    auto first = std::ranges::upper_bound(changes, fromMs, {}, &RecordedState::FromMs);
    if (first != changes.begin())
        --first;
    const auto last = std::ranges::lower_bound(first, changes.end(), toMs, {}, &RecordedState::FromMs);
    return {first, last};
}

}  // namespace

StateView::StateView(HistoryReader read, HistoryStamper stamp, int recentDays)
    : read_(std::move(read)), stamp_(std::move(stamp)), recentDayCount_(recentDays)
{
}

void StateView::Update(const std::vector<ShiftTimes>& shifts, system_clock::time_point now, const std::optional<RecordedState>& current)
{
    now_ = now;
    current_ = current;
    const auto today = LocalDay(now);
    FollowShifts(shifts, today);
    const auto underWay = std::upper_bound(periods_.begin(), periods_.end(), now,
                                           [](system_clock::time_point instant, const ShiftPeriod& period) { return instant < period.Start; });
    if (underWay == periods_.begin())
        throw std::logic_error("no period starts before the instant");
    const ShiftPeriod& currentPeriod = *std::prev(underWay);
    if (followingNow_)
        ShowIfBegun(currentPeriod);
    followingNow_ = shown_ == currentPeriod;
    if (!nextDay_ || nextDay_->first != shown_)
        nextDay_.emplace(shown_, SameShiftADayOn(shown_));

    UpdateFigures(UtcMs(now));
}

// The history read again where it can differ, then the last days' figures and the shown period's.
void StateView::UpdateFigures(std::int64_t nowMs)
{
    const auto stamp = stamp_();
    const auto begun = std::upper_bound(recentDays_.begin(), recentDays_.end(), now_,
                                        [](system_clock::time_point instant, const ShiftPeriod& period) { return instant < period.Start; });
    const std::span<const ShiftPeriod> recentPeriods(recentDays_.begin(), begun);
    const auto recentSpan = SpanOf(recentPeriods, nowMs);
    const HistoryRead& recentRead = Read(recentRead_, recentSpan, stamp);
    const bool newChanges = !recentChangesOf_ || recentChangesOf_->first != recentRead.Generation || recentChangesOf_->second != current_;
    if (newChanges) {
        recentChanges_ = WithCurrent(recentRead.Changes);
        recentChangesOf_.emplace(recentRead.Generation, current_);
    }
    UpdateRecent(recentPeriods, newChanges, nowMs);
    if (Within(shown_, recentSpan)) {
        shownRead_.reset();
        shownChanges_ = ChangesAround(recentChanges_, UtcMs(shown_.Start), UtcMs(shown_.End));
    } else {
        const auto& shownRead = Read(shownRead_, {UtcMs(shown_.Start), UtcMs(shown_.End)}, stamp);
        shownChanges_ = ChangesAround(WithCurrent(shownRead.Changes), UtcMs(shown_.Start), UtcMs(shown_.End));
    }
    timeline_ = TimelineOf(shownChanges_, UtcMs(shown_.Start), UtcMs(shown_.End), nowMs);
}

// A period over before the newest update is as it was unless the changes are new: only those
// still under way then are worked out again.
void StateView::UpdateRecent(std::span<const ShiftPeriod> periods, bool newChanges, std::int64_t nowMs)
{
    std::size_t kept = 0;
    if (!newChanges && recent_.size() <= periods.size() && std::equal(recent_.begin(), recent_.end(), periods.begin(),
                                                                      [](const ShiftUtilisation& figure, const ShiftPeriod& period) { return figure.Period == period; }))
        while (kept < recent_.size() && UtcMs(recent_[kept].Period.End) <= recentAtMs_)
            ++kept;
    recent_.resize(kept);
    const auto rest = UtilisationOfPeriods(periods.subspan(kept), recentChanges_, nowMs);
    recent_.insert(recent_.end(), rest.begin(), rest.end());
    recentAtMs_ = nowMs;
}

// New shifts, or a new day: the periods around today again, and a shown period the shifts no
// longer have is left for the one under way.
void StateView::FollowShifts(const std::vector<ShiftTimes>& shifts, std::chrono::year_month_day today)
{
    const bool newShifts = shifts != shifts_;
    if (!newShifts && periodsDay_ == today)
        return;
    if (newShifts && !followingNow_) {
        const auto shownDay = ShiftPeriodsCovering(shifts, shown_.Day, shown_.Day);
        if (std::find(shownDay.begin(), shownDay.end(), shown_) == shownDay.end())
            followingNow_ = true;
    }
    if (newShifts)
        nextDay_.reset();
    shifts_ = shifts;
    periodsDay_ = today;
    // From the day before the first of the last days, whose night shift may still run into it.
    periods_ = ShiftPeriodsCovering(shifts, AddDays(today, -recentDayCount_), AddDays(today, 1));
    const auto firstDay = AddDays(today, 1 - recentDayCount_);
    const auto first = std::find_if(periods_.begin(), periods_.end(), [&](const ShiftPeriod& period) { return period.Day == firstDay; });
    const auto afterToday = std::find_if(first, periods_.end(), [&](const ShiftPeriod& period) { return period.Day > today; });
    recentDays_ = std::span<const ShiftPeriod>(first, afterToday);
}

const StateView::HistoryRead& StateView::Read(std::optional<HistoryRead>& cache, std::pair<std::int64_t, std::int64_t> span, const HistoryStamp& stamp)
{
    if (!cache || cache->FromMs != span.first || cache->ToMs != span.second || cache->Stamp != stamp)
        cache = HistoryRead{span.first, span.second, stamp, ++reads_, read_(span.first, span.second)};
    return *cache;
}

std::vector<RecordedState> StateView::WithCurrent(std::vector<RecordedState> changes) const
{
    return current_ ? WithCurrentState(std::move(changes), *current_) : changes;
}

// Looked up among the periods kept when it is one of them, the shown period being recent.
system_clock::time_point StateView::SameShiftADayOn(const ShiftPeriod& period) const
{
    const auto day = AddDays(period.Day, 1);
    const auto kept = std::find_if(periods_.begin(), periods_.end(), [&](const ShiftPeriod& candidate) { return candidate.Day == day && candidate.Shift == period.Shift; });
    return kept != periods_.end() ? kept->Start : DayStep(shifts_, period, 1).Start;
}

bool StateView::ShowIfBegun(const ShiftPeriod& period)
{
    if (period.Start > now_)
        return false;
    shown_ = period;
    return true;
}

// A step taken leaves the period under way; the next Update follows again if it came back to it.
bool StateView::Stepped(bool taken)
{
    if (taken)
        followingNow_ = false;
    return taken;
}

bool StateView::StepShift(int steps)
{
    return Stepped(ShowIfBegun(ShiftStep(shifts_, shown_, steps)));
}

bool StateView::StepDay(int days)
{
    return Stepped(ShowIfBegun(DayStep(shifts_, shown_, days)));
}

void StateView::ShowNow()
{
    followingNow_ = true;
}

std::vector<ShiftUtilisation> StateView::RecentUpToShown() const
{
    const auto periods = RecentPeriods(shifts_, shown_.Day, shown_.Start, recentDayCount_);
    const auto nowMs = UtcMs(now_);
    const auto [fromMs, toMs] = SpanOf(periods, nowMs);
    return UtilisationOfPeriods(periods, WithCurrent(read_(fromMs, toMs)), nowMs);
}

// From the change in force at the shown period's start: a stop under way when the period began
// keeps its own start, the one its reason is given under.
std::int64_t StateView::StopsFromMs() const
{
    return shownChanges_.empty() ? timeline_.StartMs : std::min(shownChanges_.front().FromMs, timeline_.StartMs);
}

std::vector<Stop> StateView::ShownStops(const StopListOptions& options, const std::vector<GivenReason>& reasons) const
{
    const auto segments = StateSegmentsWithin(shownChanges_, StopsFromMs(), timeline_.ElapsedEndMs, timeline_.ElapsedEndMs);
    auto stops = StopsWithin(segments, options, followingNow_);
    AttachReasons(stops, reasons);
    return stops;
}
