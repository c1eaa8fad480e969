#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** One word of the take's text matched to the notes that sing it: built
    when the editor adopts an analysis, searched by "Find words" and shown
    by the words panel. Words without a note are left out. A plain value. */
struct WordOnNotes
{
    juce::String text;
    int32_t firstNote = 0;
    int32_t lastNote = 0;
    double start = 0.0; // first note's start, seconds on the host timeline
    double end = 0.0;   // last note's end, seconds on the host timeline

    bool operator== (const WordOnNotes&) const = default;
};
