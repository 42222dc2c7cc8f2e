#pragma once
// The device layer beneath TComPort: one small interface, one implementation per kind of line
// (a POSIX terminal device, an in-memory line for tests, a network serial server), each in a
// source file of its own.

#include "SerialSettings.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

struct ModemLines {
    bool cts = false;
    bool dsr = false;
    bool operator==(const ModemLines&) const = default;
};

// A device call failed. code is the system's error number; deviceLost marks a device that is
// gone for good (adapter pulled out, connection dropped), after which only close() is valid.
class SerialDeviceError : public std::runtime_error {
public:
    SerialDeviceError(const std::string& what, int code, bool deviceLost = false)
        : std::runtime_error(what), code_(code), deviceLost_(deviceLost) {}
    int code() const { return code_; }
    bool deviceLost() const { return deviceLost_; }

private:
    int code_;
    bool deviceLost_;
};

// All calls but waitForLineChange() and interruptWait() come from the main thread; those two
// come from the component's watcher thread (the wait) and from the main thread (the interrupt)
// while the others run, so implementations must allow that. open() and close() are never called
// while the watcher runs. Every failing call throws SerialDeviceError.
class SerialDevice {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~SerialDevice() = default;
    // Opens with all settings (the port name aside); a setting the device refuses fails the open.
    virtual void open(const TComSettings& settings) = 0;
    // Releases the device; harmless when it is not open (or half open after a failed open()).
    virtual void close() noexcept = 0;
    // Writes until every byte is out or the deadline has passed; bytes not out by then are
    // dropped. Returns the count written.
    virtual std::size_t write(const char* data, std::size_t size, Clock::time_point deadline) = 0;
    // Received bytes not read yet.
    virtual std::size_t bytesWaiting() = 0;
    // Copies at most size waiting bytes, without waiting for more; returns the count.
    virtual std::size_t read(char* buffer, std::size_t size) = 0;
    // Drop received, unread bytes / bytes not sent yet.
    virtual void purgeInput() = 0;
    virtual void purgeOutput() = 0;
    // The present CTS and DSR states; both off for a device that has no modem lines.
    virtual ModemLines modemLines() = 0;
    // Sleeps until the lines differ from seen, interruptWait() has been called, or about limit
    // has passed, and returns the present lines. A device that cannot wait for a change looks
    // again after a short interval instead, so the caller must not count on a change having come.
    // Throws like modemLines(); a lost device throws with deviceLost.
    virtual ModemLines waitForLineChange(ModemLines seen, std::chrono::milliseconds limit) = 0;
    // Ends the wait in progress, and makes every later one return at once, until the next open().
    // Returns only once a waiting thread has been woken.
    virtual void interruptWait() noexcept = 0;

    // The present lines after a change, or lost set when the device is gone for good.
    using LineNews = std::function<void(ModemLines lines, bool lost)>;
    // A device driven by an event loop hears of its line changes and of its loss as they come,
    // on the loop's thread: it takes news here (called with each, until close()) and returns
    // true, and the port then runs no watcher thread for it. The others return false.
    virtual bool tellLineChanges(LineNews /*news*/) { return false; }
};
