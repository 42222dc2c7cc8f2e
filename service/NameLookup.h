#pragma once
// A host name looked up on a thread of its own, so that the event loop never waits in the
// system's resolver (which may take seconds on a dead name server). The numeric addresses, or the
// resolver's words for why there are none, come back to the loop through the post it gave.
//
// Destroying the look-up drops its result. A thread still waiting in the resolver then is left to
// end by itself: it holds only its own state, and nobody waits for it, so a stop is never held up.

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class NameLookup {
public:
    struct Result {
        std::vector<std::string> Addresses;  // numeric, in the resolver's order
        std::string Error;                   // when there are none
    };
    using Resolver = std::function<Result(const std::string& host)>;
    using Post = std::function<void(std::function<void()> task)>;
    using Done = std::function<void(Result result)>;

    // Starts looking host up; done runs through post, unless this object is gone by then.
    NameLookup(std::string host, Post post, Done done, Resolver resolve = ResolveHost);
    ~NameLookup();
    NameLookup(const NameLookup&) = delete;
    NameLookup& operator=(const NameLookup&) = delete;

    // The system's resolver: getaddrinfo, every stream address as numeric text.
    static Result ResolveHost(const std::string& host);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};
