#pragma once
// The work of the stream exports: the caller's memory stream turned into a ZipRecord (RS232.h)
// and back. Neither throws; a stream that cannot be turned keeps its content.

struct RS232Stream;

void ZipStreamContent(RS232Stream* stream) noexcept;
void UnzipStreamContent(RS232Stream* stream) noexcept;
