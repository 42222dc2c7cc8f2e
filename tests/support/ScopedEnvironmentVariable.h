#pragma once
// An environment variable set (or unset) for as long as the object lives; the value before it
// comes back when the object goes, even when an assertion or an exception ends the test early.

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

class ScopedEnvironmentVariable {
public:
    // value: nullopt unsets the variable.
    ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value) : name_(std::move(name))
    {
        if (const char* previous = std::getenv(name_.c_str()))
            previous_ = previous;
        Set(value);
    }
    ~ScopedEnvironmentVariable() { Set(previous_); }

    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    void Set(const std::optional<std::string>& value) const
    {
        if (value)
            ::setenv(name_.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

    std::string name_;
    std::optional<std::string> previous_;
};
