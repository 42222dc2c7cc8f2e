#pragma once
// Argon2id checks for the board's logins off the loop: each takes a tenth of a second or more
// and 64 MiB by design, which would stall every link and page if the loop did it. One thread of
// its own checks one password at a time, in order, and posts each answer to the loop; memory stays
// at one check's however many logins come at once. The thread is joined when the checker goes,
// after the check under way; answers not yet run are dropped.

#include "EventLoop.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class PasswordCheck {
public:
    using Answered = std::function<void(bool matches)>;

    explicit PasswordCheck(EventLoop& loop);
    ~PasswordCheck();
    PasswordCheck(const PasswordCheck&) = delete;
    PasswordCheck& operator=(const PasswordCheck&) = delete;

    // On the loop: answered runs on the loop with whether password is the one hash holds.
    void Check(std::string hash, std::string password, Answered answered);

private:
    struct Job {
        std::string Hash;
        std::string Password;
        Answered Done;
    };
    void Run();

    EventLoop::Poster post_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::thread thread_;
};
