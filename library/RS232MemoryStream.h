#pragma once
// RS232MemoryStream: a ready memory stream for C++ callers of ZipStream and UnZipStream.
// Header-only, so a caller links nothing of ours. The object owns its bytes; stream() is the
// view the exports take, valid while the object lives (it points back at the object, which is
// why the object neither copies nor moves).
//
//     RS232MemoryStream memory(bytes);
//     zipStream(memory.stream());     // the export, looked up in libRS232.so
//     memory.seek(0);
//     unZipStream(memory.stream());   // memory.bytes() == bytes again

#include "RS232.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

class RS232MemoryStream {
public:
    RS232MemoryStream() = default;
    // Holds bytes, the position at the start.
    explicit RS232MemoryStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    RS232MemoryStream(const RS232MemoryStream&) = delete;
    RS232MemoryStream& operator=(const RS232MemoryStream&) = delete;

    RS232Stream* stream() { return &stream_; }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::int64_t size() const { return static_cast<std::int64_t>(bytes_.size()); }
    std::int64_t position() const { return position_; }

    // Offsets outside 0..size() are clamped to it.
    void seek(std::int64_t offset) { position_ = std::clamp<std::int64_t>(offset, 0, size()); }

    // Up to count bytes from the position into buffer; returns the count copied.
    std::int64_t read(void* buffer, std::int64_t count)
    {
        const std::int64_t copied = std::clamp<std::int64_t>(count, 0, size() - position_);
        if (copied > 0)
            std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(copied));
        position_ += copied;
        return copied;
    }

    // count bytes at the position, growing the buffer; returns count, or 0 when memory ran out
    // (the content then stays as it was).
    std::int64_t write(const void* buffer, std::int64_t count) noexcept
    {
        if (count <= 0)
            return 0;
        const std::int64_t end = position_ + count;
        try {
            if (end > size())
                bytes_.resize(static_cast<std::size_t>(end));
        } catch (const std::bad_alloc&) {
            return 0;
        }
        std::memcpy(bytes_.data() + position_, buffer, static_cast<std::size_t>(count));
        position_ = end;
        return count;
    }

    // Keeps the memory for what is written next, as UnZipStream and ZipStream do right after.
    void clear()
    {
        bytes_.clear();
        position_ = 0;
    }

private:
    static RS232MemoryStream& Of(void* context) { return *static_cast<RS232MemoryStream*>(context); }

    std::vector<std::uint8_t> bytes_;
    std::int64_t position_ = 0;
    RS232Stream stream_{
        this,
        [](void* context, void* buffer, std::int64_t count) { return Of(context).read(buffer, count); },
        [](void* context, const void* buffer, std::int64_t count) { return Of(context).write(buffer, count); },
        [](void* context, std::int64_t offset) { Of(context).seek(offset); },
        [](void* context) { return Of(context).size(); },
        [](void* context) { Of(context).clear(); },
    };
};
