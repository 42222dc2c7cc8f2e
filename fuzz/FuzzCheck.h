#pragma once
// What the fuzz targets share: a failed check that stops the run loudly (libFuzzer keeps the
// input that made it), a scratch file for parsers that read a file, and the cutting of bytes
// into the chunks a transport might deliver.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

[[noreturn]] inline void Fail(const std::string& why)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", why.c_str());
    std::abort();
}

inline void Check(bool holds, const std::string& why)
{
    if (!holds)
        Fail(why);
}

// A file of the given name in a folder of this process's own (in memory where the system has
// /dev/shm, so that writing it often costs little), removed when the process ends normally;
// a failed check leaves it for a look at the files it failed on.
inline std::string ScratchFile(const std::string& name)
{
    // Never destroyed, so that the removal at exit still has it.
    static const std::string* const folder = [] {
        const std::filesystem::path shm = "/dev/shm";
        const std::filesystem::path base = std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
        std::string pattern = (base / "cnc-timer-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            Fail("cannot make a scratch folder in " + base.string());
        std::atexit([] { std::filesystem::remove_all(*folder); });
        return new std::string(pattern);
    }();
    return *folder + "/" + name;
}

inline void WriteWholeFile(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Check(out.good(), "cannot write " + path);
}

// The rest of the input cut into chunks of 1 to 64 bytes, their lengths taken from the input too.
inline std::vector<std::string> Chunks(FuzzedDataProvider& input)
{
    std::vector<std::string> chunks;
    while (input.remaining_bytes() > 0) {
        const auto length = input.ConsumeIntegralInRange<std::size_t>(1, 64);
        chunks.push_back(input.ConsumeBytesAsString(length));
    }
    return chunks;
}

inline std::string Joined(const std::vector<std::string>& chunks)
{
    std::string whole;
    for (const std::string& chunk : chunks)
        whole += chunk;
    return whole;
}
