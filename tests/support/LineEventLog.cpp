/*
 * Turns a port's line changes into text events, with two flags that record() never clears once
 * raised.
 */
#include "LineEventLog.h"

#include <algorithm>

LineEventLog::LineEventLog(std::function<bool()> deviceOpen) : deviceOpen_(std::move(deviceOpen)) {}

void LineEventLog::attach(TComPort& port)
{
    // The handlers hold this, so the log must outlive their last call.
    port.OnCTSChange = [this](TComPort&, bool on) { record("CTS", on); };
    port.OnDSRChange = [this](TComPort&, bool on) { record("DSR", on); };
}

void LineEventLog::record(const char* line, bool on)
{
    events.push_back(std::string(line) + (on ? " on" : " off"));
    offMainThread |= std::this_thread::get_id() != mainThread_;
    // deviceOpen_ is tested first because calling an empty std::function throws.
    whileDeviceShut |= deviceOpen_ && !deviceOpen_();
}

bool LineEventLog::has(const std::string& event) const
{
    return std::find(events.begin(), events.end(), event) != events.end();
}
