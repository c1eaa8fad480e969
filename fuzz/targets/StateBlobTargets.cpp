// The state reader's targets: the parse step alone, and a blob set on a
// processor as a host sets it, then saved again, before and after a change
// of the track.

#include "../FuzzTargets.h"
#include "persistence/StateReader.h"
#include "processor/VelmoraVocalProcessor.h"

#include <limits>

int fuzzStateBlob (const uint8_t* data, size_t size)
{
    if (size <= (size_t) std::numeric_limits<int>::max())
        parseStateBlob (data, (int) size);
    return 0;
}

int fuzzStateApplied (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;
    VelmoraVocalProcessor p;
    p.setStateInformation (data, (int) size);
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    parseStateBlob (saved.getData(), (int) saved.getSize());

    // A cut blob is written back until the track changes; then the track
    // as it is.
    p.markChanged();
    p.getStateInformation (saved);
    parseStateBlob (saved.getData(), (int) saved.getSize());
    return 0;
}
