// The session stream's reader: a standalone main processor reads the
// stream (no entry's file exists, so every entry is kept) and writes it
// back.

#include "../FuzzTargets.h"
#include "processor/VelmoraVocalProcessor.h"

int fuzzSessionStream (const uint8_t* data, size_t size)
{
    VelmoraVocalProcessor p;
    p.standalone = true;
    juce::MemoryInputStream in (data, size, false);
    p.readSession (in);
    juce::MemoryOutputStream out;
    p.writeSession (out);
    return 0;
}
