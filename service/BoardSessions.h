#pragma once
// The board's logged-in sessions and the brake on guessing passwords. A session is a random id
// (the cookie's) with its user and a token of its own that every write must carry back in a
// header, which a page of another site cannot read and so cannot send. Failed logins from one
// address are answered ever later (0.5 s, doubling to 30 s) until one succeeds or an hour passes
// without a failure. Times come from the caller, so that a test sets them.

#include "BoardUsers.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

struct BoardSession {
    std::string Name;
    BoardRole Role = BoardRole::Viewer;
    std::string Csrf;
    std::chrono::steady_clock::time_point LastUse;
};

class BoardSessions {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::hours IdleLimit{12};  // a session unused this long ends

    // A new session for the user; its id for the cookie.
    std::string Open(const BoardUser& user, Clock::time_point now);
    // The session of id, its use noted; none for an unknown or expired one.
    const BoardSession* Find(const std::string& id, Clock::time_point now);
    void Close(const std::string& id);

    // How long to hold back the answer to a failed login from address, counting the failure.
    std::chrono::milliseconds Failed(const std::string& address, Clock::time_point now);
    void Succeeded(const std::string& address) { failures_.erase(address); }

private:
    struct Failures {
        int Count = 0;
        Clock::time_point Last;
    };
    void DropExpired(Clock::time_point now);

    std::map<std::string, BoardSession> sessions_;
    std::map<std::string, Failures> failures_;  // by client address
};

// length random bytes as hex, from the system's secure source.
std::string RandomHex(std::size_t length);
