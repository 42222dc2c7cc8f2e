#pragma once
// The environment as plain text.

#include <cstdlib>
#include <string>

// The value of the environment variable name; empty when it is not set. A copy, so a later
// change of the environment cannot pull it away.
inline std::string EnvironmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}
