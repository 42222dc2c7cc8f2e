// The two exported entry points of libmy. They take zlib's names, so this file must not see
// zlib's declarations of them; the work is done in ZlibCodec.cpp.
#include "ZlibCodec.h"
#include "my.h"

#include <type_traits>

#define MY_EXPORT __attribute__((visibility("default")))

extern "C" {

MY_EXPORT std::int32_t MY_CALL compress(std::uint8_t* output, std::uint32_t* outputLength,
                                        const std::uint8_t* input, std::uint32_t inputLength)
{
    return zlib_codec::Compress(output, outputLength, input, inputLength);
}

MY_EXPORT std::int32_t MY_CALL uncompress(std::uint8_t* output, std::uint32_t* outputLength,
                                          const std::uint8_t* input, std::uint32_t inputLength)
{
    return zlib_codec::Uncompress(output, outputLength, input, inputLength);
}

}  // extern "C"

// Callers look the entry points up as MyCodecFunction; keep the two in step.
static_assert(std::is_same_v<decltype(&compress), MyCodecFunction>);
static_assert(std::is_same_v<decltype(&uncompress), MyCodecFunction>);
