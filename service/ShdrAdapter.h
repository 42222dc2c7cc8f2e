#pragma once
// The lines of the SHDR adapter protocol an MTConnect agent reads, for one controller: its
// availability, execution, emergency stop, state name and status word as one data line, and its
// "system" condition as a line of its own (a condition has several fields). Each line is stamped
// with the change's time, UTC with milliseconds.
//
// A machine whose link is not polling (category off: "No link", "No reply") is UNAVAILABLE in
// every item. Otherwise the category decides execution and estop (ShdrAdapter.cpp's table), and
// the alarm category raises a FAULT naming the state.

#include "StateHistory.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What a client's "* PING" is answered with: the agent may take 10 s between heartbeats.
inline constexpr std::string_view ShdrPong = "* PONG 10000";

// "TIME|avail|...|execution|...|estop|...|state|...|status|XXXXXXXX", without a line end.
std::string ShdrDataLine(const StateChange& change);
// "TIME|system|NORMAL||||", "TIME|system|FAULT|STATE|||STATE" or "TIME|system|UNAVAILABLE||||".
std::string ShdrConditionLine(const StateChange& change);
// Both lines, each ended: what a client is sent on connection and on each change.
std::string ShdrStateLines(const StateChange& change);
// The answer to a line a client sent (without its line end); none for anything but a ping.
std::optional<std::string_view> ShdrAnswer(std::string_view line);

// What a client sends, cut into lines (ended by LF or CR LF) wherever the transport splits it.
class ShdrClientLines {
public:
    // lineBytes: the longest line a client may send, without its end.
    explicit ShdrClientLines(std::size_t lineBytes) : lineBytes_(lineBytes) {}
    // The answers to the lines the bytes complete, each ended; nothing when a line, complete
    // or not, is longer than the bound, after which the client is not to be read any more.
    std::optional<std::string> Take(std::string_view bytes);

private:
    std::size_t lineBytes_;
    std::string pending_;  // the line begun, not yet ended
};
