/*
 * Passes one-shot calls on to zlib, widening the 32-bit lengths to zlib's own types and narrowing
 * the written length back, which cannot exceed the 32-bit capacity given.
 */
#include "ZlibCodec.h"

#include <zlib.h>

namespace zlib_codec {

std::int32_t Compress(std::uint8_t* output, std::uint32_t* outputLength, const std::uint8_t* input,
                      std::uint32_t inputLength)
{
    // zlib stops at the capacity it is given and reports Z_BUF_ERROR.
    uLongf written = *outputLength;
    const int result = compress2(output, &written, input, inputLength, Z_DEFAULT_COMPRESSION);
    *outputLength = static_cast<std::uint32_t>(written);
    return result;
}

std::int32_t Uncompress(std::uint8_t* output, std::uint32_t* outputLength, const std::uint8_t* input,
                        std::uint32_t inputLength)
{
    uLongf written = *outputLength;
    // uncompress2 replaces this with the number of input bytes it used. The count is dropped, so
    // bytes after the stream's end go unreported.
    uLong consumed = inputLength;
    const int result = uncompress2(output, &written, input, &consumed);
    *outputLength = static_cast<std::uint32_t>(written);
    return result;
}

}  // namespace zlib_codec
