#include "LinkRecording.h"

#include "ValueText.h"

#include <algorithm>
#include <utility>

using namespace std::chrono;

namespace {

// The failures the driver tells, which hold until the port opens again.
bool FailedOnItsWay(LinkCondition condition)
{
    return condition == LinkCondition::Lost || condition == LinkCondition::Refused;
}

} // namespace

LinkRecording::LinkRecording(std::string machine, MachineProfile profile, TComPort::MainThreadPost post,
                             StateClocks clocks, LinkRecorder::Clock logClock)
    : clocks_(clocks),
      tracker_(std::move(machine), std::move(profile), std::move(clocks)),
      recorder_(std::move(post), std::move(logClock)),
      parts_(tracker_.Profile().Parts),
      alerts_(tracker_.Profile())
{
    tracker_.OnChange = [this](const StateChange& change) { StateEntered(change); };
    recorder_.NameStatesBy(tracker_);
}

LinkRecording::~LinkRecording()
{
    if (tracker_.Recording())
        TellSinks([now = NowUtcMs()](RecordingSink& sink) { sink.Ended(now); });
}

void LinkRecording::AddSink(RecordingSink& sink)
{
    if (std::ranges::find(sinks_, &sink) == sinks_.end())
        sinks_.push_back(&sink);
}

void LinkRecording::RemoveSink(RecordingSink& sink)
{
    std::erase(sinks_, &sink);
}

template <class Tell>
void LinkRecording::TellSinks(Tell tell)
{
    for (RecordingSink* sink : sinks_)
        tell(*sink);
}

// The counter and the watch first: the state the new profile decides is theirs to see.
void LinkRecording::SetProfile(MachineProfile profile)
{
    parts_.SetCounting(profile.Parts);
    alerts_.SetProfile(profile);
    tracker_.SetProfile(std::move(profile));
}

void LinkRecording::Failed(LinkCondition condition, const std::string& text)
{
    SetCondition(condition, text);
}

void LinkRecording::Closed()
{
    SetCondition(LinkCondition::Closed);
}

void LinkRecording::FrameSent(const std::string& frame, std::size_t written)
{
    recorder_.FrameSent(frame, written);
}

void LinkRecording::BytesReceived(const unsigned char* data, std::size_t size)
{
    recorder_.BytesReceived(data, size);
    facts_.BytesCameAt = StampNow();
}

void LinkRecording::StatusDecoded(std::uint32_t word)
{
    tracker_.StatusDecoded(word);
    recorder_.StatusDecoded(word);
    MirrorTracker();
    const auto decodedAtWall = StampOf(*facts_.DecodedAt);
    facts_.DecodedAtWall = decodedAtWall;
    const std::int64_t decodedUtcMs = UtcMs(decodedAtWall);
    TellSinks([word, decodedUtcMs](RecordingSink& sink) { sink.StatusDecoded(word, decodedUtcMs); });
    if (tracker_.Recording())
        if (const auto part = parts_.Decoded(word, decodedUtcMs))
            TellSinks([&](RecordingSink& sink) { sink.PartCounted(*part); });
    Reconsider();
}

void LinkRecording::LineChanged(const LineStatus& status)
{
    facts_.Lines = status;
    tracker_.LineChanged(status);
    recorder_.LineChanged(status);
    MirrorTracker();
}

void LinkRecording::LinkFailed(const std::string& message, const std::string& detail)
{
    tracker_.LinkFailed(message, detail);
    recorder_.LinkFailed(message, detail);
    MirrorTracker();
}

void LinkRecording::LinkBegun()
{
    if (!tracker_.Recording())
        TellSinks([this, now = NowUtcMs()](RecordingSink& sink) { sink.Began(Machine(), now); });
    parts_.Restart();
    tracker_.LinkBegun();
    recorder_.LinkBegun();
    MirrorTracker();
}

void LinkRecording::PortOpened()
{
    facts_.PortOpen = true;
    SetCondition(LinkCondition::Waiting);
}

void LinkRecording::PortClosed()
{
    facts_.PortOpen = false;
    Reconsider();
}

void LinkRecording::Ticked()
{
    tracker_.Ticked();
    Reconsider();
    if (!tracker_.Recording())
        return;
    const std::int64_t now = NowUtcMs();
    TellSinks([now](RecordingSink& sink) { sink.Alive(now); });
    TellDue(now);
}

void LinkRecording::TellDue(std::int64_t nowUtcMs)
{
    const auto askAfter = Profile().ReasonAfter;
    if (stop_ && !stop_->Asked && askAfter.count() > 0 && nowUtcMs - stop_->StartUtcMs >= duration_cast<milliseconds>(askAfter).count()) {
        stop_->Asked = true;
        TellSinks([this](RecordingSink& sink) { sink.ReasonWanted(stop_->StartUtcMs, stop_->State); });
    }
    for (const AlertEvent& event : alerts_.Due(nowUtcMs))
        TellSinks([&](RecordingSink& sink) { sink.AlertChanged(event); });
}

// A line going off is decided at the tick, not at its report: a loss or a close reports the
// lines off too, just before the failure that is the real news.
LinkCondition LinkRecording::ConditionNow() const
{
    if (facts_.Condition == LinkCondition::Closed)
        return LinkCondition::Closed;
    if (!facts_.PortOpen)
        return FailedOnItsWay(facts_.Condition) ? facts_.Condition : LinkCondition::PortClosed;
    if (!facts_.Lines.DSR)
        return LinkCondition::Waiting;
    switch (tracker_.RepliesAt(clocks_.Steady())) {
    case ReplyAge::Fresh:
        return LinkCondition::Polling;
    case ReplyAge::Overdue:
        return facts_.DecodedAt ? LinkCondition::Stale : LinkCondition::Waiting;
    case ReplyAge::Awaited:
        break;
    }
    return LinkCondition::Waiting;
}

// The tracker decides when a reply counts, when one no longer does and what the newest error
// is; the facts show its answers, so that no rule of them is kept twice.
void LinkRecording::MirrorTracker()
{
    facts_.StatusWord = tracker_.StatusWord();
    facts_.DecodedAt = tracker_.NewestReply();
    facts_.NewestError = tracker_.LastError();
}

void LinkRecording::Reconsider()
{
    const LinkCondition condition = ConditionNow();
    if (condition != facts_.Condition)
        SetCondition(condition);
}

void LinkRecording::SetCondition(LinkCondition condition, const std::string& error)
{
    if (facts_.Condition == condition && facts_.ConditionError == error)
        return;
    facts_.Condition = condition;
    facts_.ConditionError = error;
    TellSinks([&](RecordingSink& sink) { sink.ConditionChanged(condition, error); });
}

// Before the first Link the states have no stamps to agree with: the wall clock as it reads.
system_clock::time_point LinkRecording::StampOf(steady_clock::time_point time) const
{
    return tracker_.Recording() ? tracker_.Stamp(time) : clocks_.Wall();
}

system_clock::time_point LinkRecording::StampNow() const
{
    return StampOf(clocks_.Steady());
}

std::int64_t LinkRecording::NowUtcMs() const
{
    return UtcMs(StampNow());
}

// A stop runs from the first state not running to the next that runs; "No record" is the
// history's, never a state the recording enters.
void LinkRecording::StateEntered(const StateChange& change)
{
    const bool running = change.Category == StateCategory::Running;
    parts_.RunningChanged(running, change.TimeUtcMs);
    alerts_.StateEntered(tracker_.Current(), change.TimeUtcMs);
    if (running)
        stop_.reset();
    else if (!stop_)
        stop_ = OpenStop{change.TimeUtcMs, change.State, false};
    TellSinks([&](RecordingSink& sink) { sink.StateChanged(change); });
}

HistorySink::HistorySink(Opener history) : open_(std::move(history)) {}

StateHistory& HistorySink::History()
{
    if (!history_)
        history_ = &open_();
    return *history_;
}

void HistorySink::ProfileLoaded(std::string text, std::int64_t nowUtcMs)
{
    if (machine_.empty())
        loadedProfile_.emplace(std::move(text), nowUtcMs);
    else
        History().RecordProfile(machine_, std::move(text), nowUtcMs);
}

void HistorySink::StateChanged(const StateChange& change)
{
    History().Record(change);
}

// A run that began is marked alive as it goes and closed at its end, so that the time after a
// crash counts as "No record" at the next start instead of as the last state.
void HistorySink::Began(const std::string& machine, std::int64_t nowUtcMs)
{
    machine_ = machine;
    History().BeginRun(machine, nowUtcMs);
    if (loadedProfile_)
        History().RecordProfile(machine, std::move(loadedProfile_->first), loadedProfile_->second);
    loadedProfile_.reset();
}

void HistorySink::Alive(std::int64_t nowUtcMs)
{
    History().MarkAlive(machine_, nowUtcMs);
}

void HistorySink::Ended(std::int64_t nowUtcMs)
{
    History().EndRun(machine_, nowUtcMs);
}

void HistorySink::PartCounted(const CountedPart& part)
{
    History().RecordPart({machine_, part.TimeUtcMs, part.CycleMs});
}
