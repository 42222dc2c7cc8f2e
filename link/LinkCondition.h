#pragma once
// Where a link stands, as every view of it names it: the link monitor and the state window, the
// service's log, its MQTT topics and JSON, and the plant board. One enum, one text table.
//
//   PortClosed  the port is not open (the window before Link, or after it closed the port)
//   Waiting     open, waiting for the controller: DSR off, or no reply decoded yet
//   Polling     replies decode
//   Stale       linked, but no reply decoded for longer than the profile's StaleAfter
//   Lost        the link failed while it ran; the service links again after a back-off
//   Refused     the port or the device refused to open; the service tries again
//   Closed      the service closed the link for good (it stopped, or the controller left)

#include <cstddef>
#include <string_view>

enum class LinkCondition { PortClosed, Waiting, Polling, Stale, Lost, Refused, Closed };
inline constexpr std::size_t LinkConditionCount = 7;

// The condition's word in payloads and logs: "polling", "stale", "waiting", ...
std::string_view LinkConditionText(LinkCondition condition);
