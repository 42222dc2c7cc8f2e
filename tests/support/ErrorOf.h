#pragma once
#include <optional>
#include <string>
#include <utility>

// The error of type Error a call throws, or nothing when the call goes through; any other
// exception passes on and fails the test. For tests that check what a failure says (its message,
// its code) and what it leaves behind.
template <class Error, class Call>
std::optional<Error> ErrorOf(Call&& call)
{
    try {
        std::forward<Call>(call)();
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

// The message of the error of type Error a call throws, or nothing when the call goes through.
template <class Error, class Call>
std::optional<std::string> MessageOf(Call&& call)
{
    if (const auto error = ErrorOf<Error>(std::forward<Call>(call)))
        return error->what();
    return std::nullopt;
}
