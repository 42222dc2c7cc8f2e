// UnZipStream over arbitrary stream bytes, with the real libmy beside the program. Besides the
// sanitizers' reports, it checks that the content either stays as it was or becomes exactly what
// zlib makes of the record: the stream never receives bytes the entry point did not produce.
#include "FuzzCheck.h"

#include "../library/RS232MemoryStream.h"

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t LittleEndian32(const std::uint8_t* at)
{
    return at[0] | at[1] << 8 | at[2] << 16 | std::uint32_t{at[3]} << 24;
}

// What the stream must hold when UnZipStream changed it: the record at the start expanded.
void CheckExpanded(const Bytes& record, const RS232MemoryStream& stream)
{
    if (record.size() < RS232_ZIP_RECORD_HEADER_SIZE)
        Fail("a stream shorter than a record's lengths was changed");
    const std::uint32_t uncompressedLength = LittleEndian32(record.data());
    const std::uint32_t compressedLength = LittleEndian32(record.data() + 4);
    if (compressedLength > record.size() - RS232_ZIP_RECORD_HEADER_SIZE)
        Fail("a record whose compressed bytes run past the stream was expanded");
    Bytes expected(uncompressedLength);
    uLongf expectedLength = uncompressedLength;
    if (uncompress(expected.data(), &expectedLength, record.data() + RS232_ZIP_RECORD_HEADER_SIZE, compressedLength) != Z_OK)
        Fail("a record that zlib rejects was expanded");
    expected.resize(expectedLength);
    if (stream.bytes() != expected)
        Fail("the stream holds bytes other than the record's expansion");
    if (stream.position() != stream.size())
        Fail("the position is not after the expanded bytes");
}

}  // namespace

// Without libmy every call would leave the stream alone and the run would prove nothing.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const Bytes probe = {'G', '0', '1', ' ', 'X', '1', '0', '\r'};
    RS232MemoryStream stream(probe);
    ZipStream(stream.stream());
    if (stream.bytes() == probe)
        Fail("ZipStream did nothing: is libmy.so beside the fuzz target?");
    stream.seek(0);
    UnZipStream(stream.stream());
    if (stream.bytes() != probe)
        Fail("no round trip");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Bytes content(data, data + size);
    RS232MemoryStream stream(content);
    UnZipStream(stream.stream());
    if (stream.bytes() != content)
        CheckExpanded(content, stream);
    return 0;
}
