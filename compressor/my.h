/*
 * my: the outside compression library of RS232 (libmy.so; my.dll on Windows), a thin binding
 * over zlib. Callers load it by file name and look its two entry points up by name: "compress"
 * and "uncompress", both of type MyCodecFunction (C linkage, stdcall on 32-bit Windows).
 *
 * output (out): the area written, at most *outputLength bytes; never written beyond that.
 * outputLength (in, out): in: the area's capacity in bytes; out: the number of bytes written.
 * input (in): inputLength bytes, only read.
 * Result: 0 on success; otherwise zlib's error code (-5 the capacity is too small, -4 out of
 *   memory, -3 "uncompress" was handed bytes that are not a complete, intact zlib stream).
 *
 * "compress" writes a zlib stream (RFC 1950) at the default level; the capacity that always
 * suffices for inputLength bytes is MyCompressBound(inputLength). "uncompress" expands one.
 */
#ifndef MY_H
#define MY_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define MY_CALL __stdcall
#else
#define MY_CALL
#endif

#define MY_COMPRESS_ENTRY "compress"
#define MY_UNCOMPRESS_ENTRY "uncompress"

typedef int32_t(MY_CALL* MyCodecFunction)(uint8_t* output, uint32_t* outputLength, const uint8_t* input,
                                          uint32_t inputLength);

/* zlib's documented worst case for the compressed size of length input bytes. */
static inline uint64_t MyCompressBound(uint32_t length)
{
    return (uint64_t)length + (length >> 12) + (length >> 14) + (length >> 25) + 13;
}

#endif /* MY_H */
