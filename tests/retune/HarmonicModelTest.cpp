#include "retune/HarmonicModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace voice::retune;

namespace
{
constexpr double pi = std::numbers::pi;

/** One steady frame of a harmonic tone and every series a frame job reads.
    The phase tracks are 0 at the centre sample, so a planned phase is the
    phase of the source harmonic it was taken from. */
struct SteadyFrame
{
    double rate = 48000.0, f0 = 200.0;
    std::vector<double> amplitude { 0.5, 0.3, 0.2, 0.12, 0.08, 0.05 };
    std::vector<double> phase { 0.1, 0.7, -1.3, 2.0, -0.4, 1.1 }; // per harmonic, at the centre
    std::vector<double> x, sourcePhase, targetPhase, triangle, ratio, bandLimit, refinedPitch, gainDb;
    std::vector<uint8_t> runMask, gainFlag;
    std::vector<FrameSlot> slots;
    int64_t centre = 0, hop = 0;
    size_t frame = 10;

    explicit SteadyFrame (double pitchRatio = 1.0)
    {
        const size_t frames = 21, count = static_cast<size_t> (0.21 * rate);
        centre = std::llround (double (frame) * 0.01 * rate);
        hop = static_cast<int64_t> (0.01 * rate);
        for (size_t j = 0; j < count; ++j)
        {
            const double psi = 2.0 * pi * f0 * double (static_cast<int64_t> (j) - centre) / rate;
            double value = 0.0;
            for (size_t k = 0; k < amplitude.size(); ++k)
                value += amplitude[k] * std::cos (double (k + 1) * psi + phase[k]);
            x.push_back (value);
            sourcePhase.push_back (psi);
            targetPhase.push_back (psi * pitchRatio);
        }
        for (int64_t k = 0; k <= 2 * hop; ++k)
            triangle.push_back (1.0 - std::abs (double (k) / double (hop) - 1.0));
        ratio.assign (frames, pitchRatio);
        bandLimit.assign (frames, 11000.0);
        refinedPitch.assign (frames, f0);
        gainDb.assign (frames, 0.0);
        runMask.assign (frames, 1);
        gainFlag.assign (frames, 0);
        slots.resize (frames);
    }

    HarmonicFrameJob job()
    {
        HarmonicFrameJob j;
        j.runMask = runMask.data();
        j.sampleRate = rate;
        j.refinedPitch = refinedPitch.data();
        j.sampleCount = static_cast<int64_t> (x.size());
        j.bandLimit = bandLimit.data();
        j.sourcePhase = sourcePhase.data();
        j.samples = x.data();
        j.hop = hop;
        j.triangle = triangle.data();
        j.ratio = ratio.data();
        j.targetPhase = targetPhase.data();
        j.slots = slots.data();
        j.gainDb = gainDb.data();
        j.gainFlag = gainFlag.data();
        return j;
    }
};

double wrapped (double angle) { return std::remainder (angle, 2.0 * pi); }
} // namespace

TEST (HarmonicModel, AWeightingMatchesTheStandard)
{
    EXPECT_NEAR (aWeighting (1000.0), 1.00003, 2e-5);
    EXPECT_NEAR (aWeighting (100.0), 0.012176, 2e-6);
    EXPECT_NEAR (aWeighting (4000.0), 1.2484, 2e-4);
}

TEST (HarmonicModel, CholeskySolvesAndRefusesWhatIsNotPositiveDefinite)
{
    double a[] = { 4, 2, 0, 2, 5, 1, 0, 1, 3 };
    double b[] = { 2 * 4 + 1 * 2, 2 * 2 + 1 * 5 - 1, 1 - 3.0 }; // x = (2, 1, -1)
    ASSERT_TRUE (solveCholesky (a, b, 3));
    EXPECT_NEAR (b[0], 2.0, 1e-8);
    EXPECT_NEAR (b[1], 1.0, 1e-8);
    EXPECT_NEAR (b[2], -1.0, 1e-8);

    double indefinite[] = { 1, 2, 2, 1 };
    double rhs[] = { 1, 1 };
    EXPECT_FALSE (solveCholesky (indefinite, rhs, 2));
}

TEST (HarmonicModel, FitRecoversTheHarmonicsOfATone)
{
    const int count = 1201;
    std::vector<double> x (count), phi (count), w (count);
    for (size_t i = 0; i < x.size(); ++i)
    {
        phi[i] = 2.0 * pi * 150.0 * (double (i) - 600.0) / 48000.0;
        x[i] = 0.7 * std::cos (phi[i]) - 0.2 * std::sin (phi[i]) + 0.3 * std::sin (3.0 * phi[i]);
        const double hann = 0.5 - 0.5 * std::cos (2.0 * pi * double (i) / (count - 1));
        w[i] = hann * hann;
    }
    std::vector<double> c;
    double score = 0.0;
    ASSERT_TRUE (fitHarmonics (x.data(), phi.data(), w.data(), count, 4, c, &score));
    const double expected[] = { 0.7, 0, 0, 0, -0.2, 0, 0.3, 0 }; // a(1..4), b(1..4)
    for (size_t k = 0; k < 8; ++k)
        EXPECT_NEAR (c[k], expected[k], 1e-6) << k;

    double energy = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
        energy += w[i] * x[i] * x[i];
    EXPECT_NEAR (score, energy, 1e-6 * energy); // a perfect fit explains everything

    x[300] = std::nan (""); // a damaged sample fails the fit rather than poisoning it
    EXPECT_FALSE (fitHarmonics (x.data(), phi.data(), w.data(), count, 4, c, &score));
    EXPECT_EQ (c, std::vector<double> (8, 0.0));
}

TEST (HarmonicModel, AWindowOfLessThanAPeriodIsStillFittedByTheFactorisation)
{
    // Over a third of a period the harmonics are far from orthogonal: the
    // normal matrix is not diagonally dominant, and the fit goes through
    // the Cholesky factorisation; a tone of those harmonics comes back.
    const int count = 107;
    std::vector<double> x (count), phi (count), w (count, 1.0);
    for (size_t i = 0; i < x.size(); ++i)
    {
        phi[i] = 2.0 * pi * 150.0 * (double (i) - 53.0) / 48000.0;
        x[i] = 0.5 * std::cos (phi[i]) + 0.25 * std::sin (2.0 * phi[i]);
    }
    std::vector<double> c;
    double score = 0.0;
    ASSERT_TRUE (fitHarmonics (x.data(), phi.data(), w.data(), count, 2, c, &score));
    const double expected[] = { 0.5, 0, 0, 0.25 }; // a(1), a(2), b(1), b(2)
    for (size_t k = 0; k < 4; ++k)
        EXPECT_NEAR (c[k], expected[k], 1e-4) << k;
}

TEST (HarmonicModel, SmoothEnvelopeFollowsALineAndFallsAboveTheLastPoint)
{
    const std::vector<double> xs { 200, 400, 600, 800, 1000 }, ys { -1.0, -1.2, -1.4, -1.6, -1.8 };
    EXPECT_DOUBLE_EQ (smoothEnvelopeAt (500.0, {}, {}, 80.0), 0.0);
    EXPECT_NEAR (smoothEnvelopeAt (500.0, xs, ys, 80.0), -1.3, 1e-9);
    EXPECT_NEAR (smoothEnvelopeAt (2000.0, xs, ys, 80.0), -1.8 - 1.3815510558067718, 1e-9); // one octave above
    // A narrow band sees no point: linear interpolation.
    EXPECT_NEAR (smoothEnvelopeAt (300.0, xs, ys, 10.0), -1.1, 1e-9);
}

TEST (HarmonicModel, RatioOneReproducesTheSourceHarmonics)
{
    SteadyFrame steady;
    planHarmonicFrame (steady.job(), steady.frame);
    const auto& slot = steady.slots[steady.frame];
    ASSERT_EQ (slot.produced, 1);
    const auto& frame = slot.frame;
    EXPECT_EQ (frame.centre, steady.centre);
    EXPECT_EQ (frame.first, steady.centre - steady.hop);
    EXPECT_EQ (frame.end, steady.centre + steady.hop + 1);
    ASSERT_GE (frame.harmonics.size(), steady.amplitude.size());
    for (size_t k = 0; k < steady.amplitude.size(); ++k)
    {
        EXPECT_EQ (frame.harmonics[k], int (k + 1));
        EXPECT_NEAR (frame.amplitudes[k], steady.amplitude[k], 1e-6) << k;
        EXPECT_NEAR (wrapped (frame.phases[k] - steady.phase[k]), 0.0, 1e-6) << k;
    }
    ASSERT_EQ (steady.gainFlag[steady.frame], 1);
    EXPECT_NEAR (steady.gainDb[steady.frame], 0.0, 1e-6);

    // The grain is the tone under the triangle.
    for (int64_t m = frame.first; m < frame.end; m += 37)
        EXPECT_NEAR (slot.grain[size_t (m - frame.first)], steady.triangle[size_t (m - steady.centre + steady.hop)] * steady.x[size_t (m)], 1e-6);
}

TEST (HarmonicModel, OutputHarmonicsTakeTheNearestSourceHarmonicHalvesToEven)
{
    // Ratio 1.5: output 1 takes source 2 (rint 1.5), 2 takes 3, 3 (4.5)
    // takes 4, 4 takes 6. With the centre phases 0 a planned phase is its
    // source harmonic's phase.
    SteadyFrame steady (1.5);
    planHarmonicFrame (steady.job(), steady.frame);
    const auto& frame = steady.slots[steady.frame].frame;
    ASSERT_GE (frame.harmonics.size(), 4u);
    const int source[] = { 2, 3, 4, 6 };
    for (size_t h = 0; h < 4; ++h)
    {
        EXPECT_EQ (frame.harmonics[h], int (h + 1));
        EXPECT_NEAR (wrapped (frame.phases[h] - steady.phase[size_t (source[h] - 1)]), 0.0, 1e-6) << h;
    }
}

TEST (HarmonicModel, FramesWithoutRoomOrHarmonicsAreSkipped)
{
    SteadyFrame steady;
    steady.frame = 0; // the window would start before the span
    planHarmonicFrame (steady.job(), 0);
    EXPECT_EQ (steady.slots[0].produced, 0);
    EXPECT_EQ (steady.gainFlag[0], 0);

    SteadyFrame narrow;
    narrow.bandLimit.assign (narrow.bandLimit.size(), 50.0); // no harmonic below the limit
    planHarmonicFrame (narrow.job(), narrow.frame);
    EXPECT_EQ (narrow.slots[narrow.frame].produced, 0);

    SteadyFrame masked;
    masked.runMask.assign (masked.runMask.size(), 0);
    planHarmonicFrame (masked.job(), masked.frame);
    EXPECT_EQ (masked.slots[masked.frame].produced, 0);
}

TEST (HarmonicModel, ScoreFindsThePitchWithinTwoCents)
{
    // The tone is sung 10 cents above the pitch the frame was given.
    SteadyFrame steady;
    const double sung = std::pow (2.0, 10.0 / 1200.0);
    std::vector<double> x, phase;
    for (size_t j = 0; j < steady.x.size(); ++j)
    {
        const double psi = steady.sourcePhase[j];
        x.push_back (0.5 * std::cos (sung * psi) + 0.3 * std::cos (2.0 * sung * psi + 0.4));
        phase.push_back (psi + 2.0 * pi * steady.f0 * double (steady.centre) / steady.rate); // running, not centred
    }
    std::vector<double> scales (steady.runMask.size(), 1.0);
    F0ScaleJob job { steady.runMask.data(), steady.rate, steady.refinedPitch.data(), int64_t (x.size()),
                     x.data(), phase.data(), scales.data() };
    scoreF0Scale (job, steady.frame);
    EXPECT_NEAR (1200.0 * std::log2 (scales[steady.frame]), 10.0, 1.01);
    scoreF0Scale (job, 0); // no room: stays 1
    EXPECT_DOUBLE_EQ (scales[0], 1.0);
}
