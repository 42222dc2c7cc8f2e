#pragma once
// What carries the controller's bytes: a TCP client speaking RFC 2217, or a serial device.
// Everything runs on the simulator's one poll() loop, so nothing here blocks.

#include "Log.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <poll.h>

namespace cncsim {

class Controller;

class Transport {
public:
    virtual ~Transport() = default;
    // Where it serves, for the log: "listening HOST:PORT", "device PATH".
    virtual std::string where() const = 0;
    // The TCP port it listens on, as a number in text; empty where it listens on none.
    virtual std::string port() const { return {}; }
    // Adds the descriptors to watch, always the same number of entries; handle() gets the
    // same entries back after poll().
    virtual void watch(std::vector<pollfd>& fds) = 0;
    virtual void handle(const pollfd* fds, Controller& controller, Clock::time_point now) = 0;
    virtual void sendData(std::string_view data) = 0;
    // bits: telnet::ModemCts / ModemDsr
    virtual void setLines(std::uint8_t lines) = 0;
    virtual void flowControl(bool suspend) = 0;
    // Whether the client's purge requests are confirmed; false where there are none (a device).
    virtual bool answerPurges(bool /*answer*/) { return false; }
    // Cuts the link as a broken cable would.
    virtual void drop() = 0;
    // The longest poll() may wait for this transport's sake (-1: no limit).
    virtual int pollLimit() const { return -1; }
};

}  // namespace cncsim
