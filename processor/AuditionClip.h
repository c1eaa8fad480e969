#pragma once

#include "retune/NoteEdit.h"

#include <cstdint>
#include <memory>
#include <vector>

struct AnalysisResult;

namespace juce::dsp
{
class FFT;
}

/*  The clip of one auditioned note: the take around the note, re-sung with
    the note's edit, faded, with the point where a held note turns into a
    sustained tone and that tone's pitch and harmonics.

    Rendering is a pure function of the take, its analysis and the edit; the
    audition thread calls it with its own scratch. Every function here may
    run on any thread (each with its own scratch). A clip is immutable once
    published to the mixer. */
struct AuditionClip
{
    std::vector<float> samples;  // mono, at the take's rate
    double rate = 0.0;           // sample rate of samples (the take's)
    double holdPoint = 0.0;      // sample index from which a held note sustains
    double pitchHz = 0.0;        // median target frequency of the note; 0 unknown
    std::vector<float> harmonics; // amplitudes of harmonics 1, 2, ... (at most 64)
    int serial = 0;              // the audition request the clip was made for
};

/** The stretch of the take a clip covers: the note with 50 ms either side,
    on the 10 ms frame grid. Frames [firstFrame, lastFrame), samples
    [begin, end). */
struct AuditionSpan
{
    int firstFrame = 0;
    int lastFrame = 0;
    int64_t begin = 0;
    int64_t end = 0;

    bool empty() const noexcept { return end <= begin; }
};

/** The span of a note starting at start s and lasting duration s, in a take
    of frameCount 10 ms frames and audioLength samples at rate. */
AuditionSpan auditionSpanOf (double start, double duration, int frameCount, double rate, int64_t audioLength) noexcept;

/** The sample index in the clip where a held note turns into the sustained
    tone: 60 % into the note, 50 % for notes of 120 ms or less. */
double holdPointOf (double start, double duration, int firstFrame, double rate) noexcept;

/** The FFT order the harmonics are measured with: 12, or 13 above 60 kHz. */
int harmonicOrderFor (double rate) noexcept;

/** How many harmonics of pitchHz the sustained tone carries at rate: up to
    9 kHz (and 0.45 of the rate), at most 64; 0 for no pitch. */
int harmonicCountFor (double rate, double pitchHz) noexcept;

/** The median of the frames of targetHz inside the note whose target is
    above 0; 0 when there is none. */
double medianTargetHz (const std::vector<double>& targetHz, double start, double duration);

/** The working vectors of clip renders, kept between renders so that a
    render allocates little. Owned by one thread. */
struct AuditionScratch
{
    AuditionScratch();
    ~AuditionScratch();

    std::vector<double> targetHz, vibratoKeep, formantShift, gainDb;
    std::vector<char> changed;
    std::vector<double> spanSungHz, spanTargetHz, spanFormant, spanGain;
    std::vector<uint8_t> spanFlags;
    std::vector<float> spectrum;
    std::unique_ptr<juce::dsp::FFT> fft;
};

/** Amplitudes of the harmonics of pitchHz (harmonicCountFor of them) in a
    Hann-windowed stretch of samples centred on round(holdPoint). */
std::vector<float> harmonicsAt (const std::vector<float>& samples, double holdPoint, double pitchHz, double rate,
                                AuditionScratch& scratch);

/** Multiplies the first and last 5 ms of samples by a linear ramp. */
void fadeClipEdges (std::vector<float>& samples, double rate) noexcept;

/** Renders the clip of note noteIndex (a valid index) of analysis from the
    take audio at rate, with pitchFrames the take's pitchFramesOf: the take's
    own samples for a neutral edit, else the span re-sung along the target
    pitch of a plan that holds this edit alone. Null when the span is empty.
    Any thread; throws what the retune functions throw. */
std::unique_ptr<AuditionClip> renderAuditionClip (const AnalysisResult& analysis, const std::vector<float>& audio,
                                                  double rate, const std::vector<double>& pitchFrames,
                                                  int noteIndex, const NoteEdit& edit, int serial,
                                                  AuditionScratch& scratch);
