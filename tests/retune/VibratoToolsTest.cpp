/*
 * Checks the pitch curve tools on generated series with one value per 10 ms frame, whose trend and
 * wobble are known exactly. smoothSeries, fitPolynomial and separateVibrato work on plain value
 * series, while detrendedPitch and vibratoOf take pitch in Hz, where 0 means unvoiced, and a time
 * span in seconds. The tests also pin down what short, empty, reversed and out-of-range spans
 * return.
 */
#include "retune/VibratoTools.h"
#include "RetuneFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace retune_fixtures;

namespace
{
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Hz frames of a steady tone with a sinusoidal vibrato (cents either side).
std::vector<double> vibratoFrames (int n, double midi, double rateHz, double cents)
{
    // With 50 cents the pitch swings half a semitone to each side of midi; at 5.5 Hz one swing
    // takes about 18 frames.
    std::vector<double> hz ((size_t) n);
    for (int i = 0; i < n; ++i)
        hz[(size_t) i] = hzOf (midi + cents / 100.0 * std::sin (kTwoPi * rateHz * 0.01 * i));
    return hz;
}
} // namespace

TEST (VibratoTools, SmoothingKeepsConstantsAndReachesItsRadius)
{
    const std::vector<double> flat (50, 61.25);
    for (const double sigma : { 0.5, 1.0, 9.0 })
        for (const double v : smoothSeries (flat.data(), 50, sigma))
            EXPECT_NEAR (v, 61.25, 1e-12);

    // The kernel reaches four sigma to each side. An impulse shows it directly: for sigma 9 the
    // output is still positive at index 86 and exactly zero at 87.
    for (const auto& [sigma, radius] : { std::pair { 1.0, 4 }, std::pair { 9.0, 36 } })
    {
        std::vector<double> impulse (101, 0.0);
        impulse[50] = 1.0;
        const auto y = smoothSeries (impulse.data(), 101, sigma);
        EXPECT_GT (y[(size_t) (50 + radius)], 0.0) << sigma;
        EXPECT_EQ (y[(size_t) (50 + radius + 1)], 0.0) << sigma;
        EXPECT_EQ (y[(size_t) (50 - radius - 1)], 0.0) << sigma;
    }

    // The ends repeat the first and last values.
    const std::vector<double> step { 1, 1, 1, 5 };
    const auto y = smoothSeries (step.data(), 4, 1.0);
    // The 5 lies three values from the start, within the radius of 4, so it lifts y[0]; the ones
    // in turn pull y[3] down.
    EXPECT_GT (y[0], 1.0);
    EXPECT_LT (y[3], 5.0);
    EXPECT_TRUE (smoothSeries (nullptr, 0, 1.0).empty());
}

TEST (VibratoTools, PolynomialFitsLinesAndParabolas)
{
    std::vector<double> line (20), parabola (20);
    for (int i = 0; i < 20; ++i)
    {
        line[(size_t) i] = 60.0 + 0.05 * i;
        parabola[(size_t) i] = 58.0 + 0.3 * i - 0.02 * i * i;
    }
    const auto fitLine = fitPolynomial (line.data(), 20, 1);
    const auto fitParabola = fitPolynomial (parabola.data(), 20, 2);
    for (size_t i = 0; i < 20; ++i)
    {
        EXPECT_NEAR (fitLine[i], line[i], 1e-6);
        EXPECT_NEAR (fitParabola[i], parabola[i], 1e-6);
    }
    // One value cannot determine a line, yet the fit must still return that value.
    const double one = 64.5;
    EXPECT_NEAR (fitPolynomial (&one, 1, 1)[0], 64.5, 1e-6);

    // A line through a symmetric bump is its mean.
    const std::vector<double> bump { 0, 1, 0 };
    for (const double v : fitPolynomial (bump.data(), 3, 1))
        EXPECT_NEAR (v, 1.0 / 3.0, 1e-6);
}

TEST (VibratoTools, SeparationRecoversASteadyToneAndItsVibrato)
{
    for (const double rate : { 6.0, 7.5 })
    {
        SCOPED_TRACE (rate);
        std::vector<double> x (300), sine (300);
        for (int i = 0; i < 300; ++i)
        {
            sine[(size_t) i] = 0.5 * std::sin (kTwoPi * rate * 0.01 * i);
            x[(size_t) i] = 62.0 + sine[(size_t) i];
        }
        std::vector<double> vibrato;
        const auto centre = separateVibrato (x.data(), 300, &vibrato);
        ASSERT_EQ (centre.size(), 300u);
        ASSERT_EQ (vibrato.size(), 300u);
        // The outer 60 values are left out because smoothing near the ends relies on repeated
        // values, not real neighbours.
        for (size_t i = 60; i < 240; ++i)
        {
            EXPECT_NEAR (vibrato[i], sine[i], 1e-4) << i;
            EXPECT_NEAR (centre[i], 62.0, 1e-4) << i;
        }
    }

    // Short spans: a copy under 3 values, a straight line under 15, never vibrato.
    const std::vector<double> two { 60.0, 61.0 };
    // Starts with the wrong size and content, to show that the output vector is replaced even when
    // there is no vibrato to report.
    std::vector<double> vibrato { 9.0 };
    EXPECT_EQ (separateVibrato (two.data(), 2, &vibrato), two);
    EXPECT_EQ (vibrato, (std::vector<double> { 0.0, 0.0 }));
    // 14 is the longest length that still gets the straight line. The alternating 0.3 then appears
    // in neither output, so centre plus vibrato does not add up to the input here.
    std::vector<double> wobble (14);
    for (int i = 0; i < 14; ++i)
        wobble[(size_t) i] = 60.0 + 0.1 * i + (i % 2 == 0 ? 0.3 : -0.3);
    const auto centre = separateVibrato (wobble.data(), 14, &vibrato);
    const auto line = fitPolynomial (wobble.data(), 14, 1);
    for (size_t i = 0; i < 14; ++i)
    {
        EXPECT_NEAR (centre[i], line[i], 1e-12);
        EXPECT_EQ (vibrato[i], 0.0);
    }
}

TEST (VibratoTools, DetrendedPitchCoversTheSpanAndSkipsShortRuns)
{
    auto pitch = vibratoFrames (200, 60.0, 5.5, 50.0);
    std::fill (pitch.begin() + 100, pitch.begin() + 110, 0.0); // unvoiced
    std::fill (pitch.begin() + 124, pitch.begin() + 130, 0.0); // leaves a 14-frame run at 110 ... 123

    const auto d = detrendedPitch (pitch, 0.5, 1.6);
    ASSERT_EQ (d.size(), 110u); // frames 50 ... 159
    EXPECT_NE (d[20], 0.0);
    // Index k stands for frame 50 + k, so this range is frames 100 ... 129: two unvoiced stretches
    // and the voiced run between them, one frame short of the 15 needed.
    for (size_t k = 50; k < 80; ++k)
        EXPECT_EQ (d[k], 0.0) << k; // unvoiced and the short run
    EXPECT_NE (d[90], 0.0);

    EXPECT_TRUE (detrendedPitch (pitch, 1.0, 1.0).empty());
    EXPECT_TRUE (detrendedPitch (pitch, 3.0, 4.0).empty());
    // A time beyond the 32-bit frame range counts as the smallest frame.
    EXPECT_TRUE (detrendedPitch (pitch, 1.0, 1e300).empty());
    // The start is clipped to frame 0, leaving frames 0 ... 19. Likewise an end at 5 s is clipped
    // to the 200 available frames, leaving 100.
    EXPECT_EQ (detrendedPitch (pitch, -1e300, 0.2).size(), 20u);
    EXPECT_EQ (detrendedPitch (pitch, 1.0, 5.0).size(), 100u);
}

TEST (VibratoTools, VibratoMeasureOfRegularAndOfSlowWobbles)
{
    struct Case
    {
        double rate, cents, seconds, wantedRate, wantedDepth, depthTolerance;
    };
    // Depth is counted to one side of the centre, not peak to peak. A rate of 0 means that no
    // vibrato was recognised, though the depth is still measured.
    const Case cases[] = {
        { 5.5, 50.0, 1.0, 5.5, 50.0, 3.0 },
        { 6.5, 30.0, 1.5, 6.5, 30.0, 2.0 },
        { 2.0, 50.0, 1.0, 0.0, 23.0, 3.0 },  // the slow line follows most of it
        { 12.0, 50.0, 1.0, 0.0, 50.0, 3.0 }, // too fast to be a vibrato
    };
    for (const auto& c : cases)
    {
        // Rounding keeps the frame count right should the division fall just below a whole number.
        const auto pitch = vibratoFrames ((int) std::lround (c.seconds / 0.01), 60.0, c.rate, c.cents);
        const auto [rate, depth] = vibratoOf (pitch, 0.0, c.seconds);
        if (c.wantedRate > 0.0)
            EXPECT_NEAR (rate, c.wantedRate, 0.25) << c.rate;
        else
            EXPECT_EQ (rate, 0.0) << c.rate;
        EXPECT_NEAR (depth, c.wantedDepth, c.depthTolerance) << c.rate;
    }

    const auto pitch = vibratoFrames (100, 60.0, 5.5, 50.0);
    // A span of 29 frames is too short to measure, a reversed one is empty, and an unvoiced one
    // has no pitch; each gives zero for both values.
    EXPECT_EQ (vibratoOf (pitch, 0.0, 0.29), (std::pair { 0.0, 0.0 }));
    EXPECT_EQ (vibratoOf (pitch, 0.5, 0.4), (std::pair { 0.0, 0.0 }));
    EXPECT_EQ (vibratoOf (std::vector<double> (100, 0.0), 0.0, 1.0), (std::pair { 0.0, 0.0 }));
}
