// The take cache's reader: the bytes as a cached take's file.

#include "../FuzzTargets.h"
#include "FuzzScratch.h"
#include "link/LinkTakeCache.h"

int fuzzTakeCache (const uint8_t* data, size_t size)
{
    readTakeCacheFile (fuzzscratch::fileWith ("take-cache.wav", data, size), takeCacheSeconds, 2.0 * takeCacheRate);
    return 0;
}
