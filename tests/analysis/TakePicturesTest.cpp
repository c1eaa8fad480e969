#include "analysis/TakePictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{
constexpr int kBands = 200;
constexpr int kHarmonics = 32;

double bandHz (int k) { return 50.0 * std::pow (320.0, k / 199.0); }

std::vector<float> sine (double hz, double rate, size_t count, double amplitude = 0.5)
{
    std::vector<float> x (count);
    for (size_t i = 0; i < count; ++i)
        x[i] = static_cast<float> (amplitude * std::sin (2.0 * std::numbers::pi * hz * static_cast<double> (i) / rate));
    return x;
}

// Harmonics of f0 up to the Nyquist frequency, each at its level relative to
// the first (dB; harmonics past the list keep the list's last level).
std::vector<float> harmonicTone (double f0, double rate, size_t count, double gainDb, const std::vector<double>& relativeDb)
{
    std::vector<float> x (count, 0.0f);
    for (int h = 1; h * f0 < rate / 2.0; ++h)
    {
        const auto at = std::min (static_cast<size_t> (h - 1), relativeDb.size() - 1);
        const double db = gainDb + (relativeDb.empty() ? 0.0 : relativeDb[at]);
        const double a = 0.02 * std::pow (10.0, db / 20.0);
        for (size_t i = 0; i < count; ++i)
            x[i] += static_cast<float> (a * std::sin (2.0 * std::numbers::pi * h * f0 * static_cast<double> (i) / rate));
    }
    return x;
}

AnalysisResult withF0 (const std::vector<float>& f0)
{
    AnalysisResult r;
    r.f0 = f0;
    r.f0Start = 0.0;
    r.f0Hop = 0.01;
    return r;
}

int brightestBand (const std::vector<uint8_t>& spectrum, size_t frame)
{
    const auto* row = spectrum.data() + frame * kBands;
    return static_cast<int> (std::max_element (row, row + kBands) - row);
}

int nonZero (const std::vector<uint8_t>& harmonics, size_t frame)
{
    int n = 0;
    for (int h = 0; h < kHarmonics; ++h)
        n += harmonics[frame * kHarmonics + static_cast<size_t> (h)] != 0 ? 1 : 0;
    return n;
}
} // namespace

TEST (TakePictures, PeakLevelsHaveTheirBlockCounts)
{
    std::vector<float> x (1000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.25f * std::sin (static_cast<float> (i) * 0.05f);

    AnalysisResult result;
    const auto published = result; // copies share the buffers; they must not see the new ones
    buildPeaks (x, 48000.0, result);

    EXPECT_EQ (result.peaksSampleRate, 48000.0);
    EXPECT_TRUE (published.peaks[0]->empty());
    ASSERT_EQ (result.peaks[0]->size(), 2 * 125u);
    ASSERT_EQ (result.peaks[1]->size(), 2 * 16u);
    ASSERT_EQ (result.peaks[2]->size(), 2 * 2u);

    // Each coarser pair spans its finer pairs; the last group of level 1 has 5 pairs.
    const auto& level0 = *result.peaks[0];
    const auto& level1 = *result.peaks[1];
    float lo = level0[2 * 120], hi = level0[2 * 120 + 1];
    for (size_t p = 121; p < 125; ++p)
    {
        lo = std::min (lo, level0[2 * p]);
        hi = std::max (hi, level0[2 * p + 1]);
    }
    EXPECT_EQ (level1[30], lo);
    EXPECT_EQ (level1[31], hi);

    AnalysisResult silent;
    buildPeaks (std::vector<float> (3000, 0.0f), 44100.0, silent);
    for (const auto& level : silent.peaks)
        for (const float v : *level)
            EXPECT_EQ (v, 0.0f);

    AnalysisResult empty;
    buildPeaks ({}, 44100.0, empty);
    EXPECT_TRUE (empty.peaks[0]->empty() && empty.peaks[1]->empty() && empty.peaks[2]->empty());
}

TEST (TakePictures, PeakGainComesFromTheLoudEndOfTheBlocks)
{
    // 1000 blocks of 64 samples reaching 0.25, some of them with a spike of
    // -0.9: the reference is the 996th smallest block magnitude, so up to 4
    // spikes are clamped and a 5th becomes the reference.
    for (const int spikes : { 4, 5 })
    {
        std::vector<float> x (64000);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = i % 64 == 10 ? 0.25f : 0.01f;
        for (int s = 0; s < spikes; ++s)
            x[static_cast<size_t> (s * 64 * 100 + 30)] = -0.9f;

        AnalysisResult result;
        buildPeaks (x, 44100.0, result);
        const auto& level1 = *result.peaks[1];
        ASSERT_EQ (level1.size(), 2000u);

        const float expectedTop = spikes == 4 ? 1.0f : 0.25f / 0.9f;
        EXPECT_FLOAT_EQ (level1[3], expectedTop) << spikes; // block 1: a plain one
        EXPECT_FLOAT_EQ (level1[0], -1.0f) << spikes; // block 0 holds a spike, clamped or at full scale
        for (const auto& level : result.peaks)
            for (const float v : *level)
                ASSERT_LE (std::abs (v), 1.0f);
    }
}

TEST (TakePictures, SpectrumFramesAndBands)
{
    EXPECT_TRUE (measureSpectrum (std::vector<float> (2160, 0.1f), 44100.0, {}).empty());
    EXPECT_EQ (measureSpectrum (std::vector<float> (2205, 0.1f), 44100.0, {}).size(), 11u * kBands);

    // A tone at a band's centre is that band's brightest frame content, for
    // bands read through each of the three windows.
    for (const int band : { 20, 60, 100, 190 })
    {
        for (const double rate : { 44100.0, 48000.0 })
        {
            const auto x = sine (bandHz (band), rate, static_cast<size_t> (rate));
            const auto spectrum = measureSpectrum (x, rate, {});
            ASSERT_EQ (spectrum.size(), 201u * kBands);
            const int brightest = brightestBand (spectrum, 100);
            EXPECT_LE (std::abs (brightest - band), 1) << band << " at " << rate;
            EXPECT_EQ (spectrum[100 * kBands + static_cast<size_t> (brightest)], 255);

            // Bands far from the tone sit at the bottom of the 60 dB range.
            const int far = band < 100 ? 199 : 0;
            EXPECT_EQ (spectrum[100 * kBands + static_cast<size_t> (far)], 0) << band;
        }
    }
}

TEST (TakePictures, SpectrumLevelsSpanSixtyDecibels)
{
    // The same band 30 dB down lands in the middle of the byte range.
    constexpr double rate = 44100.0;
    const auto loud = sine (bandHz (120), rate, 22050, 0.5);
    const auto quiet = sine (bandHz (120), rate, 22050, 0.5 * std::pow (10.0, -30.0 / 20.0));
    auto x = loud;
    x.insert (x.end(), quiet.begin(), quiet.end());

    const auto spectrum = measureSpectrum (x, rate, {});
    EXPECT_EQ (spectrum[50 * kBands + 120], 255);
    EXPECT_NEAR (spectrum[150 * kBands + 120], 128, 2);
}

TEST (TakePictures, HarmonicsUpToTheTopFrequency)
{
    // 200 Hz at 22.05 kHz: all 32 harmonics lie under the 11.025 kHz top.
    const auto low = harmonicTone (200.0, 22050.0, 22050, 0.0, {});
    const auto lowPicture = measureHarmonics (low, 22050.0, withF0 ({ 0.0f, 200.0f, 200.0f, 200.0f, 200.0f }), {});
    ASSERT_EQ (lowPicture.size(), 5u * kHarmonics);
    EXPECT_EQ (nonZero (lowPicture, 0), 0);
    EXPECT_EQ (nonZero (lowPicture, 4), 32);

    // 600 Hz at 44.1 kHz: 26 x 600 Hz is under 16 kHz, 27 x 600 Hz is not.
    const auto high = harmonicTone (600.0, 44100.0, 44100, 0.0, {});
    const auto highPicture = measureHarmonics (high, 44100.0, withF0 (std::vector<float> (10, 600.0f)), {});
    EXPECT_EQ (nonZero (highPicture, 5), 26);
    for (int h = 0; h < 26; ++h)
        EXPECT_GT (highPicture[5 * kHarmonics + static_cast<size_t> (h)], 200) << h;

    // No measured frame: all zero, one row per frame.
    EXPECT_EQ (measureHarmonics (high, 44100.0, withF0 ({ 0.0f, 0.0f }), {}), std::vector<uint8_t> (64, 0));
}

TEST (TakePictures, HarmonicBytesFollowTheFrameAndTakeLevels)
{
    // One second loud, then frames 24 dB and 46 dB down; harmonic 2 is 41 dB
    // under the fundamental, harmonic 3 20 dB under it.
    constexpr double rate = 44100.0, f0 = 150.0;
    const std::vector<double> shape { 0.0, -41.0, -20.0, -60.0 };
    std::vector<float> x;
    for (const double db : { 0.0, -24.0, -46.0 })
    {
        const auto part = harmonicTone (f0, rate, 44100, db, shape);
        x.insert (x.end(), part.begin(), part.end());
    }

    const auto bytes = measureHarmonics (x, rate, withF0 (std::vector<float> (300, static_cast<float> (f0))), {});
    ASSERT_EQ (bytes.size(), 300u * kHarmonics);

    const size_t loud = 50, down24 = 150, down46 = 250;
    EXPECT_EQ (bytes[loud * kHarmonics], 255);
    EXPECT_EQ (bytes[loud * kHarmonics + 1], 0);
    EXPECT_NEAR (bytes[loud * kHarmonics + 2], 128, 3);
    EXPECT_EQ (bytes[down24 * kHarmonics], 255);
    EXPECT_EQ (nonZero (bytes, down46), 0);
}

TEST (TakePictures, StopRequestGivesEmptyPictures)
{
    constexpr double rate = 44100.0;
    const auto x = sine (440.0, rate, static_cast<size_t> (10 * rate)); // 2001 spectrum frames

    // Asked before frame 0 and frame 1024: true at the second ask ends the measurement.
    int asks = 0;
    const StopPredicate atSecondAsk = [&asks] { return ++asks == 2; };
    EXPECT_TRUE (measureSpectrum (x, rate, atSecondAsk).empty());
    EXPECT_EQ (asks, 2);

    asks = 0;
    const auto f0 = std::vector<float> (1500, 440.0f);
    EXPECT_TRUE (measureHarmonics (x, rate, withF0 (f0), atSecondAsk).empty());
    EXPECT_EQ (asks, 2);

    // A stop test that never answers true is asked once per 1024 frames.
    asks = 0;
    const StopPredicate never = [&asks] { ++asks; return false; };
    EXPECT_EQ (measureSpectrum (x, rate, never).size(), 2001u * kBands);
    EXPECT_EQ (asks, 2);
}
