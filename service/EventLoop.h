#pragma once
// The service's one thread of work: an epoll loop woken by timers (a deadline queue), by work
// posted from other threads (through an eventfd) and by termination signals (SIGTERM, SIGINT,
// SIGHUP, through the process's termination signal descriptor). Everything but Post() is called
// on the loop's own thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

class EventLoop {
public:
    using Clock = std::chrono::steady_clock;
    using Task = std::function<void()>;
    using TimerId = std::uint64_t;

    // Takes the termination signals through the loop, whichever thread they land on; throws
    // std::runtime_error when the loop's descriptors cannot be made.
    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // From any thread: runs task on the loop's thread, in posting order.
    void Post(Task task);
    // Runs task once at the deadline (at once when it has passed). Returns an id for Cancel.
    TimerId At(Clock::time_point deadline, Task task);
    // Forgets a timer that has not run; an unknown id is ignored.
    void Cancel(TimerId id);
    // Runs until Stop() or a termination signal; onSignal (may be empty) runs first for a signal.
    void Run(const Task& onSignal);
    void Stop() { running_ = false; }

private:
    void RunPosted();
    void RunDueTimers();
    int MillisecondsToNextTimer() const;

    int epoll_ = -1;
    int wake_ = -1;
    int signals_ = -1;
    bool running_ = false;
    std::mutex postedMutex_;
    std::vector<Task> posted_;
    TimerId nextId_ = 1;
    std::map<std::pair<Clock::time_point, TimerId>, Task> timers_;
    std::unordered_map<TimerId, Clock::time_point> deadlines_;
};
