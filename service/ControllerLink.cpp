/*
 * Drives one link as a chain of steps on the event loop: an open, a request once CTS is on, ticks
 * on a shared time grid, and after a failure a close and a timed relink. What the recording
 * reports during a step comes back through the sink methods, which keep the state, shift and
 * production figures and set the due flags. PublishChanges then turns those flags into board
 * messages. The members have no lock, so the methods belong on the loop's thread. The two commands
 * update the same figures and end with the same publish call.
 */
#include "ControllerLink.h"

#include "FileSystem.h"
#include "Oee.h"
#include "PlannedTime.h"
#include "PortConfiguration.h"
#include "ProgramFrames.h"
#include "ValueText.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace {

// Ticks of every link with the same interval share their wake-ups: deadlines lie on one grid.
EventLoop::Clock::time_point NextOnGrid(std::chrono::milliseconds interval)
{
    // One epoch for the whole process puts equal intervals on equal deadlines. The division drops
    // the remainder and the + 1 keeps the result after now: with an interval of 250 ms and 1130 ms
    // gone, 1130 / 250 is 4, so the deadline is at 1250 ms. The interval must not be zero.
    static const auto epoch = EventLoop::Clock::now();
    const auto now = EventLoop::Clock::now();
    return epoch + ((now - epoch) / interval + 1) * interval;
}

// The outcome Opened() brought, as the port's device; none outside that call.
std::unique_ptr<SerialDevice> TakeOpened(std::optional<EarlyOpen>& opened)
{
    if (!opened)
        return nullptr;
    auto device = std::make_unique<PreOpenedDevice>(std::move(*opened));
    // Moving out of an optional leaves it engaged, so without the reset a second call would hand
    // out the moved-from outcome.
    opened.reset();
    return device;
}

// However quiet the machine, the oee payload's seconds so far move on this often.
constexpr std::int64_t ProductionRefreshMs = 60000;

} // namespace

// The profile is moved into recording_, so shiftTotals_ and production_ read it back from there;
// recording_ has to stay declared ahead of them.
ControllerLink::ControllerLink(const ControllerSettings& settings, MachineProfile profile, EventLoop& loop,
                               StateBoard& board, StateHistory& history, Log log, DeviceOpening openDevice,
                               Backoff backoff)
    : settings_(settings),
      loop_(loop),
      board_(board),
      store_(history),
      history_([&history]() -> StateHistory& { return history; }),
      log_(std::move(log)),
      openDevice_(std::move(openDevice)),
      backoff_(std::move(backoff)),
      session_([this](const std::string&) { return TakeOpened(openedNow_); }, loop.PostToLoop()),
      recording_(settings.Name, std::move(profile), loop.PostToLoop()),
      pacing_(settings.PublishInterval),
      shiftTotals_(recording_.Profile().Shifts),
      production_(recording_.Profile()),
      productionPacing_(settings.PublishInterval)
{
    ConfigurePort(session_.Port(), settings_.Line);
    board_.AddController(settings_.Name, recording_.Profile().BitNames);
    // No monitor window reads a service's traffic: its log and word history would only grow.
    recording_.Traffic().KeepCountersOnly();
    // Recalled states go in before the link becomes a sink, so the totals receive them ahead of
    // what the recording reports.
    RecallShift();
    recording_.AddSink(history_);
    recording_.AddSink(*this);
    session_.AddObserver(recording_);
    // Sent from the loop, not from inside the line event: a failing send closes the port.
    session_.OnCTSChange = [this](bool) { PostHere([this] { SendRequestWhenClear(); }); };
}

ControllerLink::~ControllerLink()
{
    // Given up first, so that no outcome can arrive at a link that is being taken apart.
    opening_.reset();
    loop_.Cancel(timer_);
    session_.OnCTSChange = nullptr;
    // Closed before the port closes: the close is the end of the link, not a condition of its own.
    recording_.Closed();
    Close();
    PublishChanges();
    session_.RemoveObserver(recording_);
    recording_.RemoveSink(*this);
}

void ControllerLink::StateChanged(const StateChange& change)
{
    // The first change has no predecessor, so previous_ stays empty until the second. A state
    // entered at 1000 and left at 4500 is kept with a length of 3500 ms.
    if (entered_)
        previous_ = StateBoard::PreviousState{entered_->State, entered_->Category, change.TimeUtcMs - entered_->TimeUtcMs};
    entered_ = change;
    Remember({change.TimeUtcMs, change.State, change.Category});
    changed_ = true;
    ProductionChanged(change.TimeUtcMs);
}

// A state entered, for the shift's time and its stops.
void ControllerLink::Remember(const RecordedState& state)
{
    shiftTotals_.Entered(state.Category, state.FromMs);
    shiftChanges_.push_back(state);
    // A stop runs from the first state outside Running until Running returns: Running at 1000,
    // then two states of other categories at 5000 and 8000, leaves the start at 5000.
    if (state.Category == StateCategory::Running)
        stopStartUtcMs_.reset();
    else if (!stopStartUtcMs_)
        stopStartUtcMs_ = state.FromMs;
}

void ControllerLink::PartCounted(const CountedPart& part)
{
    production_.PartCounted(part);
    ProductionChanged(part.TimeUtcMs);
}

void ControllerLink::AlertChanged(const AlertEvent& event)
{
    board_.PublishAlert(settings_.Name, event);
}

void ControllerLink::ProductionChanged(std::int64_t nowUtcMs)
{
    // The pacing call stands first because || would skip it when the flag is already set, and the
    // pacing has to learn of the change. The counter gives it a value different from the last one,
    // even when it wraps to 0.
    productionDue_ = productionPacing_.Decoded(++productionVersion_, nowUtcMs) || productionDue_;
}

void ControllerLink::StatusDecoded(std::uint32_t word, std::int64_t decodedUtcMs)
{
    wordDue_ = pacing_.Decoded(word, decodedUtcMs) || wordDue_;
}

void ControllerLink::Alive(std::int64_t nowUtcMs)
{
    wordDue_ = pacing_.Ticked(nowUtcMs) || wordDue_;
    // productionSentMs_ starts at 0, so the first call finds the refresh due.
    if (nowUtcMs - productionSentMs_ >= ProductionRefreshMs)
        ProductionChanged(nowUtcMs);
    productionDue_ = productionPacing_.Ticked(nowUtcMs) || productionDue_;
}

void ControllerLink::PublishChanges()
{
    if (!changed_ && !wordDue_ && !productionDue_)
        return;
    const std::int64_t now = NowUtcMs();
    if (std::exchange(productionDue_, false))
        PublishProduction(now);
    if (!changed_ && !wordDue_)
        return;
    // A change does not wait for the interval and takes the word along; the pacing is told before
    // Published() is read below.
    if (changed_)
        pacing_.SentWithChange(now);
    changed_ = wordDue_ = false;
    const auto& decodedAt = recording_.Facts().DecodedAtWall;
    const std::optional<std::uint32_t> word = pacing_.Published();
    // A field without a source stays empty: no word means no reply time either, and no state
    // entered yet means no machine state.
    StateBoard::Moment moment{
        .Condition = condition_,
        .Status = word,
        .ReplyUtcMs = word && decodedAt ? std::optional(UtcMs(*decodedAt)) : std::nullopt,
        .MachineState = entered_ ? std::optional(StateBoard::MachineStateFields{entered_->State, entered_->Category,
                                                                                entered_->TimeUtcMs})
                                 : std::nullopt,
        .Previous = previous_,
        .Shift = shiftTotals_.At(now)};
    board_.Publish(settings_.Name, moment);
}

void ControllerLink::PublishProduction(std::int64_t nowUtcMs)
{
    const std::optional<ShiftTime> shift = shiftTotals_.At(nowUtcMs);
    if (!shift)
        return;  // between shifts the last shift's figures stand
    // The change in force at the shift's start and those after it are all its stops need.
    const auto inForce = std::ranges::find_if(shiftChanges_, [&](const RecordedState& state) {
        return state.FromMs > shift->StartUtcMs;
    });
    // With changes at 100, 200 and 300 and a shift start at 250, the search stops at 300 and 100
    // is erased; 200 stays as the one in force. If no change is later than the start, the last one
    // stays. An empty list gives begin() and is left alone, which keeps std::prev valid.
    if (inForce != shiftChanges_.begin())
        shiftChanges_.erase(shiftChanges_.begin(), std::prev(inForce));
    std::erase_if(shiftReasons_, [&](const GivenReason& reason) { return reason.StopStartMs < shift->StartUtcMs; });
    const OeeInputs inputs = production_.InputsAt(*shift, nowUtcMs, PlannedSoFar(*shift, nowUtcMs));
    board_.PublishProduction(settings_.Name, *shift, OeeOf(inputs), nowUtcMs);
    productionSentMs_ = nowUtcMs;
}

std::int64_t ControllerLink::PlannedSoFar(const ShiftTime& shift, std::int64_t nowUtcMs) const
{
    const MachineProfile& profile = recording_.Profile();
    std::vector<Stop> stops;
    // Without a planned reason there is no stop to leave out, so the list stays empty and the
    // segments are not built.
    if (std::ranges::any_of(shiftReasons_, &GivenReason::Planned)) {
        stops = StopsWithin(StateSegmentsWithin(shiftChanges_, shift.StartUtcMs, nowUtcMs, nowUtcMs), {}, true);
        AttachReasons(stops, shiftReasons_);
    }
    return PlannedMilliseconds(profile, shift.StartUtcMs, nowUtcMs, stops);
}

bool ControllerLink::StopBeganAt(std::int64_t startUtcMs, std::int64_t nowUtcMs) const
{
    if (stopStartUtcMs_ == startUtcMs)
        return true;
    // For a start asked at 5000 the window opens at 4999, so a stop already under way by then has
    // an earlier start and does not match.
    const std::int64_t before = startUtcMs - 1;  // a stop begins where the machine stopped running
    const std::vector<Stop> stops = StopsWithin(
        StateSegmentsWithin(StateChangesAround(store_.Path(), settings_.Name, before, nowUtcMs), before, nowUtcMs, nowUtcMs));
    return std::ranges::any_of(stops, [&](const Stop& stop) { return stop.StartMs == startUtcMs; });
}

std::int64_t ControllerLink::NowUtcMs() const
{
    return UtcMs(recording_.States().Stamp(CoarseSteadyNow()));
}

std::string ControllerLink::TakeReason(const ReasonCommand& command)
{
    const std::int64_t nowUtcMs = NowUtcMs();
    const std::vector<StopReason>& reasons = recording_.Profile().Reasons;
    // No reason in the command means taking one back; reason is then end(), which passes the check
    // below and must not be dereferenced later.
    const auto reason = command.Reason ? std::ranges::find(reasons, *command.Reason, &StopReason::Name) : reasons.end();
    if (command.Reason && reason == reasons.end()) {
        std::string known;
        for (const StopReason& each : reasons)
            known += (known.empty() ? "" : ", ") + each.Name;
        throw std::invalid_argument("\"" + *command.Reason + "\" is not one of its profile's [Reasons] (" +
                                    (known.empty() ? std::string("it has none") : known) + ")");
    }
    const std::string stop = "the stop at " + UtcTimeText(command.StopStartUtcMs);
    if (command.StopStartUtcMs > nowUtcMs)
        throw std::invalid_argument(stop + " lies in the future");
    if (nowUtcMs - command.StopStartUtcMs > CorrectableForMs)
        throw std::invalid_argument(stop + " is more than 7 days ago");
    if (!StopBeganAt(command.StopStartUtcMs, nowUtcMs))
        throw std::invalid_argument("no stop began at " + UtcTimeText(command.StopStartUtcMs));
    GivenReason given{settings_.Name, command.StopStartUtcMs, command.Reason,
                      reason != reasons.end() && reason->Planned, command.By, nowUtcMs};
    // Stored before the link's own list changes, so a throw here leaves that list as it was.
    store_.GiveReason(given);
    // Replaces an earlier reason for the same stop; taking back just removes it. A reason for a
    // stop of an earlier shift can enter the list too, and PublishProduction erases it before
    // PlannedSoFar reads the list.
    std::erase_if(shiftReasons_, [&](const GivenReason& r) { return r.StopStartMs == given.StopStartMs; });
    if (given.Reason)
        shiftReasons_.push_back(given);
    ProductionChanged(nowUtcMs);
    PublishChanges();
    return given.Reason ? "reason \"" + *given.Reason + "\" given by " + given.By + " for " + stop
                        : "reason taken back by " + given.By + " for " + stop;
}

std::string ControllerLink::TakeScrap(const ScrapCommand& command)
{
    const std::int64_t nowUtcMs = NowUtcMs();
    if (!ShiftPeriodAt(recording_.Profile().Shifts, nowUtcMs))
        throw std::invalid_argument("no shift is under way to count scrap for");
    // One time stamp serves both the history entry and the production, so a later RecallShift in
    // the same shift sums the scrap that was counted here.
    store_.AddScrap({.Id = 0, .Machine = settings_.Name, .TimeUtcMs = nowUtcMs, .Count = command.Count,
                     .Replaces = std::nullopt, .By = command.By, .GivenUtcMs = nowUtcMs});
    production_.ScrapAdded(command.Count, nowUtcMs);
    ProductionChanged(nowUtcMs);
    PublishChanges();
    return std::to_string(command.Count) + " scrap added by " + command.By + " to the current shift";
}

// Lost and refused are logged where they are decided, with the relink's delay.
void ControllerLink::ConditionChanged(LinkCondition condition, const std::string& error)
{
    condition_.emplace(condition, error);
    changed_ = true;
    if (condition == LinkCondition::Polling)
        Report("polling");
    else if (condition == LinkCondition::Waiting)
        Report("waiting for replies");
    else if (condition == LinkCondition::Stale)
        Report(std::string("stale: no reply for more than ") + std::to_string(recording_.Profile().StaleAfter.count()) +
               " ms");
}

void ControllerLink::RecallShift()
{
    const std::string& path = store_.Path();
    const std::int64_t now = UtcMs(std::chrono::system_clock::now());
    const std::optional<ShiftTime> shift = ShiftPeriodAt(recording_.Profile().Shifts, now);
    if (!shift || !FileExists(path))
        return;
    try {
        // Remember is called instead of StateChanged: the shift's times and stops need these
        // states, but they are not the state the machine is in now, so entered_ and previous_ stay
        // untouched.
        for (const RecordedState& state : StateChangesAround(path, settings_.Name, shift->StartUtcMs, now))
            Remember(state);
        std::int64_t scrap = 0;
        for (const ScrapEntry& entry : ScrapBetween(path, settings_.Name, shift->StartUtcMs, now))
            scrap += entry.Count;
        production_.Recall(PartsBetween(path, settings_.Name, shift->StartUtcMs, now), scrap, now);
        shiftReasons_ = GivenReasonsBetween(path, settings_.Name, shift->StartUtcMs, now);
    } catch (const std::runtime_error& error) {
        // The link is still made: a std::runtime_error from the history costs recalled figures and
        // a log line.
        Report(std::string("the shift's time so far counts from now: ") + error.what());
    }
}

void ControllerLink::Start()
{
    Link();
}

void ControllerLink::Link()
{
    timer_ = 0;
    stage_ = Stage::Opening;
    session_.BeginLink();
    opening_ = openDevice_(settings_.Address, TComSettings(session_.Port()),
                           [this](EarlyOpen outcome) { Opened(std::move(outcome)); });
    PublishChanges();
}

// On the loop, with the outcome of the open.
void ControllerLink::Opened(EarlyOpen outcome)
{
    // The CTS report inside Open() only posts: the request goes out below or when CTS clears.
    stage_ = Stage::WaitingForController;
    // Parked here because session_.Open() gets its device from TakeOpened, which empties this
    // member.
    openedNow_ = std::move(outcome);
    std::optional<EComPort> refusal;
    try {
        session_.Open();
    } catch (const EComPort& error) {
        // Copied out so that Fail, which closes the port, runs after the catch block and after
        // openedNow_ is emptied.
        refusal = error;
    }
    openedNow_.reset();  // the port took it, unless it had nothing to open
    if (refusal) {
        Fail(LinkCondition::Refused, InSystemWords(*refusal));
        return;
    }
    SendRequestWhenClear();
    ScheduleTick();
    PublishChanges();
}

void ControllerLink::SendRequestWhenClear()
{
    // This runs after an open and again on CTS changes. The stage lets the request out once per
    // link, and the other two tests keep it off a line that is held or closed.
    if (stage_ != Stage::WaitingForController || !session_.Status().CTS || !session_.Port().Connected())
        return;
    // Set before sending: Fail in the catch block moves the stage on to WaitingToRelink, which a
    // later assignment would overwrite.
    stage_ = Stage::Polling;
    try {
        session_.SendRequestProgram(LinkRequestText());
    } catch (const EComPort& error) {
        Fail(LinkCondition::Lost, InSystemWords(error));
    }
}

void ControllerLink::Tick()
{
    timer_ = 0;
    if (!session_.Port().Connected()) {
        const std::string failure = recording_.Facts().NewestError;
        Fail(LinkCondition::Lost, failure.empty() ? "the device was lost" : failure);
        return;
    }
    try {
        session_.Tick();
    } catch (const EComPort& error) {
        Fail(LinkCondition::Lost, InSystemWords(error));
        return;
    } catch (const std::exception& error) {
        // Whatever else fails in a tick (a sink out of memory, say) costs this link a relink,
        // not its polling for good.
        Fail(LinkCondition::Lost, std::string("unexpected failure: ") + error.what());
        return;
    }
    ScheduleTick();
    // Cleared after a whole tick, not after the open, so a device that opens and then fails its
    // first tick keeps raising the count given to the back-off.
    failures_ = 0;
    PublishChanges();
}

void ControllerLink::ScheduleTick()
{
    timer_ = loop_.At(NextOnGrid(settings_.PollInterval), [this] { Tick(); });
}

void ControllerLink::Fail(LinkCondition condition, const std::string& text)
{
    // Stops the pending tick when the failure comes from a request sent on a CTS change.
    loop_.Cancel(timer_);
    recording_.Failed(condition, text);
    Close();
    stage_ = Stage::WaitingToRelink;
    ++failures_;
    const auto delay = backoff_(failures_);
    // Whole seconds, rounded down: 1500 ms reads as 1 s. The delay is part of the text, so Report
    // writes a new line while it grows and drops the repeat once text and delay stay the same.
    Report("link " + std::string(LinkConditionText(condition)) + ": " + text + "; relinking in " +
           std::to_string(delay.count() / 1000) + " s");
    timer_ = loop_.At(EventLoop::Clock::now() + delay, [this] { Link(); });
    PublishChanges();
}

// What the link's own threads and handlers hand the loop is dropped once the link is gone.
void ControllerLink::PostHere(EventLoop::Task task)
{
    // alive_ goes with the link, on the same thread that runs the tasks, so it cannot expire
    // between the test and the task.
    loop_.Post([alive = std::weak_ptr(alive_), task = std::move(task)] {
        if (!alive.expired())
            task();
    });
}

// A port that fails even to close is shut all the same; the failure is worth a line, not more.
void ControllerLink::Close()
{
    try {
        session_.Close();
    } catch (const EComPort& error) {
        Report("closing: " + InSystemWords(error));
    }
}

// One line per event; the same event again (a device that keeps refusing) is not repeated.
void ControllerLink::Report(const std::string& event)
{
    // Compared with the newest event alone, so two events taking turns are written each time.
    if (event == lastEvent_)
        return;
    lastEvent_ = event;
    log_(settings_.Name + ": " + event);
}
