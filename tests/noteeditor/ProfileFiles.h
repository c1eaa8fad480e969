#pragma once

#include <juce_core/juce_core.h>

/** "voice-profile.json" in a new empty folder of the test's temporary
    folder, named after name. */
inline juce::File scratchProfileFile (const juce::String& name)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("profile-" + name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder.getChildFile ("voice-profile.json");
}
