// What ZipStream and UnZipStream do: a caller's memory stream turned into a ZipRecord and back through
// the outside compression library "my.dll" (libmy.so), loaded for each call and freed after it.
#include "../compressor/my.h"
#include "DynamicLibrary.h"
#include "FileSystem.h"
#include "RS232.h"
#include "StreamCompression.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>

namespace {

using Bytes = std::unique_ptr<std::uint8_t[]>;

constexpr std::uint64_t MaxRecordLength = std::numeric_limits<std::uint32_t>::max();

// Work areas are filled before they are read, so they need no clearing: an area reserved for a
// large output costs nothing until the entry point writes to it.
Bytes WorkArea(std::uint64_t length)
{
    return std::make_unique_for_overwrite<std::uint8_t[]>(length);
}

// The folder that holds this library, with its trailing separator: libmy.so is shipped beside it.
std::string OwnFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&ZipStream), &info) == 0 || info.dli_fname == nullptr)
        return {};
    const std::string file = info.dli_fname;
    const auto separator = file.rfind('/');
    return separator == std::string::npos ? std::string() : file.substr(0, separator + 1);
}

// The folder of the program that calls us: a program that ships its own libmy.so beside itself
// means that one.
std::string CallerFolder()
{
    try {
        return ProgramFolder();
    } catch (const std::exception&) {
        return {};
    }
}

// "my.dll", from the calling program's folder, else this library's folder, else through the
// system's search; freed when the object goes.
std::unique_ptr<DynamicLibrary> LoadCompressionLibrary()
{
    return DynamicLibrary::LoadFromFirst("my.dll", {CallerFolder(), OwnFolder()});
}

MyCodecFunction EntryPoint(const DynamicLibrary& library, const char* name)
{
    return reinterpret_cast<MyCodecFunction>(library.Symbol(name));
}

void PutLittleEndian32(std::uint8_t* at, std::uint32_t value)
{
    for (int byte = 0; byte < 4; ++byte)
        at[byte] = static_cast<std::uint8_t>(value >> (8 * byte));
}

std::uint32_t GetLittleEndian32(const std::uint8_t* at)
{
    std::uint32_t value = 0;
    for (int byte = 3; byte >= 0; --byte)
        value = (value << 8) | at[byte];
    return value;
}

// A count a stream operation returned, when it lies in 0..limit.
bool CountWithin(std::int64_t count, std::uint64_t limit)
{
    return count >= 0 && static_cast<std::uint64_t>(count) <= limit;
}

bool WriteWhole(RS232Stream& stream, const std::uint8_t* bytes, std::uint64_t count)
{
    stream.clear(stream.context);
    stream.seek(stream.context, 0);
    return stream.write(stream.context, bytes, static_cast<std::int64_t>(count)) == static_cast<std::int64_t>(count);
}

// The stream's whole content becomes bytes[0, count), the position after them. A stream that
// cannot take them (it cannot grow) gets its old content back, so the caller's data is never
// lost to a failed write.
void ReplaceContent(RS232Stream& stream, const std::uint8_t* bytes, std::uint64_t count)
{
    const std::int64_t oldSize = stream.size(stream.context);
    if (oldSize < 0)
        return;
    const Bytes old = WorkArea(static_cast<std::uint64_t>(oldSize));
    stream.seek(stream.context, 0);
    if (stream.read(stream.context, old.get(), oldSize) != oldSize)
        return;
    if (!WriteWhole(stream, bytes, count))
        WriteWhole(stream, old.get(), static_cast<std::uint64_t>(oldSize));
}

void Zip(RS232Stream& stream)
{
    const auto library = LoadCompressionLibrary();
    if (!library)
        return;
    const MyCodecFunction compress = EntryPoint(*library, MY_COMPRESS_ENTRY);

    const std::int64_t size = stream.size(stream.context);
    if (size < 0 || static_cast<std::uint64_t>(size) > MaxRecordLength)
        return;
    const Bytes input = WorkArea(static_cast<std::uint64_t>(size));
    // Only what lies after the position is there to compress; the record says how much that was.
    const std::int64_t read = stream.read(stream.context, input.get(), size);
    if (!compress || !CountWithin(read, static_cast<std::uint64_t>(size)))
        return;
    const auto inputLength = static_cast<std::uint32_t>(read);

    const std::uint64_t capacity = std::min(MyCompressBound(inputLength), MaxRecordLength);
    const Bytes record = WorkArea(RS232_ZIP_RECORD_HEADER_SIZE + capacity);
    auto compressedLength = static_cast<std::uint32_t>(capacity);
    if (compress(record.get() + RS232_ZIP_RECORD_HEADER_SIZE, &compressedLength, input.get(), inputLength) != 0
        || compressedLength > capacity)
        return;
    PutLittleEndian32(record.get(), inputLength);
    PutLittleEndian32(record.get() + 4, compressedLength);
    ReplaceContent(stream, record.get(), RS232_ZIP_RECORD_HEADER_SIZE + std::uint64_t{compressedLength});
}

void Unzip(RS232Stream& stream)
{
    const auto library = LoadCompressionLibrary();
    if (!library)
        return;

    std::uint8_t header[RS232_ZIP_RECORD_HEADER_SIZE];
    if (stream.read(stream.context, header, sizeof header) != static_cast<std::int64_t>(sizeof header))
        return;
    const std::uint32_t uncompressedLength = GetLittleEndian32(header);
    const std::uint32_t compressedLength = GetLittleEndian32(header + 4);
    // The stream holds at least the header, so this bounds the compressed area by what the caller
    // already holds, and the output area by the best ratio the compressed bytes can reach.
    const std::int64_t bytesAfterHeader = stream.size(stream.context) - std::int64_t{RS232_ZIP_RECORD_HEADER_SIZE};
    if (compressedLength > bytesAfterHeader
        || uncompressedLength > std::uint64_t{RS232_ZIP_MAX_RATIO} * compressedLength)
        return;

    const Bytes compressed = WorkArea(compressedLength);
    if (stream.read(stream.context, compressed.get(), compressedLength) != std::int64_t{compressedLength})
        return;
    const MyCodecFunction uncompress = EntryPoint(*library, MY_UNCOMPRESS_ENTRY);
    if (!uncompress)
        return;
    const Bytes output = WorkArea(uncompressedLength);
    std::uint32_t outputLength = uncompressedLength;
    if (uncompress(output.get(), &outputLength, compressed.get(), compressedLength) != 0
        || outputLength > uncompressedLength)
        return;
    ReplaceContent(stream, output.get(), outputLength);
}

// Nothing may unwind into a C caller, and the exports report nothing: running short of memory
// for a work area, the one thing that throws here, leaves the content as it was (the areas are
// all reserved before the content is touched).
void LeavingContentOnFailure(void (*operation)(RS232Stream&), RS232Stream* stream) noexcept
{
    if (!stream || !stream->read || !stream->write || !stream->seek || !stream->size || !stream->clear)
        return;
    try {
        operation(*stream);
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace

void ZipStreamContent(RS232Stream* stream) noexcept
{
    LeavingContentOnFailure(Zip, stream);
}

void UnzipStreamContent(RS232Stream* stream) noexcept
{
    LeavingContentOnFailure(Unzip, stream);
}
