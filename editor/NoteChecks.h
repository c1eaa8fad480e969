#pragma once

#include <juce_core/juce_core.h>

#include <vector>

struct AnalysisResult;

/** Why each note of result may need a look, in note order: "very short"
    (under 0.09 s), "little of it has a pitch" (fewer than 60 % of its
    10 ms frames voiced) and "its pitch jumps" (two voiced frames in a row
    more than 7 semitones apart), the reasons that apply joined with ", ";
    an empty text for a note that needs none. Read from the sung pitch line
    on the result's edited timeline. Any thread. */
std::vector<juce::String> checkReasonsOf (const AnalysisResult& result);
