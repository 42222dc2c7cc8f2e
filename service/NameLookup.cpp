#include "NameLookup.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <sys/socket.h>

// What the thread and its owner share: the owner may be gone when the thread ends.
struct NameLookup::Shared {
    Post PostResult;
    Done OnDone;
    std::mutex Mutex;
    bool Abandoned = false;  // the owner is gone: the result is dropped
    bool Finished = false;   // the thread has posted, or dropped, its result
};

NameLookup::NameLookup(std::string host, Post post, Done done, Resolver resolve)
    : shared_(std::make_shared<Shared>())
{
    shared_->PostResult = std::move(post);
    shared_->OnDone = std::move(done);
    thread_ = std::thread([shared = shared_, host = std::move(host), resolve = std::move(resolve)] {
        Result result = resolve(host);
        const std::lock_guard lock(shared->Mutex);
        if (!shared->Abandoned)
            shared->PostResult([shared, result = std::move(result)]() mutable {
                // On the loop, where the owner is destroyed: Abandoned cannot change meanwhile.
                if (!shared->Abandoned)
                    shared->OnDone(std::move(result));
            });
        shared->Finished = true;
    });
}

NameLookup::~NameLookup()
{
    bool finished = false;
    {
        const std::lock_guard lock(shared_->Mutex);
        shared_->Abandoned = true;
        finished = shared_->Finished;
    }
    if (finished)
        thread_.join();
    else
        thread_.detach();
}

NameLookup::Result NameLookup::ResolveHost(const std::string& host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (status != 0)
        return {{}, status == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(status)};
    Result result;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        char text[NI_MAXHOST];
        if (::getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        if (std::ranges::find(result.Addresses, text) == result.Addresses.end())
            result.Addresses.emplace_back(text);
    }
    ::freeaddrinfo(found);
    if (result.Addresses.empty())
        result.Error = "no address";
    return result;
}
