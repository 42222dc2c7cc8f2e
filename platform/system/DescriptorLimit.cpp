/*
 * Raises the process's soft descriptor limit towards a wanted number and words the shortage that
 * remains.
 */
#include "DescriptorLimit.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <sys/resource.h>

DescriptorLimit RaiseDescriptorLimit(std::uint64_t needed)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        throw std::system_error(errno, std::generic_category(), "getrlimit(RLIMIT_NOFILE)");
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
        // With 6064 needed, 1024 soft and 4096 hard, the soft limit becomes 4096. That is no error
        // here; the caller learns of it by passing the returned limits to DescriptorShortage.
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min<rlim_t>(needed, limit.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            throw std::system_error(errno, std::generic_category(), "setrlimit(RLIMIT_NOFILE)");
    }
    return {limit.rlim_cur, limit.rlim_max};
}

std::string DescriptorShortage(std::uint64_t needed, const DescriptorLimit& limit)
{
    if (limit.soft >= needed)
        return {};
    std::string text = std::to_string(needed);
    text += " open descriptors are needed, the limit is ";
    text += std::to_string(limit.soft);
    text += " (hard limit ";
    text += std::to_string(limit.hard);
    text += ")";
    return text;
}
