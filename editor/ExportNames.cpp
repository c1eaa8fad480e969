/*
 * Picks a desktop or home folder and turns a take's name into a legal file name without its
 * extension.
 */
#include "editor/ExportNames.h"

juce::File desktopFolder()
{
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    return desktop.isDirectory() ? desktop : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::String takeBaseName (const juce::String& takeName)
{
    // "Mix.v2.wav" gives "Mix.v2": only the last dot's tail goes.
    return juce::File::createLegalFileName (takeName.containsChar ('.') ? takeName.upToLastOccurrenceOf (".", false, false)
                                                                        : takeName);
}
