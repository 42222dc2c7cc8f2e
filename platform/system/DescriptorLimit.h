#pragma once
// The process's limit on open descriptors (RLIMIT_NOFILE), for programs that hold one or two
// sockets per controller: the soft limit is raised as far as needed when the hard limit allows.

#include <cstdint>
#include <string>

struct DescriptorLimit {
    std::uint64_t soft = 0;  // the limit in force
    std::uint64_t hard = 0;  // as far as the process may raise it by itself
};

// Raises the soft limit to needed when it is lower, at most to the hard limit, and returns the
// limits then in force. Throws std::system_error when they cannot be read or set.
DescriptorLimit RaiseDescriptorLimit(std::uint64_t needed);

// Empty when limit covers needed; else what is short and what to raise, for a message:
// "6064 open descriptors are needed, the limit is 1024 (hard limit 4096)".
std::string DescriptorShortage(std::uint64_t needed, const DescriptorLimit& limit);
