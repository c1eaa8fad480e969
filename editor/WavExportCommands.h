#pragma once

#include <juce_core/juce_core.h>

class VelmoraVocalEditor;

/** What writeHarmonyWavs did: the paths of the files written, and the
    voices that could not be written ("harmony 2 (Double)"), each in voice
    order. Both are empty when nothing was tried: the track has no voices,
    or their renders are not current. */
struct HarmonyWavs
{
    juce::StringArray written;
    juce::StringArray notWritten;
};

/** Each harmony voice of the shown track in a one-channel WAV file of its
    own in folder (made when missing), named prefix + " (harmony n, interval)".
    Message thread. */
HarmonyWavs writeHarmonyWavs (VelmoraVocalEditor& editor, const juce::File& folder, const juce::String& prefix);
