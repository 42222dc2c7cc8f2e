/*
 * Keeps sessions by random id and failed logins by client address, both aged against the time the
 * caller passes in. Open sweeps the expired entries out of both maps, while Find drops only the
 * session it is asked for. Nothing here locks, so calls must not overlap.
 */
#include "BoardSessions.h"

#include <algorithm>
#include <sodium.h>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::chrono::milliseconds FirstDelay{500};
constexpr std::chrono::milliseconds LongestDelay{30000};
constexpr std::chrono::hours FailuresForgotten{1};
constexpr std::size_t IdBytes = 32;

} // namespace

std::string RandomHex(std::size_t length)
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
    std::vector<unsigned char> bytes(length);
    randombytes_buf(bytes.data(), bytes.size());
    // The extra character is room for the NUL that sodium_bin2hex writes, dropped again below: 32
    // bytes give 64 digits.
    std::string hex(length * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    hex.pop_back();
    return hex;
}

std::string BoardSessions::Open(const BoardUser& user, Clock::time_point now)
{
    DropExpired(now);
    std::string id = RandomHex(IdBytes);
    sessions_[id] = {user.Name, user.Role, RandomHex(IdBytes), now};
    return id;
}

// The pointer leads into the map and dies with its entry, which Close, a later Find or Open's
// sweep may erase.
const BoardSession* BoardSessions::Find(const std::string& id, Clock::time_point now)
{
    const auto found = sessions_.find(id);
    if (found == sessions_.end())
        return nullptr;
    if (now - found->second.LastUse > IdleLimit) {
        sessions_.erase(found);
        return nullptr;
    }
    found->second.LastUse = now;
    return &found->second;
}

void BoardSessions::Close(const std::string& id)
{
    sessions_.erase(id);
}

std::chrono::milliseconds BoardSessions::Failed(const std::string& address, Clock::time_point now)
{
    Failures& failures = failures_[address];
    if (now - failures.Last > FailuresForgotten)
        failures.Count = 0;
    failures.Last = now;
    // Counts the failures before this one: the first waits 0.5 s, the fourth 4 s, and the
    // seventh's 32 s is cut to 30 s. The cap of 16 keeps the shift within an int.
    const int doublings = std::min(failures.Count++, 16);
    return std::min<std::chrono::milliseconds>(LongestDelay, FirstDelay * (1 << doublings));
}

void BoardSessions::DropExpired(Clock::time_point now)
{
    std::erase_if(sessions_, [&](const auto& entry) { return now - entry.second.LastUse > IdleLimit; });
    std::erase_if(failures_, [&](const auto& entry) { return now - entry.second.Last > FailuresForgotten; });
}
