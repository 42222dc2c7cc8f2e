/*
 * Checks passwords one after another on a single worker: Check queues a job, Run compares outside
 * the lock and posts the outcome to the loop. The mutex guards the queue and the stopping flag.
 * Posted answers share alive_, so one that runs after the destructor does nothing.
 */
#include "PasswordCheck.h"

#include "BoardUsers.h"

#include <memory>
#include <sodium.h>
#include <stdexcept>

PasswordCheck::PasswordCheck(EventLoop& loop) : post_(loop.PostToLoop())
{
    // Returns 1 when libsodium was started before, so only a negative result is a failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
    thread_ = std::thread([this] { Run(); });
}

PasswordCheck::~PasswordCheck()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        *alive_ = false;
    }
    wake_.notify_one();
    thread_.join();
}

void PasswordCheck::Check(std::string hash, std::string password, Answered answered)
{
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back({std::move(hash), std::move(password), std::move(answered)});
    }
    wake_.notify_one();
}

void PasswordCheck::Run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_)
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        const bool matches = PasswordMatches(job.Hash, job.Password);
        // Unlike a plain memset, this wipe is not optimised away.
        sodium_memzero(job.Password.data(), job.Password.size());
        // Posted while the checker lives (under the lock its destructor takes), run only if it still does.
        const std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        post_([alive = alive_, done = std::move(job.Done), matches] {
            if (*alive)
                done(matches);
        });
    }
}
