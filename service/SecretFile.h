#pragma once
// The rule for a file that holds a secret (the broker login's password file, the client's key).

#include <string>

// Throws std::invalid_argument when file cannot be read or group or others may read it: a secret
// anyone could read is no secret.
void RequireSecretFile(const std::string& file);
