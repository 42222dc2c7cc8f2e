/*
 * RS232: the companion library of the Timer program.
 *
 * Loaded at run time by file name (libRS232.so; RS232.dll on Windows) and freed after each call;
 * it keeps no state between calls. Every export has C linkage and returns nothing; on 32-bit
 * Windows they use the stdcall convention (RS232_CALL). Nothing allocated on one side of the
 * boundary is freed on the other: texts handed in are only read during the call, numbers go
 * back through the caller's pointers, and a stream is changed only through its own operations.
 */
#ifndef RS232_H
#define RS232_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define RS232_CALL __stdcall
#else
#define RS232_CALL
#endif

#if defined(_WIN32)
#define RS232_EXPORT __declspec(dllexport)
#else
#define RS232_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The two dialogs run modally on the calling thread, which must be the thread of the caller's
 * QApplication (the library creates one of its own for the call only when the process has none);
 * the caller's windows take no input meanwhile, its timers and events keep running. Each export
 * returns when its dialog has closed and been destroyed; it shows no message and reports no
 * error (a missing or unreadable language file gives empty texts). A missing language file is
 * created empty; the Language folder never is.
 *
 * Show_Form: the modal port-settings dialog.
 * port, baud, parity, dataBits, stopBits, sleepTime (in, out): the caller's line settings: port
 *   number (1..10000), list indices of baud rate (0 9600 .. 6 115200), parity (0 none, 1 odd,
 *   2 even, 3 mark, 4 space), data bits (0 seven, 1 eight), stop bits (0 one, 1 two), and the MDI
 *   interval in milliseconds (600..5000). All six are read before the dialog shows and written,
 *   in this order, only when the operator presses OK; a list left without a selection gives -1.
 * programFolder (in): NUL-terminated, ends with a path separator; the language files are
 *   <programFolder>Language/...
 * languageIndex (in): 0 simplified Chinese, 1 English, 2 traditional Chinese; others: no texts.
 */
RS232_EXPORT void RS232_CALL Show_Form(int32_t* port, int32_t* baud, int32_t* parity, int32_t* dataBits,
                                       int32_t* stopBits, int32_t* sleepTime, const char* programFolder,
                                       int32_t languageIndex);
typedef void(RS232_CALL* Show_Form_Function)(int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*,
                                             const char*, int32_t);

/*
 * Show_Language_Form: the modal language chooser.
 * programFolder (in): as for Show_Form.
 * languageIndex (in, out): the language in force; the chosen one after OK (-1 when no item is
 *   selected), the value handed in otherwise.
 */
RS232_EXPORT void RS232_CALL Show_Language_Form(const char* programFolder, int32_t* languageIndex);
typedef void(RS232_CALL* Show_Language_Form_Function)(const char*, int32_t*);

/*
 * RS232Stream: a growable byte buffer with a size and a current position, owned by the caller.
 * The library changes it only through these operations, during the call, and keeps no pointer
 * to it afterwards. context is passed back unchanged to every operation. The operations must
 * not throw or unwind into the library. C++ callers may use RS232MemoryStream.h.
 */
typedef struct RS232Stream {
    void* context;
    /* Copies up to count bytes from the current position into buffer and moves the position on;
       returns the count copied (fewer at the end, 0 there). */
    int64_t (*read)(void* context, void* buffer, int64_t count);
    /* Writes count bytes at the current position, growing the buffer as needed, and moves the
       position on; returns the count written (less than count only when memory ran out). */
    int64_t (*write)(void* context, const void* buffer, int64_t count);
    /* Moves the position to offset bytes from the start (0 <= offset <= size). */
    void (*seek)(void* context, int64_t offset);
    /* The number of bytes held; the position does not move. */
    int64_t (*size)(void* context);
    /* Drops the whole content: size 0, position 0. */
    void (*clear)(void* context);
} RS232Stream;

/*
 * ZipRecord, what ZipStream leaves in a stream and UnZipStream reads:
 *   offset 0, 4 bytes: uncompressed length, little-endian unsigned 32-bit;
 *   offset 4, 4 bytes: compressed length C, little-endian unsigned 32-bit;
 *   offset 8, C bytes: the compressed bytes as the entry point "compress" of libmy produced them
 *   (a zlib stream, see compressor/my.h).
 * No signature, version or checksum of its own.
 *
 * Both exports load the compression library libmy.so (my.dll on Windows) for the call and free
 * it before returning: first from the folder of the calling program (a program that ships its
 * own copy), then from the folder that holds this library, then through the system's usual
 * search. Neither reports anything; a caller tells success from the stream's content.
 * A null stream, or one with a null operation, is left alone. A read that returns a count
 * outside 0..the count asked leaves the content as it was. The content is replaced only once
 * the new bytes are written whole: a stream that cannot take them gets its old content back.
 */
#define RS232_ZIP_RECORD_HEADER_SIZE 8

/*
 * UnZipStream refuses a record whose uncompressed length exceeds this many times its compressed
 * length: 1032 to 1 is the best ratio deflate can reach, so no intact record goes beyond it, and
 * a damaged length field cannot make the library reserve more than that for the output.
 */
#define RS232_ZIP_MAX_RATIO 1032

/*
 * ZipStream: compresses the bytes from the current position to the end (set the position to the
 * start first to compress the whole content) into one ZipRecord, which then is the whole
 * content; the position ends after the record.
 * When libmy or its entry point is missing, or the entry point reports failure, or the stream
 * holds 4 GiB or more (a ZipRecord cannot say so), or memory runs short, the content stays as it
 * was. The position then stays where it was when libmy is missing; otherwise it may have moved
 * to the end.
 */
RS232_EXPORT void RS232_CALL ZipStream(RS232Stream* stream);

/*
 * UnZipStream: reads a ZipRecord that begins at the current position (normally the start) and
 * replaces the whole content, bytes before and after the record included, with the expanded
 * bytes; the position ends after them.
 * The content stays as it was when libmy or its entry point is missing, when the entry point
 * reports failure (damaged bytes, or more bytes than the uncompressed length says), when fewer
 * than 8 bytes follow the position, when the stream ends before the compressed bytes do, when
 * the uncompressed length exceeds RS232_ZIP_MAX_RATIO times the compressed length, or when
 * memory runs short. The position then stays where it was when libmy is missing; otherwise it
 * may have moved past the bytes read.
 */
RS232_EXPORT void RS232_CALL UnZipStream(RS232Stream* stream);

typedef void(RS232_CALL* StreamFunction)(RS232Stream*);

#ifdef __cplusplus
}
#endif

#endif /* RS232_H */
