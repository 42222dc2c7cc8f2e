// ZipStream + UnZipStream through the exports of the built libRS232.so (libmy.so beside it)
// against zlib's compress and uncompress called directly, on the same NC-program text; and the
// cost of loading and freeing libmy that every export call pays.
#include "RS232MemoryStream.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ProgramText(std::size_t size)
{
    Bytes text;
    // The loop overshoots size by less than one line, and a line fits the 64-byte buffer, so the
    // vector never reallocates.
    text.reserve(size + 64);
    for (int line = 0; text.size() < size; ++line) {
        char buffer[64];
        const int length = std::snprintf(buffer, sizeof buffer, "N%05d G01 X%.3f Y%.3f F%d\r", line * 10,
                                         (line % 997) * 0.125, (line % 389) * -0.25, 100 + line % 7 * 50);
        text.insert(text.end(), buffer, buffer + length);
    }
    // The last line may be cut in the middle to reach exactly size bytes.
    text.resize(size);
    return text;
}

class Rs232 {
public:
    Rs232() : handle_(::dlopen(RS232_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL))
    {
        if (!handle_)
            throw std::runtime_error(::dlerror());
        zipStream = reinterpret_cast<StreamFunction>(::dlsym(handle_, "ZipStream"));
        unZipStream = reinterpret_cast<StreamFunction>(::dlsym(handle_, "UnZipStream"));
    }
    // zipStream and unZipStream point into the library, so they may be called only while this
    // object lives.
    ~Rs232() { ::dlclose(handle_); }
    // A copy would close the same handle a second time.
    Rs232(const Rs232&) = delete;
    Rs232& operator=(const Rs232&) = delete;

    StreamFunction zipStream = nullptr;
    StreamFunction unZipStream = nullptr;

private:
    void* handle_;
};

void ThroughTheExports(benchmark::State& state)
{
    const Rs232 rs232;
    const Bytes content = ProgramText(static_cast<std::size_t>(state.range(0)));
    RS232MemoryStream stream(content);
    for (auto _ : state) {
        // The stream is reused: what one round unpacks is the input of the next, so the single
        // check after the loop, outside the timing, is enough.
        stream.seek(0);
        rs232.zipStream(stream.stream());
        stream.seek(0);
        rs232.unZipStream(stream.stream());
    }
    if (stream.bytes() != content)
        state.SkipWithError("the round trip did not give the content back (is libmy.so beside libRS232.so?)");
    // Counts the plain bytes once per round trip, as ZlibDirectly does, so the two rates compare.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void ZlibDirectly(benchmark::State& state)
{
    const Bytes content = ProgramText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // compressBound gives the most that compress can need. Both buffers are allocated inside
        // the loop, so their cost is timed too.
        Bytes compressed(compressBound(content.size()));
        uLongf compressedLength = compressed.size();
        compress(compressed.data(), &compressedLength, content.data(), content.size());
        Bytes expanded(content.size());
        uLongf expandedLength = expanded.size();
        uncompress(expanded.data(), &expandedLength, compressed.data(), compressedLength);
        benchmark::DoNotOptimize(expanded.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// What each export call spends on "my.dll" before and after the work.
void LoadAndFreeMy(benchmark::State& state)
{
    for (auto _ : state) {
        void* handle = ::dlopen(MY_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
        benchmark::DoNotOptimize(::dlsym(handle, "compress"));
        ::dlclose(handle);
    }
}

BENCHMARK(ThroughTheExports)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(ZlibDirectly)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoadAndFreeMy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
