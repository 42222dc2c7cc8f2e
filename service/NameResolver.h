#pragma once
// Host name look-ups for the loop: the system's resolver cannot be asked without waiting, so a
// few threads of the resolver's own (started at the first name that needs one) wait in it, one
// name at a time each, and post every answer to the loop. A numeric address needs no wait and is
// answered through the loop at once. Threads: EventLoop.h.
//
// A look-up that hangs holds one of those threads and nothing else: when the resolver goes, its
// threads are left to end by themselves (or with the process), and answers that come later are
// dropped, so it never holds up the service's exit.

#include "EventLoop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <vector>

struct ResolvedName {
    int status = 0;       // getaddrinfo's: 0, an EAI_ code
    int systemError = 0;  // errno, for EAI_SYSTEM
    struct Address {
        sockaddr_storage address{};
        socklen_t length = 0;
        int family = 0;
        int type = 0;
        int protocol = 0;
    };
    std::vector<Address> addresses;  // for a stream connection, in the resolver's order
};

// The address as numeric text: "10.0.0.1", "::1".
std::string NumericHost(const ResolvedName::Address& address);
// Why a look-up gave no address, in the resolver's words (the system's for EAI_SYSTEM).
std::string LookupFailureWords(const ResolvedName& answer);

class NameResolver {
public:
    using Ticket = std::uint64_t;
    using Answered = std::function<void(const ResolvedName&)>;
    // Looks a host and port (a number) up, waiting as long as it takes.
    using Lookup = std::function<ResolvedName(const std::string& host, const std::string& port)>;

    // Answers on loop, each for the owner of the task that asked (EventLoop.h); threads: how
    // many look-ups may wait at once.
    explicit NameResolver(EventLoop& loop, unsigned threads = 2, Lookup lookup = SystemLookup);
    ~NameResolver();
    NameResolver(const NameResolver&) = delete;
    NameResolver& operator=(const NameResolver&) = delete;

    // On the loop: answered runs on the loop with the answer, unless cancelled first.
    Ticket Look(const std::string& host, std::uint16_t port, Answered answered);
    // On the loop: the answer is no longer wanted; an unknown or answered ticket is ignored.
    void Cancel(Ticket ticket);

    static ResolvedName SystemLookup(const std::string& host, const std::string& port);

private:
    struct Shared;
    void StartThreads();

    EventLoop& loop_;
    std::shared_ptr<Shared> shared_;
    unsigned threads_;
    bool started_ = false;
};
