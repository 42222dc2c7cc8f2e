#pragma once
// The recording of one link, from its first Link on, whatever windows are open: the one set of
// facts every view shows (the newest word and when it was decoded, when bytes last came, the
// lines, the link's condition, the errors), the machine's states (MachineStateTracker), and the
// counters, traffic log and status history the link monitor shows (LinkRecorder). The main
// window owns one for its link, the service one per controller; both observe their session
// through it alone, and windows read it through a const reference.
//
// What changes is handed to the sinks, in the order they were added: the history database, the
// service's MQTT board, the MTConnect adapter. Each event reaches the tracker first, then the
// recorder, then the facts and the sinks, so a status history row already names the state its
// word gave, and a sink told a word already sees the state it decided.
//
// Stamps come from the wall clock, durations from the monotonic clock (StateClocks); every stamp
// the recording hands on is the state tracker's, so a reply's time and a state's "since" agree.
//
// From the first Link on it also counts parts (PartCounter, afresh at each Link), asks for a
// reason once a stop under way has lasted the profile's ReasonAfter, and watches the alert rules
// (AlertWatch); the stop and the alerts are looked at on each tick.

#include "AlertWatch.h"
#include "LinkCondition.h"
#include "LinkRecorder.h"
#include "LinkSession.h"
#include "MachineProfile.h"
#include "MachineStateTracker.h"
#include "PartCounter.h"
#include "StateHistory.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What is known of the link now.
struct LinkFacts {
    // The newest decoded status word, when it was decoded (monotonic, for how long ago; wall, to
    // show and publish); none before the first decode.
    std::optional<std::uint32_t> StatusWord;
    std::optional<std::chrono::steady_clock::time_point> DecodedAt;
    std::optional<std::chrono::system_clock::time_point> DecodedAtWall;
    // When bytes last came from the controller, decoded or not.
    std::optional<std::chrono::system_clock::time_point> BytesCameAt;
    LineStatus Lines;
    bool PortOpen = false;
    LinkCondition Condition = LinkCondition::PortClosed;
    // The newest failure since the newest Link (the state window's "No link: ..." and the
    // service's "lost: ..."): the component's message, then the device's own words if any; ""
    // when there is none. The monitor's counters keep the first failure of the newest Link that
    // failed (LinkRecorder::Counters), as what followed came from it.
    std::string NewestError;
    // The text behind Lost or Refused; "" otherwise.
    std::string ConditionError;
};

// Where a recording hands what changed. Every call comes on the session's thread; the defaults
// do nothing.
class RecordingSink {
public:
    virtual ~RecordingSink() = default;
    // The machine entered a state.
    virtual void StateChanged(const StateChange& /*change*/) {}
    // A reply's word was decoded (changed or not) at decodedUtcMs.
    virtual void StatusDecoded(std::uint32_t /*word*/, std::int64_t /*decodedUtcMs*/) {}
    // The link reached a new condition; error is the text behind Lost or Refused.
    virtual void ConditionChanged(LinkCondition /*condition*/, const std::string& /*error*/) {}
    // The recording is alive at nowUtcMs (each poll tick): what a crash mark needs.
    virtual void Alive(std::int64_t /*nowUtcMs*/) {}
    // The recording began (the first Link) and ended (the recording goes) at nowUtcMs.
    virtual void Began(const std::string& /*machine*/, std::int64_t /*nowUtcMs*/) {}
    virtual void Ended(std::int64_t /*nowUtcMs*/) {}
    // A part was counted (PartCounter.h).
    virtual void PartCounted(const CountedPart& /*part*/) {}
    // The stop under way, begun at stopStartUtcMs in state, has lasted the profile's
    // ReasonAfter: time to ask why. Once per stop.
    virtual void ReasonWanted(std::int64_t /*stopStartUtcMs*/, const std::string& /*state*/) {}
    // An alert rule fired, repeated or cleared (AlertWatch.h).
    virtual void AlertChanged(const AlertEvent& /*event*/) {}
};

class LinkRecording : public LinkObserver {
public:
    // machine: the name the history and the publishers know the machine by; post hands the
    // append file's news back to the session's thread (LinkRecorder.h).
    LinkRecording(std::string machine, MachineProfile profile, TComPort::MainThreadPost post, StateClocks clocks = {},
                  LinkRecorder::Clock logClock = CoarseWallNow);
    ~LinkRecording() override;
    LinkRecording(const LinkRecording&) = delete;
    LinkRecording& operator=(const LinkRecording&) = delete;

    // A sink must outlive the recording or be removed first.
    void AddSink(RecordingSink& sink);
    void RemoveSink(RecordingSink& sink);

    const LinkFacts& Facts() const { return facts_; }
    const MachineStateTracker& States() const { return tracker_; }
    const LinkRecorder& Traffic() const { return recorder_; }
    // The traffic log's commands (clear, append the status history to a file).
    LinkRecorder& Traffic() { return recorder_; }
    const std::string& Machine() const { return tracker_.Machine(); }
    const MachineProfile& Profile() const { return tracker_.Profile(); }
    // A new profile decides the state at once.
    void SetProfile(MachineProfile profile);

    // News of the link's driver that the session cannot know: the link failed (Lost or Refused)
    // and waits to link again; the link is closed for good. Told before the port closes, so
    // that its close does not read as a condition of its own.
    void Failed(LinkCondition condition, const std::string& text);
    void Closed();

    // LinkObserver.
    void FrameSent(const std::string& frame, std::size_t written) override;
    void BytesReceived(const unsigned char* data, std::size_t size) override;
    void StatusDecoded(std::uint32_t word) override;
    void LineChanged(const LineStatus& status) override;
    void LinkFailed(const std::string& message, const std::string& detail) override;
    void LinkBegun() override;
    void PortOpened() override;
    void PortClosed() override;
    void Ticked() override;

private:
    void StateEntered(const StateChange& change);
    // What the tick at nowUtcMs finds due: a reason to ask for, alerts.
    void TellDue(std::int64_t nowUtcMs);
    // The condition the port, the lines and the replies give now.
    LinkCondition ConditionNow() const;
    void MirrorTracker();
    void Reconsider();
    void SetCondition(LinkCondition condition, const std::string& error = {});
    std::chrono::system_clock::time_point StampOf(std::chrono::steady_clock::time_point time) const;
    std::chrono::system_clock::time_point StampNow() const;
    std::int64_t NowUtcMs() const;
    template <class Tell>
    void TellSinks(Tell tell);

    StateClocks clocks_;
    MachineStateTracker tracker_;
    LinkRecorder recorder_;
    LinkFacts facts_;
    std::vector<RecordingSink*> sinks_;
    PartCounter parts_;
    AlertWatch alerts_;
    // The stop under way: not running, since when, in which state, whether its reason was asked.
    struct OpenStop {
        std::int64_t StartUtcMs = 0;
        std::string State;
        bool Asked = false;
    };
    std::optional<OpenStop> stop_;
};

// The history database as a sink: each state change and each part counted a row, the
// recording's run and its alive marks (so a crash shows as "No record"). The database is made at
// the first thing to record, so a program never linked leaves no file.
class HistorySink : public RecordingSink {
public:
    using Opener = std::function<StateHistory&()>;
    explicit HistorySink(Opener history);

    // The profile file's text as it loaded at nowUtcMs: kept in the history for the machine, so
    // that a profile that fails to load later can fall back on it (ProfileChoice.h). Written when
    // the recording begins, or at once when it runs.
    void ProfileLoaded(std::string text, std::int64_t nowUtcMs);

    void StateChanged(const StateChange& change) override;
    void Alive(std::int64_t nowUtcMs) override;
    void Began(const std::string& machine, std::int64_t nowUtcMs) override;
    void Ended(std::int64_t nowUtcMs) override;
    void PartCounted(const CountedPart& part) override;

private:
    StateHistory& History();

    Opener open_;
    StateHistory* history_ = nullptr;
    std::string machine_;  // from the recording's beginning on
    std::optional<std::pair<std::string, std::int64_t>> loadedProfile_;  // told before the beginning
};
