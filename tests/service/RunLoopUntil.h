#pragma once
// Runs a real event loop on the test's thread until done holds, looking every millisecond; false
// when a guard long after any test should be done stopped it first.

#include "EventLoop.h"

#include <chrono>
#include <functional>

inline bool RunLoopUntil(EventLoop& loop, const std::function<bool()>& done)
{
    using namespace std::chrono_literals;
    bool held = false;
    std::function<void()> look = [&] {
        if (done()) {
            held = true;
            loop.Stop();
        } else {
            loop.At(EventLoop::Clock::now() + 1ms, look);
        }
    };
    loop.At(EventLoop::Clock::now(), look);
    const auto guard = loop.At(EventLoop::Clock::now() + 10s, [&loop] { loop.Stop(); });
    loop.Run({});
    loop.Cancel(guard);
    return held;
}
