#pragma once
// A program run by a test: its standard input is a pipe the test writes lines to, its standard
// output (and standard error, when asked) is read line by line, and the test waits for lines with
// a time-out. Ends the program (SIGTERM, then SIGKILL) when it goes.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds DefaultWait{10000};

    // withErrors: its standard error is read as its output too.
    explicit ChildProcess(const std::vector<std::string>& arguments, bool withErrors = false)
    {
        int input[2], output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        if (withErrors)
            posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
        std::vector<char*> argv;
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        const int status = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        input_ = input[1];
        output_ = output[0];
        if (status != 0)
            throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(status));
    }

    ~ChildProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            if (!waitForExit(DefaultWait)) {
                ::kill(pid_, SIGKILL);
                waitForExit(DefaultWait);
            }
        }
        ::close(input_);
        ::close(output_);
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    void send(const std::string& line)
    {
        const std::string bytes = line + "\n";
        ASSERT_EQ(::write(input_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // The first line after the last one matched that satisfies the predicate; nullopt when
    // none came within the time-out.
    std::optional<std::string> waitForLine(const std::function<bool(const std::string&)>& wanted,
                                           std::chrono::milliseconds timeout = DefaultWait)
    {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            for (; next_ < lines_.size(); ++next_) {
                if (wanted(lines_[next_]))
                    return lines_[next_++];
            }
            if (!readMore(deadline))
                return std::nullopt;
        }
    }

    // waitForLine for a line that starts with prefix.
    std::optional<std::string> waitForLineStarting(const std::string& prefix,
                                                   std::chrono::milliseconds timeout = DefaultWait)
    {
        return waitForLine([&](const std::string& line) { return line.rfind(prefix, 0) == 0; }, timeout);
    }

    // Waits for a line equal to line, after the last line matched; false on time-out.
    bool says(const std::string& line, std::chrono::milliseconds timeout = DefaultWait)
    {
        return waitForLine([&](const std::string& seen) { return seen == line; }, timeout).has_value();
    }

    // Every line read so far.
    const std::vector<std::string>& lines() const { return lines_; }

    // Signals the program and waits for it; returns its wait status, nullopt on time-out.
    std::optional<int> stop(int signal, std::chrono::milliseconds timeout = DefaultWait)
    {
        ::kill(pid_, signal);
        return waitForExit(timeout);
    }

    // Waits until the program has ended (its output closes first); returns its wait status.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = DefaultWait)
    {
        const auto deadline = Clock::now() + timeout;
        while (!outputClosed_)
            if (!readMore(deadline) && !outputClosed_)
                return std::nullopt;
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_)
            return std::nullopt;
        pid_ = -1;
        return status;
    }

private:
    // Reads what the program wrote, until the deadline; false when nothing came.
    bool readMore(Clock::time_point deadline)
    {
        if (outputClosed_)
            return false;
        pollfd waiting{output_, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || ::poll(&waiting, 1, static_cast<int>(left)) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n <= 0) {
            outputClosed_ = true;
            return false;
        }
        partial_.append(buffer, static_cast<std::size_t>(n));
        for (auto end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n')) {
            lines_.push_back(partial_.substr(0, end));
            partial_.erase(0, end + 1);
        }
        return true;
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool outputClosed_ = false;
    std::string partial_;
    std::vector<std::string> lines_;
    std::size_t next_ = 0;
};
