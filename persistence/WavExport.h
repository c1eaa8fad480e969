#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

struct HarmonyVoice;
class VelmoraVocalProcessor;

/*  A track's audio as it leaves the program: the edited take, or its
    harmony voices alone, rendered into a buffer and written as a 32-bit
    floating-point WAV file.

    Placement in time: in the plug-in a buffer starts at project time 0 (the
    take sits at its start on the DAW's timeline, so the file lines up when
    dropped at the project's start; a take that starts before 0 loses its
    first samples); in the standalone program it starts at the take's first
    sample.

    The renders refuse (false) rather than give stale or partial audio: no
    analysis, edits not yet sung, harmonies not ready, the take's audio not
    on this computer, or a buffer too long for an AudioBuffer (or for
    memory).

    Threads: the message thread. The harmony mix pointer is copied under
    the processor's snapshot lock and the voices under its state lock; the
    renders are read after both are released. */

/** Where a rendered take of `samples` samples goes in an export buffer. */
struct ExportPlacement
{
    juce::int64 pad = 0;  // silence before the first sample kept
    juce::int64 skip = 0; // samples of the take cut from its start
    /** The buffer's length for a render of that many samples. */
    juce::int64 lengthFor (juce::int64 samples) const noexcept { return juce::jmax<juce::int64> (0, samples + pad - skip); }
};

/** The placement of a take starting at takeStart (seconds on the DAW's
    timeline) at rate; standalone places it at sample 0. */
ExportPlacement exportPlacement (double takeStart, double rate, bool standalone) noexcept;

/** The track's harmony voices, copied under its stateLock. */
std::vector<HarmonyVoice> voicesOf (const VelmoraVocalProcessor& track);

/** The linear gain of a harmony voice's level: 0 at -100 dB or below. */
float harmonyLevelGain (double levelDb) noexcept;

/** The track's edited take: one channel for a mono take (or a side channel
    of another length), two for a stereo one. */
bool renderTakeForExport (VelmoraVocalProcessor& track, juce::AudioBuffer<float>& out, double& outRate);

/** The track's harmony voices alone, mixed to stereo with their levels and
    pans (solo and mute ignored, unless skipMuted leaves muted voices out);
    a voice rendered at another rate than the first is left out. */
bool renderHarmoniesForExport (VelmoraVocalProcessor& track, juce::AudioBuffer<float>& out, double& outRate, bool skipMuted);

/** One harmony voice alone, one channel, placed like the renders; false
    when the voice has no render. */
bool renderHarmonyVoiceForExport (VelmoraVocalProcessor& track, int voice, juce::AudioBuffer<float>& out, double& outRate);

/** Writes the buffer as a WAV file of 32-bit floats through the safe write:
    on failure the old file stays. */
bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate);
