// The library's two stream exports (RS232.h): no Qt, so the fuzz target builds them on their own.
#include "RS232.h"
#include "StreamCompression.h"

extern "C" RS232_EXPORT void RS232_CALL ZipStream(RS232Stream* stream)
{
    ZipStreamContent(stream);
}

extern "C" RS232_EXPORT void RS232_CALL UnZipStream(RS232Stream* stream)
{
    UnzipStreamContent(stream);
}
