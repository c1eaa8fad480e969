#pragma once

#include "retune/NoteEdit.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

struct AnalysisResult;
struct NoiseSegment;

/*  Harmony voices: extra voices a track sings from its own take, each
    following the lead's notes a number of scale steps away in the take's
    key, slightly detuned and late, a double also wandering in time as a
    second take would. Every voice is rendered by a Retuner of its own from
    the lead's take audio and an edit map derived here.

    Design notes
    - A voice names notes by their sung start in whole milliseconds
      (noteStartMs), not by index, so its per-note choices survive edits
      that renumber the notes. A key matches a note within +-2 ms, both
      bounds included.
    - Everything here is pure and runs on any thread; the processor calls
      it on the message thread. */

/** One harmony voice of a track; a plain value type. */
struct HarmonyVoice
{
    int32_t interval = 2;    // scale steps from the lead: 0 double, +-7 octave
    double levelDb = -6.0;   // against the lead
    double humanize = 0.4;   // 0 ... 1: delay, wander and detune; 0 = exactly with the lead
    bool muted = false;
    bool solo = false;       // every voice that is not solo is silent
    double pan = 0.0;        // -1 left ... 1 right
    double formant = 0.0;    // semitones, added to the lead's per-note formant
    std::vector<std::pair<double, double>> ranges; // seconds of the take; empty = everywhere
    std::map<int64_t, int32_t> intervalOverrides;  // per note, keyed by noteStartMs
    std::set<int64_t> removed;                     // notes not sung, keyed by noteStartMs

    /** Whether the voice sings note i of the result, and with which
        interval (set only when it does). Any thread. */
    bool singsNote (const AnalysisResult& result, int i, int32_t& intervalOut) const;
};

/** The per-frame input of the harmony derivation and of the voices' spans:
    the sung f0 in Hz of each 10 ms frame of the edited timeline (0 unvoiced)
    and one byte per frame, 1 where the frame is breath. */
struct HarmonyFrames
{
    std::vector<double> pitchHz;
    std::vector<char> breath;
};

/** What the audio thread's mix makes of one voice. */
struct VoiceMixValues
{
    float gain = 0.0f;             // solo applied
    float gainIgnoringSolo = 0.0f;
    double delayMs = 0.0;
    double wanderMs = 0.0;         // depth of the timing wander; 0 for all but a double
    float pan = 0.0f;
};

/** The name shown for an interval of scale steps ("3rd above", "Double" ...). */
juce::String harmonyIntervalName (int32_t steps);

/** The MIDI note `steps` scale steps away from `note` in the key of a scale
    code (negative: no key, fixed interval sizes). An off-scale lead note
    keeps a third or sixth that fits the key where one of its two sizes
    does. */
int32_t diatonicShift (int32_t note, int32_t steps, int32_t scaleCode);

/** The result's sung pitch and breath frames over its whole duration; the
    breath segments of a render, when given, count as breath too. */
HarmonyFrames harmonyFrames (const AnalysisResult& result, const std::vector<NoiseSegment>* segments);

/** The edit map a voice sings with: one entry per note it sings, each the
    lead's edit moved by the interval and the voice's detune, its level,
    formant and noise caps applied and its span widened over the lead's
    voiced approach and release. voiceIndex is 0-based. */
EditMap harmonyEdits (const AnalysisResult& result, const EditMap& lead, const HarmonyVoice& voice,
                      int32_t keyCode, int32_t voiceIndex);

/** The mix values of voice `voiceIndex` (0-based); anySolo when some active
    voice of the track is solo. */
VoiceMixValues voiceMixValues (const HarmonyVoice& voice, int voiceIndex, bool anySolo) noexcept;

/** The slow random timing drift of a doubled voice: n values, one per 10 ms
    frame, smooth, reaching +-depth exactly at their extreme. Deterministic
    for a seed. */
std::shared_ptr<std::vector<float>> wanderCurve (int64_t n, int32_t seed, float depth);

/** Constant-power pan gains for pan -1 ... 1 (clamped), unity at the centre. */
std::pair<float, float> panGains (double pan) noexcept;
