#pragma once
// A recording sink in front of another that passes a word alone on at most once per publish
// interval (StatusPacing.h), the newest held word at the first tick after it; states, the link's
// conditions, the recording's beginning and end, parts, reasons wanted and alerts go through at
// once, a state taking its own word along. For a publisher whose peers want the live word but
// not one line per reply.

#include "LinkRecording.h"
#include "StatusPacing.h"

#include <chrono>

class PacedStatusSink : public RecordingSink {
public:
    // target outlives this sink.
    PacedStatusSink(RecordingSink& target, std::chrono::milliseconds interval) : target_(target), pacing_(interval) {}

    void StateChanged(const StateChange& change) override;
    void StatusDecoded(std::uint32_t word, std::int64_t decodedUtcMs) override;
    void ConditionChanged(LinkCondition condition, const std::string& error) override;
    void Alive(std::int64_t nowUtcMs) override;
    void Began(const std::string& machine, std::int64_t nowUtcMs) override { target_.Began(machine, nowUtcMs); }
    void Ended(std::int64_t nowUtcMs) override { target_.Ended(nowUtcMs); }
    void PartCounted(const CountedPart& part) override { target_.PartCounted(part); }
    void ReasonWanted(std::int64_t stopStartUtcMs, const std::string& state) override
    {
        target_.ReasonWanted(stopStartUtcMs, state);
    }
    void AlertChanged(const AlertEvent& event) override { target_.AlertChanged(event); }

private:
    RecordingSink& target_;
    StatusPacing pacing_;
};
