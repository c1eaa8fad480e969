#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace voice::retune { struct NoisePhones; }

/*  Noise frames: which 10 ms frames of a take are an unvoiced sibilant, a
    breath, or neither, for the level edits of a note's sibilants and the
    breath before it.

    Design notes
    - Per frame, a 1024-point Hann window gives the level (dB) and the share
      of the energy above 4 kHz (up to 16 kHz or 0.48 of the rate). The
      take's noise floor is the 2nd percentile of the levels.
    - Unvoiced frames well above the floor are breaths when dull and
      sibilants when bright; breaths right after singing are cleared (the
      decay of the note), a breath frame between sibilants joins them, and
      runs shorter than a sibilant or a breath can be are dropped.
    - With the word pass's noise phones, a sibilant run needs a sibilant
      phone near it, a sibilant phone can bring in bright frames nearby
      that the levels alone missed, and a breath run with a noise phone
      well inside it is speech, not breath.
    - Pure functions, run on the Retuner thread; the noise phones are only
      read. The stop test is asked every 4096 frames. */

namespace voice::retune
{
namespace noiseclass
{
constexpr char none = 0;
constexpr char sibilant = 1;
constexpr char breath = 2;
} // namespace noiseclass

/** The 1024-point FFT bins where the high band starts (4 kHz) and ends
    (16 kHz or 0.48 of the rate, exclusive). */
struct NoiseBands
{
    int64_t low = 0;
    int64_t high = 0;
};

NoiseBands noiseBands (double sampleRate);

/** Per 10 ms frame: the level in dB of the windowed 1024 samples around
    it and the share of their energy in the high band (0 ... 1). */
struct NoiseMeasures
{
    std::vector<double> levelDb;
    std::vector<double> highShare;
};

/** The measures of frames frames; empty when the stop test (may be empty)
    answers true, asked at frames 0, 4096, 8192, ... */
NoiseMeasures noiseMeasures (const float* samples, int64_t count, double sampleRate, int64_t frames,
                             const std::function<bool()>& stop);

/** The take's noise floor: the 2nd percentile (interpolated) of the levels
    above -100 dB, or of all levels when none is above. */
double noiseFloorDb (const std::vector<double>& levels);

/** The classes from the measures of the frames of the pitch series (Hz,
    <= 0 unvoiced), refined by the noise phones when there are any. */
std::vector<char> noiseClasses (const NoiseMeasures& measures, const std::vector<double>& pitch,
                                const NoisePhones* phones);

/** The class of each frame of the pitch series (Hz per 10 ms frame, <= 0
    unvoiced): none, sibilant or breath. phones may be null. All zeros when
    the stop test (may be empty) answers true, and for no samples. */
std::vector<char> noiseFrames (const float* samples, int64_t count, double sampleRate, const std::vector<double>& pitch,
                               const NoisePhones* phones, const std::function<bool()>& stop);

/** The maximal [start, end) runs, in order, of the first frames classes equal to value. */
std::vector<std::pair<int64_t, int64_t>> classRuns (const std::vector<char>& classes, int64_t frames, char value);

/** Sets every run of value shorter than minimum frames to none. */
void dropShortRuns (std::vector<char>& classes, char value, int64_t minimum);
} // namespace voice::retune
