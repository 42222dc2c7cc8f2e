#pragma once
// One controller's link as the window's Link command and poll run it, without a window: the
// port configured from the controller's line settings, opened, the request program sent, then
// a tick every poll interval. A device that is lost or refuses is closed and linked again by
// itself after a growing back-off; no other link notices.
//
// Unlike the window, the request goes out only once CTS is on: a controller holding CTS off
// would otherwise keep the one thread in the write's flow-control wait (seconds) and stall
// every other link. For the same reason the device is opened on a thread of its own before the
// port's Open() (PreOpenedDevice.h): a server that never answers holds only its own link.

#include "EventLoop.h"
#include "LinkSession.h"
#include "LinkTracker.h"
#include "ServiceConfig.h"
#include "StateBoard.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>

class ControllerLink {
public:
    using Log = std::function<void(const std::string& line)>;

    ControllerLink(const ControllerSettings& settings, EventLoop& loop, StateBoard& board, Log log);
    // Only once the loop has stopped running: a task it posted may still wait in the loop. Waits
    // for an open in progress to end (at most the network's time limits).
    ~ControllerLink();
    ControllerLink(const ControllerLink&) = delete;
    ControllerLink& operator=(const ControllerLink&) = delete;

    // Links now, and from then on by itself.
    void Start();

private:
    void Link();
    void Opened();
    void SendRequestWhenClear();
    void Tick();
    void ScheduleTick();
    void Fail(LinkCondition condition, const std::string& text);
    void Close();
    void Report(const std::string& event);

    ControllerSettings settings_;
    EventLoop& loop_;
    Log log_;
    LinkSession session_;
    LinkTracker tracker_;
    std::thread opening_;
    // Left by the opening thread before it hands over to the loop; the port's Open() takes it.
    std::unique_ptr<SerialDevice> openedDevice_;
    EventLoop::TimerId timer_ = 0;
    int failures_ = 0;
    bool requestSent_ = false;
    std::string lastEvent_;
};
