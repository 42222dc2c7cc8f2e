#include "Outbox.h"

#include <cerrno>
#include <unistd.h>

namespace cncsim {

bool Outbox::add(std::string_view bytes)
{
    if (size() + bytes.size() > limit_)
        return false;
    pending_ += bytes;
    return true;
}

void Outbox::clear()
{
    pending_.clear();
    sent_ = 0;
}

bool Outbox::flush(int fd)
{
    while (!empty()) {
        const ssize_t n = ::write(fd, pending_.data() + sent_, size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The written part goes now, so the queue holds only what is still to send.
            pending_.erase(0, sent_);
            sent_ = 0;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        sent_ += static_cast<std::size_t>(n);
    }
    clear();
    return true;
}

}  // namespace cncsim
