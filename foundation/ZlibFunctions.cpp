/*
 * Wraps zlib's one-shot calls for callers that keep lengths in 32-bit integers, converting them on
 * the way in and out.
 */
#include "ZlibFunctions.h"

#include <zlib.h>

int ZCompress(void* destination, int* destinationLength, const void* source, int sourceLength)
{
    // A negative length would turn into a huge unsigned one in the casts below.
    if (destinationLength == nullptr || *destinationLength < 0 || sourceLength < 0)
        return Z_STREAM_ERROR;
    // zlib writes through a uLongf pointer, which can be wider than int, so it gets a local
    // variable and not the caller's.
    uLongf length = static_cast<uLongf>(*destinationLength);
    const int rc = compress(static_cast<Bytef*>(destination), &length, static_cast<const Bytef*>(source),
                            static_cast<uLong>(sourceLength));
    // On failure the caller's length keeps the capacity it came with.
    if (rc == Z_OK)
        *destinationLength = static_cast<int>(length);
    return rc;
}

int ZUncompress(void* destination, unsigned* destinationLength, const void* source, int sourceLength)
{
    // The capacity is unsigned here, so only the source length can be negative.
    if (destinationLength == nullptr || sourceLength < 0)
        return Z_STREAM_ERROR;
    uLongf length = *destinationLength;
    const int rc = uncompress(static_cast<Bytef*>(destination), &length, static_cast<const Bytef*>(source),
                              static_cast<uLong>(sourceLength));
    if (rc == Z_OK)
        *destinationLength = static_cast<unsigned>(length);
    return rc;
}
