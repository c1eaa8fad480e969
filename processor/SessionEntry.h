#pragma once

#include <juce_core/juce_core.h>

/** The most tracks a main processor holds, the main one included: as many
    as a session stream has entries. */
constexpr int maxSessionTracks = 64;

/** One entry of the last session read whose file could not be opened,
    kept as read (the state never parsed) to be written back by the next
    save (persistence/SessionStream.h has the stream's format). */
struct SessionEntry
{
    juce::String path;
    juce::MemoryBlock state;
    juce::String name;
    float levelDb = 0.0f;
    bool muted = false;
};
