#pragma once
#include <chrono>
#include <thread>

// Runs the main thread's pending events once: the application's in test programs with the Qt
// main (queued hand-overs from worker threads, timers), nothing in plain ones. Each test main
// defines it, so WaitFor itself needs no Qt.
void RunPendingEvents();

// Runs the main thread's events until the condition holds or the time-out passes; returns
// whether it holds. For hand-overs from worker threads and other processes, never a fixed sleep.
template <class Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        RunPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
