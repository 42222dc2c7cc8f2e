#pragma once
// What an operator gives the history from Timer's windows: a stop's reason (or its taking back)
// and scrap, signed with the name of the user logged on to the PC.

#include "MachineProfile.h"
#include "StateHistory.h"

#include <cstdint>
#include <optional>
#include <string>

// The name of the user logged on, or "operator" when the system tells none.
std::string OperatorName();

// The reason for the machine's stop that began at stopStartMs, given at nowMs; none takes the
// stop's reason back.
GivenReason ReasonGiven(const std::string& machine, std::int64_t stopStartMs, const std::optional<StopReason>& reason, std::int64_t nowMs);

// count parts found bad in the period [startMs, endMs), given at nowMs: counted at the latest
// instant of the period that has begun.
ScrapEntry ScrapGiven(const std::string& machine, std::int64_t startMs, std::int64_t endMs, std::int64_t count, std::int64_t nowMs);
