// ZipStream and UnZipStream through the built library, loaded by path from a program folder the
// way a caller loads it, with libmy beside it (or not).
#include "../../compressor/my.h"
// The library brings Qt with it: with Qt resident in the test process (the Qt main), the
// allocations of Qt's own start-up are not taken for leaks of an unloaded library.
#include "QtApplicationTest.h"
#include "RS232MemoryStream.h"
#include "TempFolder.h"

#include "TestBytes.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

Bytes Concatenated(Bytes first, const Bytes& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

std::uint32_t LittleEndian32(const Bytes& bytes, std::size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

Bytes Header(std::uint32_t uncompressedLength, std::uint32_t compressedLength)
{
    Bytes header;
    for (std::uint32_t value : {uncompressedLength, compressedLength})
        for (int byte = 0; byte < 4; ++byte)
            header.push_back(static_cast<std::uint8_t>(value >> (8 * byte)));
    return header;
}

class Library {
public:
    explicit Library(const std::string& file) : handle_(::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~Library()
    {
        if (handle_)
            ::dlclose(handle_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    template <class Function>
    Function Find(const char* name) const
    {
        return handle_ ? reinterpret_cast<Function>(::dlsym(handle_, name)) : nullptr;
    }

private:
    void* handle_;
};

// The compressed bytes as libmy's "compress" makes them, and the record that holds them; libmy
// is loaded from the build only for this and freed again.
Bytes CompressedByMy(const Bytes& content)
{
    const Library my(MY_LIBRARY_FILE);
    const auto compress = my.Find<MyCodecFunction>(MY_COMPRESS_ENTRY);
    EXPECT_NE(compress, nullptr);
    if (!compress)
        return {};
    Bytes compressed(MyCompressBound(static_cast<std::uint32_t>(content.size())));
    auto length = static_cast<std::uint32_t>(compressed.size());
    EXPECT_EQ(compress(compressed.data(), &length, content.data(), static_cast<std::uint32_t>(content.size())), 0);
    compressed.resize(length);
    return compressed;
}

Bytes RecordOf(const Bytes& content)
{
    const Bytes compressed = CompressedByMy(content);
    return Concatenated(Header(static_cast<std::uint32_t>(content.size()), static_cast<std::uint32_t>(compressed.size())),
                        compressed);
}

// A program folder holding libRS232.so, and libmy.so as the test chooses.
class ZipStreamTest : public ::testing::Test {
protected:
    enum class My { Beside, Absent, WithoutEntryPoints };

    void Install(My my)
    {
        folder_.copyIn(RS232_LIBRARY_FILE, "libRS232.so");
        if (my == My::Beside)
            folder_.copyIn(MY_LIBRARY_FILE, "libmy.so");
        // A library that loads but exports neither entry point itself, though zlib among its
        // dependencies exports both names.
        if (my == My::WithoutEntryPoints)
            folder_.copyIn(RS232_LIBRARY_FILE, "libmy.so");
        rs232_ = std::make_unique<Library>(folder_.file("libRS232.so"));
        zipStream = rs232_->Find<StreamFunction>("ZipStream");
        unZipStream = rs232_->Find<StreamFunction>("UnZipStream");
        ASSERT_TRUE(zipStream && unZipStream) << ::dlerror();
    }

    bool MyIsStillLoaded() const
    {
        void* handle = ::dlopen(folder_.file("libmy.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle)
            ::dlclose(handle);
        return handle != nullptr;
    }

    TempFolder folder_;
    std::unique_ptr<Library> rs232_;
    StreamFunction zipStream = nullptr;
    StreamFunction unZipStream = nullptr;
};

TEST_F(ZipStreamTest, ZipsIntoOneRecordAndUnzipsBackToTheSameBytes)
{
    Install(My::Beside);
    const struct {
        const char* name;
        Bytes content;
    } cases[] = {
        {"empty", {}},
        {"a few bytes", {'G', '0', '1', '\r'}},
        {"bytes that do not shrink", RandomBytes(100)},
        {"1 MiB of text", Text(1 << 20)},
        {"16 MiB of random bytes", RandomBytes(16 << 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RS232MemoryStream stream(c.content);

        zipStream(stream.stream());
        const Bytes& record = stream.bytes();
        ASSERT_GE(record.size(), 8u);
        EXPECT_EQ(LittleEndian32(record, 0), c.content.size());
        EXPECT_EQ(record.size(), 8 + LittleEndian32(record, 4));
        EXPECT_EQ(stream.position(), stream.size());
        const Bytes compressed = CompressedByMy(c.content);
        EXPECT_TRUE(std::equal(record.begin() + 8, record.end(), compressed.begin(), compressed.end()));

        stream.seek(0);
        unZipStream(stream.stream());
        EXPECT_TRUE(stream.bytes() == c.content);
        EXPECT_EQ(stream.position(), stream.size());
    }
    EXPECT_FALSE(MyIsStillLoaded());
}

TEST_F(ZipStreamTest, UnzipsARecordAtThePositionAndDropsTheBytesBeforeAndAfterIt)
{
    Install(My::Beside);
    const Bytes content = Text(5000);
    const Bytes prefix = {'J', 'U', 'N', 'K', 0x00, 0xFF, 0x12};
    RS232MemoryStream stream(Concatenated(Concatenated(prefix, RecordOf(content)), {'T', 'A', 'I', 'L'}));
    stream.seek(static_cast<std::int64_t>(prefix.size()));

    unZipStream(stream.stream());

    EXPECT_TRUE(stream.bytes() == content);
    EXPECT_EQ(stream.position(), stream.size());
}

// Only what lies after the position is there to read; the record says so rather than
// claiming bytes that were never read.
TEST_F(ZipStreamTest, ZipsWhatFollowsThePosition)
{
    Install(My::Beside);
    const Bytes content = Text(100);
    RS232MemoryStream stream(content);
    stream.seek(40);

    zipStream(stream.stream());
    EXPECT_EQ(LittleEndian32(stream.bytes(), 0), 60u);
    stream.seek(0);
    unZipStream(stream.stream());

    EXPECT_TRUE(stream.bytes() == Bytes(content.begin() + 40, content.end()));
}

TEST_F(ZipStreamTest, WithoutTheCompressionLibraryNothingMoves)
{
    Install(My::Absent);
    for (const Bytes& content : {Text(300), RecordOf(Text(300))}) {
        for (StreamFunction function : {zipStream, unZipStream}) {
            RS232MemoryStream stream(content);
            stream.seek(5);
            function(stream.stream());
            EXPECT_TRUE(stream.bytes() == content);
            EXPECT_EQ(stream.position(), 5);
        }
    }
}

TEST_F(ZipStreamTest, WithoutTheEntryPointsTheContentStays)
{
    Install(My::WithoutEntryPoints);
    const Bytes plain = Text(300);
    for (const auto& [content, function] : {std::pair{plain, zipStream}, std::pair{RecordOf(plain), unZipStream}}) {
        RS232MemoryStream stream(content);
        function(stream.stream());
        EXPECT_TRUE(stream.bytes() == content);
    }
}

// Records that do not hold up leave the content as it was. (The fuzz target watches that none
// of them makes the library reserve large work areas.)
TEST_F(ZipStreamTest, KeepsTheContentWhenTheRecordDoesNotHoldUp)
{
    Install(My::Beside);
    const Bytes content = Text(2000);
    const Bytes compressed = CompressedByMy(content);
    const Bytes record = RecordOf(content);
    const auto compressedLength = static_cast<std::uint32_t>(compressed.size());
    Bytes damaged = record;
    damaged.back() ^= 0x01;  // the zlib stream's own checksum

    const struct {
        const char* name;
        Bytes stream;
    } cases[] = {
        {"empty stream", {}},
        {"shorter than the lengths", Bytes(record.begin(), record.begin() + 7)},
        {"compressed length beyond the bytes left", Bytes(record.begin(), record.end() - 1)},
        {"compressed length beyond 4 GiB of content", Concatenated(Header(2000, 0xFFFFFFFF), compressed)},
        {"uncompressed length beyond any ratio", Concatenated(Header(0xFFFFFFFF, compressedLength), compressed)},
        {"uncompressed length short of the content", Concatenated(Header(1999, compressedLength), compressed)},
        {"both lengths at their largest", Header(0xFFFFFFFF, 0xFFFFFFFF)},
        {"bytes zlib rejects", Concatenated(Header(2000, 64), RandomBytes(64))},
        {"checksum damaged", damaged},
        {"no compressed bytes", Header(0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RS232MemoryStream stream(c.stream);
        unZipStream(stream.stream());
        EXPECT_TRUE(stream.bytes() == c.stream);
    }
}

}  // namespace

namespace {

// The caller's stream as a careless caller may hand it over: one that cannot grow past its
// present size, or whose read reports a count it did not copy.
class FaultyStream {
public:
    enum class Fault { CannotGrow, ReadsNegative, ReadsTooMany };

    FaultyStream(Bytes bytes, Fault fault) : memory_(std::move(bytes)), fault_(fault), limit_(memory_.size())
    {
        stream_ = *memory_.stream();
        stream_.context = this;
        stream_.read = [](void* self, void* buffer, std::int64_t count) {
            auto& faulty = *static_cast<FaultyStream*>(self);
            const std::int64_t copied = faulty.memory_.read(buffer, count);
            switch (faulty.fault_) {
            case Fault::ReadsNegative: return std::int64_t{-1};
            case Fault::ReadsTooMany: return copied + 1000;
            case Fault::CannotGrow: break;
            }
            return copied;
        };
        stream_.write = [](void* self, const void* buffer, std::int64_t count) {
            auto& faulty = *static_cast<FaultyStream*>(self);
            if (faulty.fault_ == Fault::CannotGrow && faulty.memory_.position() + count > faulty.limit_)
                return std::int64_t{0};
            return faulty.memory_.stream()->write(faulty.memory_.stream()->context, buffer, count);
        };
        stream_.seek = [](void* self, std::int64_t offset) { static_cast<FaultyStream*>(self)->memory_.seek(offset); };
        stream_.size = [](void* self) { return static_cast<FaultyStream*>(self)->memory_.size(); };
        stream_.clear = [](void* self) {
            auto& memory = static_cast<FaultyStream*>(self)->memory_;
            memory.stream()->clear(memory.stream()->context);
        };
    }

    RS232Stream* stream() { return &stream_; }
    const Bytes& bytes() const { return memory_.bytes(); }

private:
    RS232MemoryStream memory_;
    Fault fault_;
    std::int64_t limit_;
    RS232Stream stream_{};
};

TEST_F(ZipStreamTest, AStreamThatMisbehavesKeepsItsContent)
{
    Install(My::Beside);
    const Bytes content = RandomBytes(300);  // does not shrink: the record needs room to grow
    const Bytes record = RecordOf(Text(5000)); // expands to more than the stream holds
    using Fault = FaultyStream::Fault;
    const struct {
        const char* name;
        bool zip;
        Bytes bytes;
        Fault fault;
    } cases[] = {
        {"zip into a stream that cannot grow", true, content, Fault::CannotGrow},
        {"unzip into a stream that cannot grow", false, record, Fault::CannotGrow},
        {"zip with a negative read", true, content, Fault::ReadsNegative},
        {"unzip with a negative read", false, record, Fault::ReadsNegative},
        {"zip with a read beyond the size", true, content, Fault::ReadsTooMany},
        {"unzip with a read beyond the size", false, record, Fault::ReadsTooMany},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultyStream stream(c.bytes, c.fault);
        (c.zip ? zipStream : unZipStream)(stream.stream());
        EXPECT_TRUE(stream.bytes() == c.bytes);
    }

    zipStream(nullptr);
    unZipStream(nullptr);
    RS232Stream withoutOperations{};
    zipStream(&withoutOperations);
    unZipStream(&withoutOperations);
}

}  // namespace
