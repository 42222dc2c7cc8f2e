/*
 * Turns a host and port into socket addresses without making the loop wait. Look settles a numeric
 * address on the spot and queues any other name for detached threads running Serve. Both ways end
 * in Deliver on the loop, which finds the callback by its ticket. The mutex covers what the
 * threads and the loop both touch, while the callbacks and the ticket counter stay on the loop and
 * need no lock.
 */
#include "NameResolver.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <netdb.h>

namespace {

// Copies the list into values, so the answer stays usable after freeaddrinfo. With found null it
// has the status and no addresses.
ResolvedName FromAddressInfo(int status, int systemError, const addrinfo* found)
{
    ResolvedName answer{status, systemError, {}};
    for (const addrinfo* candidate = found; candidate; candidate = candidate->ai_next) {
        ResolvedName::Address address;
        std::memcpy(&address.address, candidate->ai_addr, candidate->ai_addrlen);
        address.length = candidate->ai_addrlen;
        address.family = candidate->ai_family;
        address.type = candidate->ai_socktype;
        address.protocol = candidate->ai_protocol;
        answer.addresses.push_back(address);
    }
    return answer;
}

ResolvedName LookUp(const std::string& host, const std::string& port, int flags)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* found = nullptr;
    const int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    // Taken at once, before another call can change errno; it means something only with
    // EAI_SYSTEM.
    const int systemError = errno;
    ResolvedName answer = FromAddressInfo(status, systemError, found);
    if (found)
        freeaddrinfo(found);
    return answer;
}

}  // namespace

// What the resolver's threads share with it; it outlives the resolver while a thread still waits.
struct NameResolver::Shared {
    struct Request {
        Ticket ticket;
        std::string host;
        std::string port;
        EventLoop::Poster answer;  // for the owner of the task that asked (EventLoop.h)
    };

    Lookup lookup;
    std::mutex mutex;  // guards the queue and gone, and is held while an answer is posted
    std::condition_variable wake;
    std::deque<Request> queue;
    bool gone = false;  // the resolver is destroyed: threads leave, answers are not posted
    // On the loop only: who waits for each ticket.
    std::unordered_map<Ticket, Answered> waiting;
    Ticket nextTicket = 1;

    // The loop's side of an answer.
    void Deliver(Ticket ticket, const ResolvedName& answer)
    {
        const auto found = waiting.find(ticket);
        if (found == waiting.end())
            return;
        // Moved out and erased before the call, so the callback may itself use Look or Cancel
        // without disturbing the entry being answered.
        const Answered answered = std::move(found->second);
        waiting.erase(found);
        answered(answer);
    }

    static void Serve(const std::shared_ptr<Shared>& shared)
    {
        std::unique_lock lock(shared->mutex);
        for (;;) {
            shared->wake.wait(lock, [&] { return shared->gone || !shared->queue.empty(); });
            if (shared->gone)
                return;
            Request request = std::move(shared->queue.front());
            shared->queue.pop_front();
            // The look-up runs unlocked, so Look, the destructor and the other threads can go on
            // while this one waits.
            lock.unlock();
            ResolvedName answer = shared->lookup(request.host, request.port);
            lock.lock();
            // The resolver may have gone during the look-up. The lock is then kept through the
            // post, so gone cannot be set between this test and the post.
            if (shared->gone)
                return;
            request.answer(
                [shared, ticket = request.ticket, answer = std::move(answer)] { shared->Deliver(ticket, answer); });
        }
    }
};

NameResolver::NameResolver(EventLoop& loop, unsigned threads, Lookup lookup)
    : loop_(loop), shared_(std::make_shared<Shared>()), threads_(threads)
{
    shared_->lookup = std::move(lookup);
}

NameResolver::~NameResolver()
{
    {
        std::lock_guard guard(shared_->mutex);
        shared_->gone = true;
        shared_->queue.clear();
    }
    shared_->wake.notify_all();
    // Answers already posted to the loop then find no ticket in Deliver and do nothing.
    shared_->waiting.clear();
}

NameResolver::Ticket NameResolver::Look(const std::string& host, std::uint16_t port, Answered answered)
{
    const Ticket ticket = shared_->nextTicket++;
    shared_->waiting.emplace(ticket, std::move(answered));
    const std::string service = std::to_string(port);
    // With these flags getaddrinfo only parses: a name fails here instead of being looked up, so
    // this call does not wait.
    ResolvedName numeric = LookUp(host, service, AI_NUMERICHOST | AI_NUMERICSERV);
    if (numeric.status == 0) {
        // Posted rather than called, so the caller holds its ticket before the answer runs.
        loop_.Post([shared = shared_, ticket, numeric = std::move(numeric)] { shared->Deliver(ticket, numeric); });
        return ticket;
    }
    StartThreads();
    {
        std::lock_guard guard(shared_->mutex);
        shared_->queue.push_back({ticket, host, service, loop_.PostToLoop()});
    }
    shared_->wake.notify_one();
    return ticket;
}

void NameResolver::Cancel(Ticket ticket)
{
    // Drops the callback only. A queued or running look-up still takes its turn, and Deliver
    // ignores its answer.
    shared_->waiting.erase(ticket);
}

// Gives an empty text when getnameinfo fails.
std::string NumericHost(const ResolvedName::Address& address)
{
    char text[NI_MAXHOST] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address.address), address.length, text, sizeof text, nullptr,
                      0, NI_NUMERICHOST) != 0)
        return {};
    return text;
}

std::string LookupFailureWords(const ResolvedName& answer)
{
    if (answer.status == EAI_SYSTEM)
        return std::strerror(answer.systemError);
    // Status 0 gets words too, for a look-up that succeeded with an empty list.
    return answer.status != 0 ? ::gai_strerror(answer.status) : "no address for a stream connection";
}

ResolvedName NameResolver::SystemLookup(const std::string& host, const std::string& port)
{
    return LookUp(host, port, 0);
}

// Detached: a thread stuck in the system's resolver must not hold the exit. Each keeps the shared
// part alive for as long as it runs.
void NameResolver::StartThreads()
{
    if (started_)
        return;
    started_ = true;
    for (unsigned n = 0; n < threads_; ++n)
        std::thread(Shared::Serve, shared_).detach();
}
