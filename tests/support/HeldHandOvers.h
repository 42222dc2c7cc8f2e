#pragma once
// A main-thread queue the test empties by hand: the component's hand-overs wait here until the
// test runs them, so that one can be held in flight. Plain C++, no application object.

#include "ComPort.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class HeldHandOvers {
public:
    TComPort::MainThreadPost post()
    {
        return [this](std::function<void()> work) {
            {
                std::lock_guard lock(mutex_);
                queue_.push_back(std::move(work));
            }
            posted_.notify_all();
        };
    }

    // Waits until at least one hand-over is queued; false when none came within patience.
    bool waitForOne(std::chrono::milliseconds patience = std::chrono::seconds(5))
    {
        std::unique_lock lock(mutex_);
        return posted_.wait_for(lock, patience, [&] { return !queue_.empty(); });
    }

    // Runs what is queued now, in order, on the calling thread.
    void runAll()
    {
        std::deque<std::function<void()>> work;
        {
            std::lock_guard lock(mutex_);
            work.swap(queue_);
        }
        for (auto& callable : work)
            callable();
    }

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queue_;
};
