// The document archive's reader: the whole archive, the partial restore's
// read, and the tracks read written again.

#include "../FuzzTargets.h"
#include "ara/AraArchive.h"

int fuzzAraArchive (const uint8_t* data, size_t size)
{
    const auto neverFailed = [] { return false; };
    juce::MemoryInputStream whole (data, size, false);
    const auto contents = archive::read (whole, false, neverFailed);
    juce::MemoryInputStream partial (data, size, false);
    archive::read (partial, true, neverFailed);
    juce::MemoryOutputStream out;
    archive::write (out, contents.tracks);
    return 0;
}
