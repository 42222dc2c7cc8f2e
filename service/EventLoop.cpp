/*
 * Runs posted tasks, descriptor handlers and timers on one thread around epoll. Other threads
 * reach it through a mutex-guarded list of tasks and an eventfd that ends the wait. A timer or a
 * watch carries the owner in force when it was set, as does a task posted from the loop's thread.
 * RunFor puts that owner back while the call runs and reports an exception under its name, so a
 * failing call does not end the loop. Due timers run after the descriptors of each round.
 */
#include "EventLoop.h"

#include "TerminationSignals.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace {

int Checked(int result, const char* what)
{
    if (result < 0)
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
    return result;
}

void Control(int epoll, int operation, int fd, std::uint32_t events)
{
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    Checked(::epoll_ctl(epoll, operation, fd, &event), "epoll_ctl");
}

void ToStandardError(const std::string& owner, const std::string& what)
{
    std::fprintf(stderr, "%s%s%s\n", owner.c_str(), owner.empty() ? "" : ": ", what.c_str());
}

} // namespace

EventLoop::OnBehalfOf::OnBehalfOf(EventLoop& loop, const std::string& owner)
    : loop_(loop), previous_(std::exchange(loop.owner_, std::make_shared<const std::string>(owner)))
{
}

EventLoop::OnBehalfOf::~OnBehalfOf()
{
    loop_.owner_ = std::move(previous_);
}

EventLoop::EventLoop(ErrorReport report) : report_(report ? std::move(report) : ToStandardError)
{
    epoll_ = Checked(::epoll_create1(EPOLL_CLOEXEC), "epoll_create1");
    wake_ = Checked(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK), "eventfd");
    signals_ = Checked(TerminationSignalDescriptor(), "termination signal descriptor");
    Control(epoll_, EPOLL_CTL_ADD, wake_, EPOLLIN);
    Control(epoll_, EPOLL_CTL_ADD, signals_, EPOLLIN);
}

EventLoop::~EventLoop()
{
    // The termination signal descriptor is the process's, not the loop's: it stays open.
    ::close(wake_);
    ::close(epoll_);
}

void EventLoop::Post(Task task)
{
    // owner_ belongs to the loop's thread and has no lock, so from another thread it is not read
    // and the task goes without an owner.
    PostFor(std::this_thread::get_id() == thread_ ? owner_ : nullptr, std::move(task));
}

void EventLoop::PostFor(Owner owner, Task task)
{
    {
        const std::lock_guard lock(postedMutex_);
        posted_.push_back({std::move(owner), std::move(task)});
    }
    const std::uint64_t one = 1;
    // Only an interrupted write is repeated. A write that fails because the counter is full needs
    // no second try: the descriptor is readable then and the loop wakes anyway.
    while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

EventLoop::TimerId EventLoop::At(Clock::time_point deadline, Task task)
{
    const TimerId id = nextId_++;
    // Timers with the same deadline share one list and run in the order they were added;
    // deadlines_ leads from an id back to that list for Cancel.
    timers_[deadline].push_back({id, owner_, std::move(task)});
    deadlines_.emplace(id, deadline);
    return id;
}

void EventLoop::Cancel(TimerId id)
{
    const auto found = deadlines_.find(id);
    if (found == deadlines_.end())
        return;
    const auto bucket = timers_.find(found->second);
    deadlines_.erase(found);
    std::erase_if(bucket->second, [id](const Timer& timer) { return timer.id == id; });
    if (bucket->second.empty())
        timers_.erase(bucket);
}

void EventLoop::Watch(int fd, std::uint32_t events, DescriptorHandler handler)
{
    Control(epoll_, EPOLL_CTL_ADD, fd, events);
    watched_[fd] = std::make_shared<Watched>(Watched{owner_, std::move(handler)});
}

void EventLoop::ChangeWatch(int fd, std::uint32_t events)
{
    Control(epoll_, EPOLL_CTL_MOD, fd, events);
}

void EventLoop::Unwatch(int fd)
{
    if (watched_.erase(fd) > 0)
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
}

void EventLoop::Run(const Task& onSignal)
{
    running_ = true;
    while (running_) {
        epoll_event events[256];
        const int count = ::epoll_wait(epoll_, events, std::size(events), MillisecondsToNextTimer());
        if (count < 0 && errno != EINTR)
            Checked(count, "epoll_wait");
        for (int i = 0; i < count; ++i) {
            if (events[i].data.fd == wake_) {
                std::uint64_t posts = 0;
                // One read sets the counter to 0 however many posts it stands for. It comes before
                // the list is taken, so a later post wakes the loop again.
                [[maybe_unused]] const auto n = ::read(wake_, &posts, sizeof posts);
                RunPosted();
            } else if (events[i].data.fd == signals_) {
                if (AcknowledgeTerminationSignal() == SIGHUP && hangUp_) {
                    RunFor(nullptr, hangUp_);
                    continue;
                }
                if (onSignal)
                    RunFor(nullptr, onSignal);
                // Events left in this batch are still handled, but RunDueTimers starts no further
                // timer.
                running_ = false;
            } else {
                RunWatched(events[i].data.fd, events[i].events);
            }
        }
        RunDueTimers();
    }
}

template <typename Call>
bool EventLoop::RunFor(const Owner& owner, const Call& call)
{
    const Owner outer = std::exchange(owner_, owner);
    std::optional<std::string> failure;
    try {
        call();
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "an exception that is no std::exception";
    }
    owner_ = outer;
    if (!failure)
        return true;
    report_(owner ? *owner : std::string(), *failure);
    return false;
}

void EventLoop::RunPosted()
{
    std::vector<Posted> tasks;
    {
        const std::lock_guard lock(postedMutex_);
        // Taken in one swap, so the tasks run without the lock and may post; what they post waits
        // for another round.
        tasks.swap(posted_);
    }
    for (const Posted& posted : tasks)
        RunFor(posted.owner, posted.task);
}

// A descriptor unwatched by an earlier handler of the same wake-up is passed over.
void EventLoop::RunWatched(int fd, std::uint32_t events)
{
    const auto found = watched_.find(fd);
    if (found == watched_.end())
        return;
    // This copy keeps the handler alive if it unwatches its own descriptor while running.
    const std::shared_ptr<Watched> watched = found->second;
    if (RunFor(watched->owner, [&] { watched->handler(events); }))
        return;
    // Unless the handler unwatched it already, and maybe watched the number anew.
    if (const auto still = watched_.find(fd); still != watched_.end() && still->second == watched)
        Unwatch(fd);
}

void EventLoop::RunDueTimers()
{
    // Read once, so timers that fall due while these run wait for the next round.
    const auto now = Clock::now();
    while (running_ && !timers_.empty() && timers_.begin()->first <= now) {
        const auto first = timers_.begin();
        // Taken out of both maps before it runs, so the task may cancel or add timers without
        // disturbing this loop.
        const Timer timer = std::move(first->second.front());
        first->second.pop_front();
        if (first->second.empty())
            timers_.erase(first);
        deadlines_.erase(timer.id);
        RunFor(timer.owner, timer.task);
    }
}

int EventLoop::MillisecondsToNextTimer() const
{
    // With -1 epoll_wait waits without a time limit; otherwise 1.2 ms left gives 2.
    if (timers_.empty())
        return -1;
    const auto left = timers_.begin()->first - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    // Rounded up, so the loop never wakes just before a deadline and spins.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}
