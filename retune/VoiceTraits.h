#pragma once

#include "retune/Retuner.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

/*  Voice traits: how breathy, ringing and bright the voice of a take is,
    frame by frame (10 ms), for the editor's voice lanes and the voice
    profile. The render does not use them.

    Design notes
    - Frame i of a pitch series is centred on sample nearest(0.01 i rate) of
      the given samples; a pitch <= 0 means unvoiced. A frame is measured
      only when it is voiced, its 40 ms window lies inside the samples and
      the window is not near silence; every other value is NaN.
    - The harmonics-to-noise ratio is measured on every frame (normalised
      autocorrelation around the period, corrected by the window's own);
      the spectral measures on every second frame, the odd frames between
      two measured voiced neighbours then get their mean.
    - The spectra are JUCE's real-only FFT on 2N-float buffers: forward
      unscaled, inverse scaled by 1/N.
    - The traits job works through the take in blocks of 20 s with 1 s of
      context on each side, so its buffers stay small and a closing Retuner
      is noticed within half a block (between its two measures).
    - Jobs of one Retuner are not merged and may run at the same time. Each
      carries the sequence number it was queued with; a job stores only
      when no newer job has stored before it, so the newest traits win
      whatever order the jobs finish in.
    - The measurements are pure functions (any thread). The job body runs on
      a pool thread and touches its Retuner only through TraitsJobTarget. */

namespace voice::retune
{
/** Frames of a take of this many samples: trunc(samples / (0.01 rate)) + 1;
    0 without a positive rate. Any thread. */
int64_t traitsFrameCount (int64_t samples, double sampleRate) noexcept;

/** Harmonics-to-noise ratio in dB per pitch value (40 ms symmetric Hann
    window, best normalised autocorrelation between 0.95 and 1.05 periods in
    quarter-sample steps, clamped to about -40 ... 40 dB). */
std::vector<float> harmonicsToNoise (const float* samples, int64_t count, double sampleRate, std::span<const double> pitch);

/** Cepstral peak prominence in dB per pitch value, on every second frame
    with the odd frames filled. */
std::vector<float> traitsFrame (const float* samples, int64_t count, double sampleRate, std::span<const double> pitch);

/** The spectral traits of voiceTraitsOf, one value per pitch value each. */
struct SpectralTraits
{
    std::vector<float> cppDb;      // traitsFrame
    std::vector<float> ringDb;     // 2.5-4 kHz share of the 50 Hz-8 kHz energy
    std::vector<float> brightness; // log2 (spectral centroid / f0)
    std::vector<float> tiltDb;     // mean of harmonics 2-5 minus harmonic 1; NaN when one nears Nyquist
};

SpectralTraits voiceTraitsOf (const float* samples, int64_t count, double sampleRate, std::span<const double> pitch);

/** What a traits job touches of its Retuner. */
struct TraitsJobTarget
{
    const std::atomic<bool>& closing;                          // set when the Retuner closes
    std::mutex& stateMutex;                                    // guards the two below
    const Retuner::AnalysisIdentity& analysisIdentity;
    uint64_t& storedSequence;                                  // sequence of the traits stored last, 0 = none
    std::atomic<std::shared_ptr<const Retuner::Traits>>& traits;
};

/** Measures the traits of a take (its main channel) for analysis and
    stores them in the target, unless the Retuner started closing or a job
    queued later (a higher sequence) has stored already. pitch is the sung
    f0 in Hz per 10 ms frame (values past its end count unvoiced). Answers
    that the job has finished. Pool thread. */
juce::ThreadPoolJob::JobStatus traitsJobBody (const TraitsJobTarget& target,
                                              const std::shared_ptr<const AnalysisResult>& analysis,
                                              const std::vector<float>& audio, double sampleRate, uint64_t sequence,
                                              std::span<const double> pitch);
} // namespace voice::retune
