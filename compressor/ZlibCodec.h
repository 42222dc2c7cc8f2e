#pragma once
// zlib's one-shot compression with the 32-bit lengths of the library's entry points.
//
// Kept apart from the exports on purpose: they share zlib's names "compress" and "uncompress",
// and these calls go to compress2 and uncompress2, names the library does not export, so a call
// can never bind back to our own entry point, whatever the loader's search order.

#include <cstdint>

namespace zlib_codec {

// Parameters and result as the entry points in my.h.
std::int32_t Compress(std::uint8_t* output, std::uint32_t* outputLength, const std::uint8_t* input,
                      std::uint32_t inputLength);
std::int32_t Uncompress(std::uint8_t* output, std::uint32_t* outputLength, const std::uint8_t* input,
                        std::uint32_t inputLength);

}  // namespace zlib_codec
