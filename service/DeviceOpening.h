#pragma once
// How a link gets its device opened without stalling the loop: a network serial line is opened
// by the loop itself (LoopNetworkDevice.h), any other device on a thread of its own while it
// opens (PreOpenedDevice.h). Either way the outcome comes back on the loop. Threads: EventLoop.h.

#include "EventLoop.h"
#include "NameResolver.h"
#include "NetworkSerialDevice.h"
#include "PreOpenedDevice.h"

#include <functional>
#include <memory>
#include <string>

// An open under way; destroying it gives the open up (its outcome then never comes) and waits,
// for a device opening on a thread, until that thread is done.
class PendingOpen {
public:
    virtual ~PendingOpen() = default;
};

// Runs on the loop with the outcome.
using OpenDone = std::function<void(EarlyOpen outcome)>;
// Starts opening the device for address with settings.
using DeviceOpening =
    std::function<std::unique_ptr<PendingOpen>(const std::string& address, const TComSettings& settings, OpenDone done)>;
// Makes the (not yet opened) device for an address; called on the opening thread.
using DeviceMaker = std::function<std::unique_ptr<SerialDevice>(const std::string& address)>;

// Every device opened on a thread of its own.
DeviceOpening OpenOnThreads(EventLoop& loop, DeviceMaker makeDevice);
// Network serial lines opened by the loop, with names looked up by resolver; other addresses as
// OpenOnThreads. loop and resolver must outlive the devices.
DeviceOpening OpenOnLoop(EventLoop& loop, NameResolver& resolver, DeviceMaker makeDevice, NetworkTimeouts timeouts = {});
