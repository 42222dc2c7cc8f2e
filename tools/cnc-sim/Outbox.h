#pragma once
// Bytes waiting to go out on a non-blocking descriptor, up to a limit: a peer that does not
// read must not make the simulator's memory grow without end.

#include <cstddef>
#include <string>
#include <string_view>

namespace cncsim {

class Outbox {
public:
    static constexpr std::size_t DefaultLimit = 1 << 20;

    explicit Outbox(std::size_t limit = DefaultLimit) : limit_(limit) {}

    // Queues the bytes; false (and nothing queued) when they would take the queue past its
    // limit.
    [[nodiscard]] bool add(std::string_view bytes);
    std::size_t size() const { return pending_.size() - sent_; }
    bool empty() const { return size() == 0; }
    void clear();
    // Writes what the descriptor takes now; false when the descriptor has failed.
    bool flush(int fd);

private:
    std::size_t limit_;
    std::string pending_;
    std::size_t sent_ = 0;  // bytes at the front of pending_ already written
};

}  // namespace cncsim
