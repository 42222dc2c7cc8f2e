#include "ControllerLink.h"

#include "FileSystem.h"
#include "PortConfiguration.h"
#include "ProgramFrames.h"
#include "ValueText.h"

namespace {

// Ticks of every link with the same interval share their wake-ups: deadlines lie on one grid.
EventLoop::Clock::time_point NextOnGrid(std::chrono::milliseconds interval)
{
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
    opened.reset();
    return device;
}

} // namespace

ControllerLink::ControllerLink(const ControllerSettings& settings, MachineProfile profile, EventLoop& loop,
                               StateBoard& board, StateHistory& history, Log log, DeviceOpening openDevice,
                               Backoff backoff)
    : settings_(settings),
      loop_(loop),
      board_(board),
      history_([&history]() -> StateHistory& { return history; }),
      log_(std::move(log)),
      openDevice_(std::move(openDevice)),
      backoff_(std::move(backoff)),
      session_([this](const std::string&) { return TakeOpened(openedNow_); }, loop.PostToLoop()),
      recording_(settings.Name, std::move(profile), loop.PostToLoop()),
      pacing_(settings.PublishInterval),
      shiftTotals_(recording_.Profile().Shifts)
{
    ConfigurePort(session_.Port(), settings_.Line);
    board_.AddController(settings_.Name, recording_.Profile().BitNames);
    // No monitor window reads a service's traffic: its log and word history would only grow.
    recording_.Traffic().KeepCountersOnly();
    RecallShift(history.Path());
    recording_.AddSink(history_);
    recording_.AddSink(*this);
    session_.AddObserver(recording_);
    // Sent from the loop, not from inside the line event: a failing send closes the port.
    session_.OnCTSChange = [this](bool) { PostHere([this] { SendRequestWhenClear(); }); };
}

ControllerLink::~ControllerLink()
{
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
    if (entered_)
        previous_ = StateBoard::PreviousState{entered_->State, entered_->Category, change.TimeUtcMs - entered_->TimeUtcMs};
    entered_ = change;
    shiftTotals_.Entered(change.Category, change.TimeUtcMs);
    changed_ = true;
}

void ControllerLink::StatusDecoded(std::uint32_t word, std::int64_t decodedUtcMs)
{
    wordDue_ = pacing_.Decoded(word, decodedUtcMs) || wordDue_;
}

void ControllerLink::Alive(std::int64_t nowUtcMs)
{
    wordDue_ = pacing_.Ticked(nowUtcMs) || wordDue_;
}

void ControllerLink::PublishChanges()
{
    if (!changed_ && !wordDue_)
        return;
    const std::int64_t now = UtcMs(recording_.States().Stamp(CoarseSteadyNow()));
    if (changed_)
        pacing_.SentWithChange(now);
    changed_ = wordDue_ = false;
    const auto& decodedAt = recording_.Facts().DecodedAtWall;
    const std::optional<std::uint32_t> word = pacing_.Published();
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

void ControllerLink::RecallShift(const std::string& historyPath)
{
    const std::int64_t now = UtcMs(std::chrono::system_clock::now());
    const std::optional<ShiftTime> shift = ShiftPeriodAt(recording_.Profile().Shifts, now);
    if (!shift || !FileExists(historyPath))
        return;
    try {
        for (const RecordedState& state : StateChangesAround(historyPath, settings_.Name, shift->StartUtcMs, now))
            shiftTotals_.Entered(state.Category, state.FromMs);
    } catch (const std::runtime_error& error) {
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
    openedNow_ = std::move(outcome);
    std::optional<EComPort> refusal;
    try {
        session_.Open();
    } catch (const EComPort& error) {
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
    if (stage_ != Stage::WaitingForController || !session_.Status().CTS || !session_.Port().Connected())
        return;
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
    failures_ = 0;
    PublishChanges();
}

void ControllerLink::ScheduleTick()
{
    timer_ = loop_.At(NextOnGrid(settings_.PollInterval), [this] { Tick(); });
}

void ControllerLink::Fail(LinkCondition condition, const std::string& text)
{
    loop_.Cancel(timer_);
    recording_.Failed(condition, text);
    Close();
    stage_ = Stage::WaitingToRelink;
    ++failures_;
    const auto delay = backoff_(failures_);
    Report("link " + std::string(LinkConditionText(condition)) + ": " + text + "; relinking in " +
           std::to_string(delay.count() / 1000) + " s");
    timer_ = loop_.At(EventLoop::Clock::now() + delay, [this] { Link(); });
    PublishChanges();
}

// What the link's own threads and handlers hand the loop is dropped once the link is gone.
void ControllerLink::PostHere(EventLoop::Task task)
{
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
    if (event == lastEvent_)
        return;
    lastEvent_ = event;
    log_(settings_.Name + ": " + event);
}
