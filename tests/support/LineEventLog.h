#pragma once
#include "ComPort.h"

#include <functional>
#include <string>
#include <thread>
#include <vector>

// Records a port's line events as "CTS on", "DSR off"... in the order they come, and whether
// any ran off the thread that made the log or, when the log is told how to see it, while the
// device was shut.
class LineEventLog {
public:
    explicit LineEventLog(std::function<bool()> deviceOpen = {});

    // Makes the log the port's CTS and DSR handlers.
    void attach(TComPort& port);
    // Records one event: for handlers of a test's own that do more than record.
    void record(const char* line, bool on);
    bool has(const std::string& event) const;

    std::vector<std::string> events;
    bool offMainThread = false;
    bool whileDeviceShut = false;

private:
    std::function<bool()> deviceOpen_;
    std::thread::id mainThread_ = std::this_thread::get_id();
};
