// The session stream's reader: a standalone main processor reads the
// stream and writes it back. The take the seeds name exists, so that an
// entry naming it is opened with its state (the take reader's path); the
// entries whose file does not exist are kept.

#include "../FuzzTargets.h"
#include "FuzzScratch.h"
#include "processor/VelmoraVocalProcessor.h"

int fuzzSessionStream (const uint8_t* data, size_t size)
{
    fuzzscratch::sessionTake();
    VelmoraVocalProcessor p;
    p.standalone = true;
    juce::MemoryInputStream in (data, size, false);
    p.readSession (in);
    juce::MemoryOutputStream out;
    p.writeSession (out);
    return 0;
}
