#pragma once
// The lines of the SHDR adapter protocol an MTConnect agent reads, for one controller: its
// controller mode, availability, execution, emergency stop, state name, status word and (for a
// profile that counts parts) part count as one data line, each newer status word and part count
// as a line of its own, and its "system" condition (a condition has several fields). Lines are stamped UTC with milliseconds, at a time the caller
// chooses (ShdrServer.h keeps the stamps of a port from going back).
//
// A machine whose link is not polling (category off: "No link", "No reply") is UNAVAILABLE in
// every item. Otherwise the category decides mode, execution and estop (ShdrAdapter.cpp's table);
// the alarm and emergency categories raise a FAULT whose native code and message are the state's
// name, and the fault raised before is cleared first, so that one FAULT is active at a time.
//
// A value that would break the line is quoted the way the agent reads it: a field opening with
// '"' runs to the next unescaped '"', a backslash inside escaping the character after it. Line
// ends cannot travel at all and become spaces.

#include "StateHistory.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// What a client's "* PING" is answered with: the agent is to ping every 10 s.
inline constexpr std::chrono::milliseconds ShdrHeartbeat{10000};
inline constexpr std::string_view ShdrPong = "* PONG 10000";
// The protocol and the device file's version, told at connection.
inline constexpr std::string_view ShdrVersion = "2";
inline constexpr std::string_view ShdrMTConnectVersion = "1.7";

// text as one field of a line.
std::string ShdrValue(std::string_view text);
// The answer to a line a client sent (without its line end): "* PING" is answered with the pong,
// "* shdrVersion", "* adapterVersion" and "* mtconnectVersion" with the header's line; anything
// else with none.
std::optional<std::string> ShdrAnswer(std::string_view line, std::string_view adapterVersion);

// The protocol lines that open a connection, each ended: the versions, then "* device" and
// "* uuid" for those given (not empty).
std::string ShdrHeader(std::string_view adapterVersion, std::string_view device, std::string_view uuid);

// One controller's items as its agents last heard them, and the lines that move them on. device:
// the device name its keys are prefixed with ("Lathe:avail"), on a port several controllers
// share; empty on a port of its own.
class ShdrObservations {
public:
    // countsParts: the profile counts parts, so the lines carry part_count, the parts counted
    // since the observations began.
    ShdrObservations(std::string device, StateChange initial, bool countsParts = false);

    // The lines a change of state gives, stamped stampUtcMs, each ended: the data line, then the
    // condition's (NORMAL for a fault that ended before a new one is raised).
    std::string StateChanged(const StateChange& change, std::int64_t stampUtcMs);
    // The line of a newly decoded status word; nothing while the link is not polling.
    std::optional<std::string> StatusDecoded(std::uint32_t word, std::int64_t stampUtcMs);
    // The line of one more part counted; nothing while the link is not polling.
    std::optional<std::string> PartCounted(std::int64_t stampUtcMs);
    // Everything as it is now, stamped stampUtcMs: what a client is sent on connection.
    std::string Current(std::int64_t stampUtcMs) const;

private:
    std::string DataLine(std::int64_t stampUtcMs) const;
    std::string ConditionLine(std::int64_t stampUtcMs, std::string_view level, const std::string& code) const;
    std::string Key(std::string_view item) const;

    std::string prefix_;  // "Lathe:" or empty
    StateChange state_;
    std::uint32_t word_;  // the newest word told, or the state's
    std::string fault_;   // the native code of the active fault; empty when none is
    std::optional<std::int64_t> parts_;  // none: parts are not counted
};

// What a client sends, cut into lines (ended by LF or CR LF) wherever the transport splits it.
class ShdrClientLines {
public:
    // lineBytes: the longest line a client may send, without its end; adapterVersion: what a
    // "* adapterVersion" is answered with.
    ShdrClientLines(std::size_t lineBytes, std::string adapterVersion)
        : lineBytes_(lineBytes), adapterVersion_(std::move(adapterVersion))
    {
    }
    // The answers to the lines the bytes complete, each ended; nothing when a line, complete
    // or not, is longer than the bound, after which the client is not to be read any more.
    std::optional<std::string> Take(std::string_view bytes);
    // How many pings the client has sent: its heartbeat.
    std::size_t Pings() const { return pings_; }

private:
    std::size_t lineBytes_;
    std::string adapterVersion_;
    std::string pending_;  // the line begun, not yet ended
    std::size_t pings_ = 0;
};
