#pragma once
// What the state window says of the link's health, decided from plain facts: not linked yet, no
// reply for so long, or no link and why. The window turns the answer into its language's words.

#include "MachineState.h"

#include <cstdint>
#include <optional>
#include <string>

// The serial line as the link sees it: whether the port is open and the controller's DSR level.
struct LinkLineFacts {
    bool PortOpen = false;
    bool Dsr = false;
};

struct LinkHealthFacts {
    bool Recording = false;                // a Link has begun
    MachineStateId Current = NoLinkState;  // the tracker's current state
    std::optional<LinkLineFacts> Line;     // none when the line is not known
    std::int64_t SecondsSinceReply = 0;    // since the newest reply (or since the state began)
    std::string LastError;                 // the newest failure the session reported, "" when none
};

enum class LinkHealthKind { Healthy, NotLinked, NoReply, NoLink };
// Why there is no link: the controller's DSR off on an open port, else the newest failure.
enum class NoLinkCause { None, DsrOff, LastError };

struct LinkHealth {
    LinkHealthKind Kind = LinkHealthKind::Healthy;
    std::int64_t QuietSeconds = 0;  // for NoReply
    NoLinkCause Cause = NoLinkCause::None;
    std::string Error;              // for NoLinkCause::LastError
    bool operator==(const LinkHealth&) const = default;
};

LinkHealth LinkHealthOf(const LinkHealthFacts& facts);
