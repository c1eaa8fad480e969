#pragma once

#include "retune/HarmonyVoice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/*  The harmony commands' shared pieces: a change of one voice, the eight
    interval items every harmony menu starts with, and the equality of two voice lists by which
    the history tells a new step from the one shown. Message thread. */

class VelmoraVocalProcessor;

/** Applies change to voice index of track under its state lock and moves
    its harmony generation on; false (nothing changed) when the index is
    not a voice. Message thread. */
bool changeVoiceOf (VelmoraVocalProcessor& track, int index, const std::function<void (HarmonyVoice&)>& change);

/** Appends "3rd above", "3rd below", "6th above", "6th below", "5th above",
    "Octave above", "Octave below" and "Double"; the item of current is
    ticked (99 ticks none); choosing one calls chosen with its interval. */
void addIntervalItems (juce::PopupMenu& menu, int current, const std::function<void (int)>& chosen);

/** Both lists have the same voices, field by field in order (doubles
    exactly, so a NaN never equals). */
bool sameHarmonyVoices (const std::vector<HarmonyVoice>& a, const std::vector<HarmonyVoice>& b);
