#pragma once

#include "core/AnalysisResult.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

/*  The voice lanes of a take, measured from the retune engine's per-frame
    voice traits, the pitch frames and the log-mel columns of its analysis.

    Design notes
    - A lane index k stands for the time k x 0.01 s from the start of the
      take. Pitch frame i lies at lane index i + offset, offset = the first
      pitch frame's time over 0.01 s, rounded, at least 0 (laneOffsetOf).
    - NaN marks a frame without a value in every lane; the means of a lane
      skip NaN.
    - A log-mel byte b stands for 60 b / 255 - 60 dB, a harmonic byte b for
      40 b / 255 - 40 dB (0 means no harmonic); log-mel band q is centred on
      50 x 320^(q / 199) Hz. The byte-to-level conversions go through tables
      of the 256 values, so the loops over hours of frames stay cheap.
    - smoothLane keeps its median window sorted as it slides and takes the
      mean through running sums: its cost grows with the frames times the
      median radius, not with the radii's product.
    - Pure functions, any thread; the working lists are sized to the input. */

/** The five voice lanes of a take and what is measured along with them. */
struct TraitLanes
{
    /** Tone ring, effort, tone clarity, tone brightness, steadiness. */
    std::array<std::vector<float>, 5> lanes;
    std::array<std::vector<float>, 5> smoothedLanes;
    double takeToneRing = std::numeric_limits<double>::quiet_NaN(); // means of the smoothed lanes, NaN when none
    double takeEffort = std::numeric_limits<double>::quiet_NaN();
    double takeToneClarity = std::numeric_limits<double>::quiet_NaN();
    double takeToneBright = std::numeric_limits<double>::quiet_NaN();
    double takeSteady = std::numeric_limits<double>::quiet_NaN();
    std::vector<float> pitchCurvature; // cents per frame squared, smoothed
    std::vector<float> levelCurvature; // dB per frame squared, smoothed
    std::vector<float> vibratoRateLane;  // Hz
    std::vector<float> vibratoDepthLane; // cents
    double meanVibratoDepth = std::numeric_limits<double>::quiet_NaN(); // over the frames with vibrato
};

/** Log-mel bands per column, and the column hop in seconds. */
constexpr int kLogMelBands = 200;
constexpr double kLogMelHop = 0.005;
/** Harmonic levels stored per pitch frame. */
constexpr int kHarmonicsPerFrame = 32;
/** The lanes' frame step in seconds. */
constexpr double kLaneHop = 0.01;

/** The centre frequency of log-mel band q in Hz. */
double bandCentreHz (int band) noexcept;

/** The linear power of a log-mel byte, 10^((60 b / 255 - 60) / 10). */
double logMelPower (uint8_t byte) noexcept;

/** The level of a harmonic byte in dB, 40 b / 255 - 40. */
double harmonicDb (uint8_t byte) noexcept;

/** The lane index of the first pitch frame of a result. */
int64_t laneOffsetOf (const AnalysisResult& result) noexcept;

/** The mean of 10^((60 b / 255 - 60) / 10) over the bands first ... last
    (inclusive) of one log-mel column of 200 bytes: a linear power. */
double meanPowerDb (const uint8_t* column, int firstBand, int lastBand) noexcept;

/** The mean of the non-NaN values; -1 when there are none. */
double meanOfFinite (const std::vector<float>& values) noexcept;

/** The mean depth of the pairs (rate, depth) with rate > 0 and depth >= 8
    cents; NaN when none. */
double meanVibrato (const std::vector<std::pair<double, double>>& rateAndDepth) noexcept;

/** "a", "e", "i", "o", "u" for the vowel classes 1 ... 5; "" otherwise. */
juce::String vowelName (int vowelClass);

/** The air lane of the harmonics-to-noise ratios (dB): clamp ((26 - x) / 20,
    0, 1) per frame, NaN where the ratio is NaN. */
std::vector<float> airLaneOf (const std::vector<float>& harmonicsToNoiseDb);

/** The lane smoothed in two passes: the median of the finite values within
    medianRadius of each finite value (NaN where fewer than minCount; the
    upper middle value for an even count), then the mean of the finite
    medians within meanRadius of each finite median. */
std::vector<float> smoothLane (const std::vector<float>& values, int medianRadius, int minCount, int meanRadius);

/** The five lanes of a take from its traits vectors (clarity, ring,
    brightness, effort: the retune engine's T1 ... T4), its pitch frames and
    its log-mel columns; the lanes cover the longer of the traits and the
    pitch frames. */
TraitLanes measureTraitLanes (const AnalysisResult& result, const std::vector<float>& t1, const std::vector<float>& t2,
                              const std::vector<float>& t3, const std::vector<float>& t4);
