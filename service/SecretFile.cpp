/*
 * Judges a secret's file by its mode bits: 0600 passes, 0640 and 0604 are refused.
 */
#include "SecretFile.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

void RequireSecretFile(const std::string& file)
{
    struct stat status {};
    // An empty name skips stat, which leaves errno unset by this call, hence the fixed ENOENT.
    if (file.empty() || ::stat(file.c_str(), &status) != 0)
        throw std::invalid_argument(std::string("cannot read it: ") + std::strerror(file.empty() ? ENOENT : errno));
    if ((status.st_mode & (S_IRGRP | S_IROTH)) != 0)
        throw std::invalid_argument("group or others may read it; make it the service user's alone (chmod 600)");
}
