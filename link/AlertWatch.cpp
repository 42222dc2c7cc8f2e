#include "AlertWatch.h"

#include <algorithm>
#include <utility>

namespace {

std::int64_t MsOf(std::chrono::milliseconds time)
{
    return time.count();
}

} // namespace

AlertWatch::AlertWatch(const MachineProfile& profile)
{
    SetProfile(profile);
}

// Rules the new profile keeps as they were keep their episodes; the rest start afresh.
void AlertWatch::SetProfile(const MachineProfile& profile)
{
    rearmMs_ = MsOf(profile.AlertRearm);
    std::vector<Watched> watched;
    for (const AlertRule& rule : profile.Alerts) {
        const auto kept = std::ranges::find_if(watched_, [&](const Watched& old) { return !old.Retired && old.Rule == rule; });
        if (kept != watched_.end()) {
            watched.push_back(std::move(*kept));
            kept->Retired = true;
            kept->Fired = false;
            continue;
        }
        watched.emplace_back().Rule = rule;
        if (current_ && Holds(rule))
            Enter(watched.back(), current_->SinceMs);
    }
    for (Watched& old : watched_)
        if (!old.Retired && old.Fired) {
            if (old.Holds)
                old.EndedMs = latestMs_;
            old.Holds = false;
            old.Retired = true;
            old.DueMs = 0;
            watched.push_back(std::move(old));
        }
    watched_ = std::move(watched);
    nextDueMs_ = 0;
}

bool AlertWatch::Holds(const AlertRule& rule) const
{
    return rule.Category ? *rule.Category == current_->Category : rule.Subject == current_->State;
}

void AlertWatch::StateEntered(const std::string& state, StateCategory category, std::int64_t utcMs)
{
    current_ = Current{state, category, utcMs};
    latestMs_ = std::max(latestMs_, utcMs);
    for (Watched& watched : watched_) {
        if (watched.Retired)
            continue;
        const bool holds = Holds(watched.Rule);
        if (holds && !watched.Holds)
            Enter(watched, utcMs);
        else if (!holds && watched.Holds)
            Leave(watched, utcMs);
        if (holds)
            watched.State = state;
        nextDueMs_ = std::min(nextDueMs_, watched.DueMs);
    }
}

void AlertWatch::Enter(Watched& watched, std::int64_t utcMs)
{
    // A fired episode past its rearm time that Due() has not yet cleared is cleared first.
    if (watched.Fired && utcMs - watched.EndedMs >= rearmMs_)
        pending_.push_back(Decide(watched, utcMs));
    watched.Holds = true;
    watched.State = current_->State;
    if (watched.Fired) {  // back within the rearm time: the same episode
        watched.DueMs = watched.NextRepeatMs;
        return;
    }
    watched.SinceMs = utcMs;
    watched.DueMs = utcMs + MsOf(watched.Rule.Lasting);
}

void AlertWatch::Leave(Watched& watched, std::int64_t utcMs)
{
    watched.Holds = false;
    watched.EndedMs = utcMs;
    watched.DueMs = watched.Fired ? utcMs + rearmMs_ : Never;
}

AlertEvent AlertWatch::Decide(Watched& watched, std::int64_t nowUtcMs)
{
    const Watched& w = watched;
    if (!w.Holds) {
        watched.Fired = false;
        watched.DueMs = Never;
        return {w.Rule.Number, w.Rule.Subject, w.State, w.SinceMs, w.EndedMs, (w.EndedMs - w.SinceMs) / 1000, false, true};
    }
    const bool repeat = w.Fired;
    const std::int64_t repeatMs = w.Rule.Repeat ? MsOf(*w.Rule.Repeat) : 0;
    if (!w.Rule.Repeat)
        watched.NextRepeatMs = Never;
    else if (!repeat || w.NextRepeatMs + repeatMs <= nowUtcMs)  // late ticks make no burst of repeats
        watched.NextRepeatMs = nowUtcMs + repeatMs;
    else
        watched.NextRepeatMs += repeatMs;
    watched.Fired = true;
    watched.DueMs = watched.NextRepeatMs;
    return {w.Rule.Number, w.Rule.Subject, w.State, w.SinceMs, nowUtcMs, (nowUtcMs - w.SinceMs) / 1000, repeat, false};
}

std::vector<AlertEvent> AlertWatch::Due(std::int64_t nowUtcMs)
{
    if (nowUtcMs < nextDueMs_ && pending_.empty())
        return {};
    latestMs_ = std::max(latestMs_, nowUtcMs);
    std::vector<AlertEvent> events = std::exchange(pending_, {});
    nextDueMs_ = Never;
    for (Watched& watched : watched_) {
        if (watched.DueMs <= nowUtcMs)
            events.push_back(Decide(watched, nowUtcMs));
        nextDueMs_ = std::min(nextDueMs_, watched.DueMs);
    }
    std::erase_if(watched_, [](const Watched& watched) { return watched.Retired && !watched.Fired; });
    return events;
}
