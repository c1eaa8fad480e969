// The companion clip list's reader: the bytes parsed as the link step
// parses them, the clips checked and their signature taken.

#include "../FuzzTargets.h"
#include "core/LinkFiles.h"
#include "link/LinkClipList.h"

int fuzzLinkClipList (const uint8_t* data, size_t size)
{
    const auto list = linkClipsOf (linkfiles::parseJson (juce::MemoryBlock (data, size)));
    if (list.usable)
        linkClipSignature (list.tempo, list.clips);
    return 0;
}
