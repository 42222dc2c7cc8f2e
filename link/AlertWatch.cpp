/*
 * Follows the state a machine is in and turns alert rules into events: a first alert once a rule
 * has held long enough, optional repeats, and a closing event after it has stayed away for the
 * rearm time. StateEntered passes changes to Enter and Leave, which set deadlines; DecideDue
 * compares these with the caller's clock and lets Decide build the events. SetProfile swaps the
 * rules while carrying over the episodes of unchanged ones.
 */
#include "AlertWatch.h"

#include <algorithm>
#include <utility>

namespace {

std::int64_t MsOf(std::chrono::milliseconds time)
{
    return time.count();
}

// The states by id from the lowest of the built-in ones on.
constexpr MachineStateId FirstStateId = NoReplyState;

std::size_t PlaceOf(MachineStateId state)
{
    return static_cast<std::size_t>(state - FirstStateId);
}

MachineStateId IdOf(std::ptrdiff_t place)
{
    return static_cast<MachineStateId>(place) + FirstStateId;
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
            // The entry has just been moved from; these marks keep it out of further matches and
            // out of the loop below that closes fired alerts.
            kept->Retired = true;
            kept->Fired = false;
            continue;
        }
        Watched& added = watched.emplace_back();
        added.Rule = rule;
        if (!rule.Category)
            added.SubjectName = NameIndex(rule.Subject);
        // A new rule that already fits counts from the moment the state was entered, so it can be
        // due at once.
        if (current_ && Holds(added))
            Enter(added, current_->SinceMs);
    }
    states_.clear();
    for (MachineStateId state = FirstStateId; state < static_cast<MachineStateId>(profile.States.size()); ++state) {
        const MachineStateDefinition& definition = MachineStateDefinitionOf(profile, state);
        states_.push_back({NameIndex(definition.Name), definition.Category, {}});
    }
    if (current_) {
        const auto same = std::ranges::find_if(states_, [&](const StateRules& state) {
            return state.Name == current_->Name && state.Category == current_->Category;
        });
        // State ids may shift between profiles, so the current state is found again by name and
        // category. Without a match the id is empty, and StateEntered then checks the whole rule
        // list on leaving.
        current_->State = same == states_.end() ? std::nullopt : std::optional(IdOf(same - states_.begin()));
    }
    for (Watched& old : watched_)
        if (!old.Retired && old.Fired) {
            if (old.Holds)
                Leave(old, latestMs_, current_->Name);
            old.Retired = true;
            // Overrides the rearm deadline from Leave: 0 is already past, so the next DecideDue
            // closes the alert.
            old.DueMs = 0;
            watched.push_back(std::move(old));
        }
    watched_ = std::move(watched);
    IndexRules();
    nextDueMs_ = 0;
}

int AlertWatch::NameIndex(const std::string& name)
{
    // Names_ is not cleared on a profile change, so the numbers stored in kept rules stay valid.
    const auto [found, added] = nameIndexes_.try_emplace(name, static_cast<int>(names_.size()));
    if (added)
        names_.push_back(name);
    return found->second;
}

void AlertWatch::IndexRules()
{
    for (StateRules& state : states_) {
        state.Rules.clear();
        for (std::size_t index = 0; index < watched_.size(); ++index) {
            const Watched& watched = watched_[index];
            const bool holds = watched.Rule.Category ? *watched.Rule.Category == state.Category : watched.SubjectName == state.Name;
            if (holds && !watched.Retired)
                state.Rules.push_back(index);
        }
    }
}

bool AlertWatch::Holds(const Watched& watched) const
{
    return watched.Rule.Category ? *watched.Rule.Category == current_->Category : watched.SubjectName == current_->Name;
}

void AlertWatch::StateEntered(MachineStateId state, std::int64_t utcMs)
{
    const StateRules& entered = states_.at(PlaceOf(state));  // a state of another profile is a fault of the caller's
    if (current_) {
        const int beforeName = current_->Name;
        const std::optional<MachineStateId> before = current_->State;
        // Replaced before the leave checks because Holds reads current_; a category rule therefore
        // runs on between two states of the same category.
        current_ = Current{entered.Name, entered.Category, utcMs, state};
        auto leave = [&](Watched& watched) {
            if (watched.Holds && !Holds(watched))
                Leave(watched, utcMs, beforeName);
        };
        if (before)
            for (const std::size_t index : states_[PlaceOf(*before)].Rules)
                leave(watched_[index]);
        else
            std::ranges::for_each(watched_, leave);
    } else {
        current_ = Current{entered.Name, entered.Category, utcMs, state};
    }
    latestMs_ = std::max(latestMs_, utcMs);
    for (const std::size_t index : entered.Rules)
        if (!watched_[index].Holds)
            Enter(watched_[index], utcMs);
}

void AlertWatch::Enter(Watched& watched, std::int64_t utcMs)
{
    // A fired episode past its rearm time that Due() has not yet cleared is cleared first.
    if (watched.Fired && utcMs - watched.EndedMs >= rearmMs_)
        pending_.push_back(Decide(watched, utcMs));
    watched.Holds = true;
    // With a rearm time of 60000, a fired episode left at 100000 goes on when the state is back at
    // 130000; back at 160000, its closing event was queued above and a new episode starts.
    if (watched.Fired) {  // back within the rearm time: the same episode
        watched.DueMs = watched.NextRepeatMs;
    } else {
        watched.SinceMs = utcMs;
        watched.DueMs = utcMs + MsOf(watched.Rule.Lasting);
    }
    nextDueMs_ = std::min(nextDueMs_, watched.DueMs);
}

void AlertWatch::Leave(Watched& watched, std::int64_t utcMs, int state)
{
    watched.Holds = false;
    watched.EndedMs = utcMs;
    watched.LastState = state;
    // An alert that has not fired needs no closing event; one that has waits out the rearm time in
    // case the state returns.
    watched.DueMs = watched.Fired ? utcMs + rearmMs_ : Never;
    nextDueMs_ = std::min(nextDueMs_, watched.DueMs);
}

AlertEvent AlertWatch::Decide(Watched& watched, std::int64_t nowUtcMs)
{
    const Watched& w = watched;
    // Leave sets a deadline only for a fired episode, so this is the closing event. It carries the
    // time the state was left, not the time of this call.
    if (!w.Holds) {
        watched.Fired = false;
        watched.DueMs = Never;
        return {w.Rule.Number, w.Rule.Subject, names_[static_cast<std::size_t>(w.LastState)], w.SinceMs, w.EndedMs,
                (w.EndedMs - w.SinceMs) / 1000, false, true};
    }
    const bool repeat = w.Fired;
    const std::int64_t repeatMs = w.Rule.Repeat ? MsOf(*w.Rule.Repeat) : 0;
    // With a repeat of 60000 and NextRepeatMs at 100000, a call at 100500 moves it to 160000,
    // keeping the rhythm; a call at 170000 finds 160000 past and moves it to 230000.
    if (!w.Rule.Repeat)
        watched.NextRepeatMs = Never;
    else if (!repeat || w.NextRepeatMs + repeatMs <= nowUtcMs)  // late ticks make no burst of repeats
        watched.NextRepeatMs = nowUtcMs + repeatMs;
    else
        watched.NextRepeatMs += repeatMs;
    watched.Fired = true;
    watched.DueMs = watched.NextRepeatMs;
    return {w.Rule.Number, w.Rule.Subject, names_[static_cast<std::size_t>(current_->Name)], w.SinceMs, nowUtcMs,
            (nowUtcMs - w.SinceMs) / 1000, repeat, false};
}

std::vector<AlertEvent> AlertWatch::DecideDue(std::int64_t nowUtcMs)
{
    latestMs_ = std::max(latestMs_, nowUtcMs);
    std::vector<AlertEvent> events = std::exchange(pending_, {});
    nextDueMs_ = Never;
    for (Watched& watched : watched_) {
        if (watched.DueMs <= nowUtcMs)
            events.push_back(Decide(watched, nowUtcMs));
        nextDueMs_ = std::min(nextDueMs_, watched.DueMs);
    }
    if (std::ranges::any_of(watched_, [](const Watched& watched) { return watched.Retired && !watched.Fired; })) {
        std::erase_if(watched_, [](const Watched& watched) { return watched.Retired && !watched.Fired; });
        // Erasing shifts positions in watched_, which the states' rule lists refer to.
        IndexRules();
    }
    return events;
}
