#pragma once
// The service's one thread of work: an epoll loop woken by timers (a deadline queue), by work
// posted from other threads (through an eventfd), by termination signals (SIGTERM, SIGINT,
// SIGHUP unless it is asked to run something else, through the process's termination signal
// descriptor) and by the descriptors it is told to watch (the network serial lines', the
// MTConnect adapters' and the broker client's sockets). Everything but Post() is called on the
// loop's own thread.
//
// The threads of cnc-timer-link, and what each may touch:
//
//   The loop (the main thread)   Owns everything: the links and their sessions, the state
//                                board, the log, the timers. Every change of state happens here.
//   An opening thread            One per link attempt while a local serial device opens. Touches
//                                only the new device (from the link's device maker) and a copy
//                                of the line settings; posts the outcome, device inside, and
//                                ends. Its link joins it on the loop. A network serial line
//                                (LoopNetworkDevice.h) needs none: the loop connects, negotiates
//                                and hears its line news itself.
//   The name look-up threads     Two, started at the first host name that is not a numeric
//                                address, the broker's or a network line's (NameResolver.h):
//                                each waits in the system's resolver for one name at a time and
//                                posts the answer. Touch only the resolver's queue. Left behind
//                                at exit, so that a look-up that hangs holds nothing up.
//   A port's watcher             One per open local serial port (the port component's; a
//                                network line tells its line news on the loop): sleeps on the
//                                device's modem lines, posts each change and waits until the
//                                loop has run it. The port's Close() on the loop stops and joins it.
//   The webhook's look-up        libcurl's resolver thread, one while a webhook request looks up
//                                its host (AlertWebhook.h); touches only curl's own state of
//                                that request, which the loop reads once curl says it is done.
//   The history's writer         The state history's own thread (StateHistory.h): writes the
//                                state changes the loop queues, under the history's lock, and
//                                tells its problems straight to the log.
//   The board's password check   One, with the plant board on (PasswordCheck.h): checks one
//                                login's Argon2id hash at a time, touching only its queue and
//                                the copies it was handed, and posts each answer.
//
// Work crosses to the loop one way only: Post(). Beyond that, only four things are used from two
// threads, each made for it: an open local port's device (the watcher's wait and its interrupt,
// SerialDevice.h), the name resolver's queue, the state history's queue and the log (whole
// lines; main's are one fprintf each).
//
// A task that throws (posted, a timer, a descriptor's handler, the hang-up's or the signal's) is
// caught where the loop called it, and the loop goes on with everything else: what it threw is
// reported once, with the task's owner, and the task is dropped. A timer is gone then; a watched
// descriptor is unwatched, as its handler would fail again at once, level-triggered, and spin
// the loop. The owner is whom the task works for, a controller's name, or none for the
// service's own: a task is registered for the owner of the task it is registered from (on the
// loop's thread), for the owner an OnBehalfOf names meanwhile, and through a Poster for the
// owner it was made for. LinkService makes and starts each controller's link and adapter on
// behalf of the controller, so all they set going is the controller's; a post from any other
// thread is the service's own.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class EventLoop {
public:
    using Clock = std::chrono::steady_clock;
    using Task = std::function<void()>;
    using TimerId = std::uint64_t;
    // Told the epoll events (EPOLLIN, EPOLLOUT, EPOLLHUP, ...) a watched descriptor is ready for.
    using DescriptorHandler = std::function<void(std::uint32_t events)>;
    // Hands a task to the loop; what the port component and the broker client are given.
    using Poster = std::function<void(Task)>;
    // Told, on the loop's thread, what a task threw (its what()) and whose task it was: an
    // owner's name, empty for the service's own.
    using ErrorReport = std::function<void(const std::string& owner, const std::string& what)>;

    // While one lives, on the loop's thread, what is registered (posts, timers, watches,
    // posters) is registered for owner.
    class OnBehalfOf {
    public:
        OnBehalfOf(EventLoop& loop, const std::string& owner);
        ~OnBehalfOf();
        OnBehalfOf(const OnBehalfOf&) = delete;
        OnBehalfOf& operator=(const OnBehalfOf&) = delete;

    private:
        EventLoop& loop_;
        std::shared_ptr<const std::string> previous_;
    };

    // Made on the thread that runs it. Takes the termination signals through the loop,
    // whichever thread they land on; throws std::runtime_error when the loop's descriptors
    // cannot be made. Without report, what a task throws goes to standard error.
    explicit EventLoop(ErrorReport report = {});
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // From any thread: runs task on the loop's thread, in posting order. A task still waiting
    // when the loop is destroyed never runs.
    void Post(Task task);
    // Post() as a callable, for the loop's clients on other threads; made on the loop's thread,
    // its tasks are for the owner of that moment.
    Poster PostToLoop()
    {
        return [this, owner = owner_](Task task) { PostFor(owner, std::move(task)); };
    }
    // Runs task once at the deadline (at once when it has passed); timers due together run in
    // the order they were set. Returns an id for Cancel.
    TimerId At(Clock::time_point deadline, Task task);
    // Forgets a timer that has not run; an unknown id is ignored.
    void Cancel(TimerId id);
    // Calls handler on the loop whenever fd is ready for one of events (level-triggered) until
    // Unwatch(fd); the caller keeps the descriptor open meanwhile. Throws std::runtime_error
    // when epoll refuses it.
    void Watch(int fd, std::uint32_t events, DescriptorHandler handler);
    // The events a watched descriptor is woken for from now on.
    void ChangeWatch(int fd, std::uint32_t events);
    // Forgets a watched descriptor, before it is closed; a handler may unwatch its own.
    void Unwatch(int fd);
    // Runs until Stop() or a termination signal; onSignal (may be empty) runs first for a signal.
    void Run(const Task& onSignal);
    // SIGHUP runs task instead of ending the loop (as daemons read their configuration again).
    void OnHangUp(Task task) { hangUp_ = std::move(task); }
    void Stop() { running_ = false; }

private:
    // Whom a task works for; null for the service's own. Shared: a thousand timers, one name.
    using Owner = std::shared_ptr<const std::string>;
    struct Posted {
        Owner owner;
        Task task;
    };
    struct Watched {
        Owner owner;
        DescriptorHandler handler;
    };

    void PostFor(Owner owner, Task task);
    // Runs call for owner; false when it threw, which is reported.
    template <typename Call>
    bool RunFor(const Owner& owner, const Call& call);
    void RunPosted();
    void RunWatched(int fd, std::uint32_t events);
    void RunDueTimers();
    int MillisecondsToNextTimer() const;

    int epoll_ = -1;
    int wake_ = -1;
    int signals_ = -1;
    const std::thread::id thread_ = std::this_thread::get_id();
    ErrorReport report_;
    Owner owner_;  // of the task running now, or of an OnBehalfOf
    bool running_ = false;
    Task hangUp_;
    std::mutex postedMutex_;
    std::vector<Posted> posted_;
    TimerId nextId_ = 1;
    struct Timer {
        TimerId id;
        Owner owner;
        Task task;
    };
    // By deadline, those of one deadline in the order they were set: the links' polls share a
    // grid, so a thousand timers of one instant cost one entry of the map.
    std::map<Clock::time_point, std::deque<Timer>> timers_;
    std::unordered_map<TimerId, Clock::time_point> deadlines_;  // set, and neither run nor cancelled
    // Shared so that a handler that unwatches its own descriptor is not destroyed while it runs.
    std::unordered_map<int, std::shared_ptr<Watched>> watched_;
};
