#pragma once
// The open descriptors a run of cnc-timer-link needs, checked at start against the process's
// limit: a fleet under the default limit of 1024 would otherwise fail link by link with "Too many
// open files" while the others go on.

#include "DescriptorLimit.h"
#include "ServiceConfig.h"

#include <cstdint>
#include <string>

// The service's own (standard streams, the loop's descriptors, the broker's socket, the state
// history's files, the name look-ups), with room to spare.
inline constexpr std::uint64_t FixedDescriptors = 64;
// A controller's: its line's socket or device, and one more while a relink replaces it.
inline constexpr std::uint64_t DescriptorsPerController = 2;

std::uint64_t DescriptorsNeeded(const ServiceConfig& config);

// Empty when the limit in force covers what config needs; else the message that ends the run,
// saying what to raise.
std::string DescriptorLimitProblem(std::uint64_t needed, const DescriptorLimit& limit);

// Raises the soft limit as far as config needs, at most to the hard limit: empty when that
// covers it, else DescriptorLimitProblem's message. At start and at each reload.
std::string EnsureDescriptorsFor(const ServiceConfig& config);
