// The update feed's reader: the bytes as the feed's body, read as the
// updater reads it, and the release's versions compared with a running one.

#include "../FuzzTargets.h"
#include "core/Updater.h"

int fuzzUpdateFeed (const uint8_t* data, size_t size)
{
    const juce::String running = "1.0.0";
    if (const auto release = Updater::readFeed (juce::MemoryBlock (data, size), running))
    {
        Updater::compareVersions (release->version, running);
        for (const auto& change : release->changes)
            Updater::compareVersions (change.version, release->version);
    }
    return 0;
}
