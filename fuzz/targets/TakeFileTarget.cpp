// The take file reader: the bytes as a file whose extension their signature
// names.

#include "../FuzzTargets.h"
#include "FuzzScratch.h"
#include "core/TakeFileReader.h"

#include <cstring>

namespace
{
const char* fileNameFor (const uint8_t* data, size_t size)
{
    const auto startsWith = [data, size] (const char* signature, size_t at = 0)
    {
        const auto length = std::strlen (signature);
        return size >= at + length && std::memcmp (data + at, signature, length) == 0;
    };
    if (startsWith ("RIFF") || startsWith ("RF64"))
        return "take.wav";
    if (startsWith ("FORM"))
        return "take.aiff";
    if (startsWith ("fLaC"))
        return "take.flac";
    if (startsWith ("OggS"))
        return startsWith ("OpusHead", 28) ? "take.opus" : "take.ogg";
    return "take.mp3"; // MPEG audio has no signature of its own
}
} // namespace

int fuzzTakeFile (const uint8_t* data, size_t size)
{
    takefiles::readTakeAudio (fuzzscratch::fileWith (fileNameFor (data, size), data, size));
    return 0;
}
