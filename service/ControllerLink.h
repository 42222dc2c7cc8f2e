#pragma once
// One controller's link as the window's Link command and poll run it, without a window: the
// port configured from the controller's line settings, opened, the request program sent, then
// a tick every poll interval. A device that is lost or refuses is closed and linked again by
// itself after a growing back-off; no other link notices.
//
// From the first Link on, the link's recording (LinkRecording.h) turns its words, lines and
// ticks into the machine's states by the controller's profile; each change goes to the state
// history under the controller's name, to the board, and to the sinks added to the recording
// (the controller's MTConnect adapter, when it has one). The board is told once at the end of
// each of the link's steps (a tick, an open, a failure), so that one message holds every part
// the step changed; a word alone goes to it at most once per PublishInterval (StatusPacing.h),
// with the state before the current one and the shift's time per category (ShiftTotals.h), the
// part of the shift before the link began read from the history when the link is made.
//
// The recording counts the machine's parts (the profile's [Counts]) into the history, and the
// link keeps the current shift's production (ShiftProduction.h): its parts, cycles and scrap,
// recalled from the history when the link is made like the shift's time. The board gets it as
// the oee payload at most once per PublishInterval (StatusPacing's rule, a change of production
// standing for a new word): after a part, scrap, a reason given or a state, and once a minute
// so that the seconds so far move on. Each alert of the profile's rules goes to the board as it
// fires, repeats or clears. TakeReason and TakeScrap give a stop's reason and the shift's scrap
// for the service's commands, into the history and the production.
//
// Unlike the window, the request goes out only once CTS is on: a controller holding CTS off
// would otherwise keep the one thread in the write's flow-control wait (seconds) and stall
// every other link. For the same reason the device is opened before the port's Open(), by the
// loop itself for a network serial line, else on a thread of its own (DeviceOpening.h): a server
// that never answers holds only its own link.
// Threads: EventLoop.h.

#include "EventLoop.h"
#include "DeviceOpening.h"
#include "LinkRecording.h"
#include "LinkSession.h"
#include "ServiceCommands.h"
#include "ServiceConfig.h"
#include "StateBoard.h"
#include "StateHistory.h"
#include "ShiftProduction.h"
#include "ShiftTotals.h"
#include "StatusPacing.h"
#include "StopList.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class ControllerLink : private RecordingSink {
public:
    using Log = std::function<void(const std::string& line)>;
    // The wait before linking again after the given number of failures in a row (1 for the first).
    using Backoff = std::function<std::chrono::milliseconds(int failures)>;

    // Where the link stands; each stage says what the link waits for.
    enum class Stage {
        Idle,                  // not started
        Opening,               // the device opens (on the loop or its own thread)
        WaitingForController,  // open and polled; the request waits for CTS
        Polling,               // the request went out; polled
        WaitingToRelink,       // failed; the back-off runs
    };

    ControllerLink(const ControllerSettings& settings, MachineProfile profile, EventLoop& loop, StateBoard& board,
                   StateHistory& history, Log log, DeviceOpening openDevice, Backoff backoff);
    // On the loop's thread, running or not: what the link posted and the loop has not run yet
    // is dropped, and an open in progress given up (waiting for a local device's opening
    // thread). The port's close is still recorded and published: the machine has no link from
    // then on, and the link reads closed.
    ~ControllerLink() override;
    ControllerLink(const ControllerLink&) = delete;
    ControllerLink& operator=(const ControllerLink&) = delete;

    // Links now, and from then on by itself.
    void Start();
    Stage CurrentStage() const { return stage_; }

    // The reason of the stop that began at command.StopStartUtcMs (one of the last
    // CorrectableForMs, as the history or the link has it), or its taking back; throws
    // std::invalid_argument saying why when the command cannot be taken, changing nothing.
    // Returns what was done, for the log. Now is the link's clock, whose stamps the stops have.
    std::string TakeReason(const ReasonCommand& command);
    // Scrap for the current shift, counted now; throws std::invalid_argument as above.
    std::string TakeScrap(const ScrapCommand& command);
    // Now on the link's clock: the stamps of its states, UTC milliseconds.
    std::int64_t NowUtcMs() const;

    // What the link recorded; a sink added here is told after the history and the board.
    LinkRecording& Recording() { return recording_; }
    const LinkRecording& Recording() const { return recording_; }

private:
    // RecordingSink: what the board is to be told, and the log's lines.
    void StateChanged(const StateChange& change) override;
    void StatusDecoded(std::uint32_t word, std::int64_t decodedUtcMs) override;
    void ConditionChanged(LinkCondition condition, const std::string& error) override;
    void Alive(std::int64_t nowUtcMs) override;
    void PartCounted(const CountedPart& part) override;
    void AlertChanged(const AlertEvent& event) override;
    // Tells the board what the step changed, all of it from this moment.
    void PublishChanges();
    // The production changed at nowUtcMs: to go out now or when the interval has passed.
    void ProductionChanged(std::int64_t nowUtcMs);
    void PublishProduction(std::int64_t nowUtcMs);
    // The planned time of the shift from its start to nowUtcMs, its planned stops left out.
    std::int64_t PlannedSoFar(const ShiftTime& shift, std::int64_t nowUtcMs) const;
    // Whether a stop began at startUtcMs: the stop under way, or one of the history's.
    bool StopBeganAt(std::int64_t startUtcMs, std::int64_t nowUtcMs) const;

    // The current shift's states recorded before this link began, so that the shift's totals
    // survive a restart or a reload.
    void RecallShift();
    void Remember(const RecordedState& state);
    void Link();
    void Opened(EarlyOpen outcome);
    void SendRequestWhenClear();
    void Tick();
    void ScheduleTick();
    void Fail(LinkCondition condition, const std::string& text);
    void Close();
    void Report(const std::string& event);
    void PostHere(EventLoop::Task task);

    ControllerSettings settings_;
    EventLoop& loop_;
    StateBoard& board_;
    StateHistory& store_;
    HistorySink history_;
    Log log_;
    DeviceOpening openDevice_;
    Backoff backoff_;
    LinkSession session_;
    LinkRecording recording_;
    StatusPacing pacing_;
    ShiftTotals shiftTotals_;
    ShiftProduction production_;
    StatusPacing productionPacing_;
    std::uint32_t productionVersion_ = 0;   // one more at each change of the production
    std::int64_t productionSentMs_ = 0;     // when the oee payload last went out
    bool productionDue_ = false;
    // The shift's states (for its stops) and the reasons given for them, for its planned time.
    std::vector<RecordedState> shiftChanges_;  // the one in force at the shift's start and on
    std::vector<GivenReason> shiftReasons_;
    std::optional<std::int64_t> stopStartUtcMs_;  // of the stop under way
    std::optional<StateChange> entered_;  // the current state, as the recording told it
    std::optional<StateBoard::PreviousState> previous_;
    std::optional<std::pair<LinkCondition, std::string>> condition_;  // none before the first
    bool changed_ = false;  // a state or the link changed since the board was last told
    bool wordDue_ = false;  // a new word is to go out
    Stage stage_ = Stage::Idle;
    std::unique_ptr<PendingOpen> opening_;
    // The outcome Opened() brought, for the port's Open() to take; empty outside that call.
    std::optional<EarlyOpen> openedNow_;
    EventLoop::TimerId timer_ = 0;
    int failures_ = 0;
    std::string lastEvent_;
    std::shared_ptr<char> alive_ = std::make_shared<char>();  // tasks posted by the link hold it weakly
};
