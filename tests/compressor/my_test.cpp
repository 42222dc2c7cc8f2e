// libmy on its own, loaded by file name the way RS232 loads it.
#include "../../compressor/my.h"

#include "TestBytes.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// libmy opened with the given dlopen flags, its two entry points looked up by name.
class Codec {
public:
    explicit Codec(int flags = RTLD_NOW | RTLD_LOCAL) : handle_(::dlopen(MY_LIBRARY_FILE, flags))
    {
        if (handle_) {
            compress = reinterpret_cast<MyCodecFunction>(::dlsym(handle_, MY_COMPRESS_ENTRY));
            uncompress = reinterpret_cast<MyCodecFunction>(::dlsym(handle_, MY_UNCOMPRESS_ENTRY));
        }
    }
    ~Codec()
    {
        if (handle_)
            ::dlclose(handle_);
    }
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;

    bool loaded() const { return handle_ && compress && uncompress; }

    Bytes Compressed(const Bytes& input) const
    {
        Bytes output(MyCompressBound(static_cast<std::uint32_t>(input.size())));
        auto length = static_cast<std::uint32_t>(output.size());
        EXPECT_EQ(compress(output.data(), &length, input.data(), static_cast<std::uint32_t>(input.size())), 0);
        output.resize(length);
        return output;
    }

    Bytes Expanded(const Bytes& input, std::uint32_t capacity) const
    {
        Bytes output(capacity);
        std::uint32_t length = capacity;
        EXPECT_EQ(uncompress(output.data(), &length, input.data(), static_cast<std::uint32_t>(input.size())), 0);
        output.resize(length);
        return output;
    }

    MyCodecFunction compress = nullptr;
    MyCodecFunction uncompress = nullptr;

private:
    void* handle_;
};

void ExpectRoundTrip(const Codec& codec, const Bytes& input)
{
    const Bytes compressed = codec.Compressed(input);
    EXPECT_EQ(codec.Expanded(compressed, static_cast<std::uint32_t>(input.size())), input);
}

TEST(My, CompressesAndExpandsBackToTheSameBytes)
{
    const Codec codec;
    ASSERT_TRUE(codec.loaded()) << ::dlerror();
    const std::vector<Bytes> inputs = {{}, {'G', '0', '1'}, Text(64 * 1024), RandomBytes(4096)};
    for (const Bytes& input : inputs) {
        SCOPED_TRACE(input.size());
        ExpectRoundTrip(codec, input);
    }
}

TEST(My, RejectsBytesThatAreNotAnIntactStream)
{
    const Codec codec;
    ASSERT_TRUE(codec.loaded()) << ::dlerror();
    Bytes damaged = codec.Compressed(Text(1000));
    damaged.back() ^= 0x01;  // the stream's own checksum
    const std::vector<Bytes> inputs = {{}, {0x78}, RandomBytes(64), damaged};
    for (const Bytes& input : inputs) {
        SCOPED_TRACE(input.size());
        Bytes output(2000);
        auto length = static_cast<std::uint32_t>(output.size());
        EXPECT_NE(codec.uncompress(output.data(), &length, input.data(), static_cast<std::uint32_t>(input.size())), 0);
    }
}

// The output area is exactly the capacity handed in, followed by guard bytes that must survive.
TEST(My, NeverWritesBeyondTheCapacityHandedIn)
{
    const Codec codec;
    ASSERT_TRUE(codec.loaded()) << ::dlerror();
    const Bytes random = RandomBytes(3000);
    const Bytes compressedRandom = codec.Compressed(random);
    const std::uint32_t compressedSize = static_cast<std::uint32_t>(compressedRandom.size());
    struct Case {
        const char* name;
        MyCodecFunction function;
        const Bytes& input;
        std::uint32_t capacity;
    };
    const Case cases[] = {
        {"compress into nothing", codec.compress, random, 0},
        {"compress one byte short", codec.compress, random, compressedSize - 1},
        {"compress into half", codec.compress, random, compressedSize / 2},
        {"uncompress into nothing", codec.uncompress, compressedRandom, 0},
        {"uncompress one byte short", codec.uncompress, compressedRandom, 2999},
    };
    constexpr std::size_t guard = 64;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes output(c.capacity + guard, 0xA5);
        std::uint32_t length = c.capacity;
        EXPECT_NE(c.function(output.data(), &length, c.input.data(), static_cast<std::uint32_t>(c.input.size())), 0);
        EXPECT_LE(length, c.capacity);
        EXPECT_TRUE(std::all_of(output.begin() + c.capacity, output.end(), [](std::uint8_t b) { return b == 0xA5; }));
    }
}

// The entry points carry zlib's own names. Opened with its own symbols searched first, as a
// process without zlib of its own would bind them, a call from libmy to zlib by those names
// would come back to libmy and recurse until the stack overflows.
TEST(My, CallsIntoZlibNeverBindBackToItsOwnEntryPoints)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer refuses RTLD_DEEPBIND; the plain build runs this";
#else
    const Codec codec(RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    ASSERT_TRUE(codec.loaded()) << ::dlerror();
    ExpectRoundTrip(codec, Text(10000));
#endif
}

}  // namespace
