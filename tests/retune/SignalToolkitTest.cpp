/*
 * Checks the signal helpers against something simpler that gives the same answer: a direct sum, a
 * closed formula, the standard library or a plain run of the same filter. Inputs are either small
 * enough to work out by hand or drawn from generators with fixed seeds, so a failure repeats on
 * the next run. Tolerances follow the expected rounding error, and exact equality is asked only
 * where both sides should do the same arithmetic.
 */
#include "retune/SignalToolkit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>

using namespace voice::retune;

namespace
{
// Both parts lie in [-1, 1). The braces fix the order of the draws, real before imaginary, so one
// seed gives one series.
std::vector<std::complex<double>> randomComplex (size_t n, uint32_t seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> value (-1.0, 1.0);
    std::vector<std::complex<double>> data (n);
    for (auto& z : data)
        z = { value (random), value (random) };
    return data;
}
} // namespace

TEST (SignalToolkit, FftForwardThenInverseGivesNTimesTheInput)
{
    for (const size_t n : { 1u, 2u, 8u, 1024u, 16384u })
    {
        const auto input = randomComplex (n, static_cast<uint32_t> (n));
        auto data = input;
        fftInPlace (data, false);
        fftInPlace (data, true);
        for (size_t i = 0; i < n; ++i)
        {
            // Neither direction divides by n, so the round trip scales by n: at n = 1024 an input
            // of 0.5 comes back as 512. The tolerance grows with n to stay relative to the input.
            EXPECT_NEAR (data[i].real(), static_cast<double> (n) * input[i].real(), 1e-9 * static_cast<double> (n));
            EXPECT_NEAR (data[i].imag(), static_cast<double> (n) * input[i].imag(), 1e-9 * static_cast<double> (n));
        }
    }
}

TEST (SignalToolkit, FftMatchesTheDirectTransformWithItsSigns)
{
    const size_t n = 32;
    const auto input = randomComplex (n, 5);
    for (const bool inverse : { false, true })
    {
        auto data = input;
        fftInPlace (data, inverse);
        for (size_t k = 0; k < n; ++k)
        {
            // The reference is the plain O(n²) sum: a negative exponent forwards, a positive one
            // for the inverse, and no 1/n in either.
            std::complex<double> sum;
            for (size_t j = 0; j < n; ++j)
                sum += input[j] * std::polar (1.0, (inverse ? 2.0 : -2.0) * std::numbers::pi * double (j * k) / double (n));
            EXPECT_NEAR (std::abs (data[k] - sum), 0.0, 1e-12) << "bin " << k << (inverse ? " inverse" : " forward");
        }
    }
}

TEST (SignalToolkit, FftRefusesLengthsThatAreNoPowerOfTwo)
{
    // 12 is even but 4 * 3, so a check for even lengths alone would let it through.
    std::vector<std::complex<double>> data (12);
    EXPECT_THROW (fftInPlace (data, false), std::invalid_argument);
}

TEST (SignalToolkit, ButterworthSectionsFollowTheirFormulas)
{
    const double sr = 48000.0, fc = 2500.0;
    const double omega = 2.0 * std::numbers::pi * fc / sr;
    // The quality factors of the two second-order sections of a fourth-order Butterworth filter,
    // in the order the sections must come. At the cut-off a section's gain equals its factor, and
    // 0.5411961 * 1.306563 is about 0.7071.
    const double qs[] = { 0.5411961, 1.306563 };
    const auto high = butterworthHighPass (fc, sr);
    const auto low = butterworthLowPass (fc, sr);
    ASSERT_EQ (high.size(), 2u);
    ASSERT_EQ (low.size(), 2u);
    for (size_t s = 0; s < 2; ++s)
    {
        const double alpha = std::sin (omega) / (2.0 * qs[s]);
        const double a0 = 1.0 + alpha;
        // The coefficients are stored already divided by a0, so a section needs no a0 of its own.
        EXPECT_DOUBLE_EQ (high[s].b0, (1.0 + std::cos (omega)) / 2.0 / a0);
        EXPECT_DOUBLE_EQ (high[s].b1, -(1.0 + std::cos (omega)) / a0);
        EXPECT_DOUBLE_EQ (high[s].b2, high[s].b0);
        EXPECT_DOUBLE_EQ (low[s].b0, (1.0 - std::cos (omega)) / 2.0 / a0);
        EXPECT_DOUBLE_EQ (low[s].b1, (1.0 - std::cos (omega)) / a0);
        EXPECT_DOUBLE_EQ (low[s].b2, low[s].b0);
        for (const auto* f : { &high[s], &low[s] })
        {
            // High-pass and low-pass share their poles; only the b coefficients tell them apart.
            EXPECT_DOUBLE_EQ (f->a1, -2.0 * std::cos (omega) / a0);
            EXPECT_DOUBLE_EQ (f->a2, (1.0 - alpha) / a0);
        }
    }
}

TEST (SignalToolkit, ZeroPhaseFilterHalvesAToneAtTheCutoffWithoutMovingIt)
{
    // Butterworth magnitude at the cut-off is 1/sqrt 2; forwards and
    // backwards make it 1/2, and the zero phase keeps the peaks in place.
    const double sr = 48000.0;
    std::vector<double> tone (48000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::cos (2.0 * std::numbers::pi * 2500.0 * double (i) / sr);
    for (const auto& filter : { butterworthHighPass (2500.0, sr), butterworthLowPass (2500.0, sr) })
    {
        const auto out = zeroPhaseFilter (tone, filter);
        // Only the middle is compared, far from the ends where the filter settles. The tone's
        // period is 19.2 samples, so a step of 97 moves one sample further through the cycle each
        // time and visits peaks and slopes alike.
        for (size_t i = 20000; i < 28000; i += 97)
            EXPECT_NEAR (out[i], 0.5 * tone[i], 2e-3) << i;
    }

    // The tone lies two octaves below this cut-off, so almost nothing may pass. Sample 24000 ends
    // 1250 whole cycles and is a peak of the input, so a small value there means a small gain and
    // not a zero crossing.
    const auto low = zeroPhaseFilter (tone, butterworthHighPass (10000.0, sr));
    EXPECT_LT (std::abs (low[24000]), 1e-3);
}

TEST (SignalToolkit, ZeroPhaseFilterPairEqualsTwoSingleRuns)
{
    std::mt19937 random (9);
    std::normal_distribution<double> value;
    std::vector<double> a (5000), b (5000);
    for (size_t i = 0; i < a.size(); ++i)
    {
        a[i] = value (random);
        b[i] = value (random);
    }
    const auto filter = chained (butterworthHighPass (1500.0, 44100.0), butterworthLowPass (8000.0, 44100.0));
    // The single runs must come first, because the pair call overwrites a and b with its results.
    const auto expectA = zeroPhaseFilter (a, filter);
    const auto expectB = zeroPhaseFilter (b, filter);
    zeroPhaseFilterPair (a, b, filter);
    EXPECT_EQ (a, expectA);
    EXPECT_EQ (b, expectB);
}

TEST (SignalToolkit, MovingMeanSquareCutsItsWindowAtTheEnds)
{
    // 0.001 s at 4000 Hz: half = 2, windows of up to five samples.
    const std::vector<double> series { 1, 2, 3, 4, 5, 6 };
    const auto out = movingMeanSquare (series, 0.001, 4000.0);
    // Each sum is divided by the samples really inside the window: the first output sees 1, 2 and
    // 3 and gives 14 / 3, not 14 / 5.
    const double expected[] = { (1 + 4 + 9) / 3.0, (1 + 4 + 9 + 16) / 4.0, (1 + 4 + 9 + 16 + 25) / 5.0,
                                (4 + 9 + 16 + 25 + 36) / 5.0, (9 + 16 + 25 + 36) / 4.0, (16 + 25 + 36) / 3.0 };
    for (size_t i = 0; i < series.size(); ++i)
        EXPECT_NEAR (out[i], expected[i] + 1e-12, 1e-12);

    const auto silent = movingMeanSquare (std::vector<double> (10, 0.0), 0.0, 48000.0); // half at least 1
    // Silence has mean square 0, so what remains is the floor of 1e-12 added to every output.
    for (const double v : silent)
        EXPECT_DOUBLE_EQ (v, 1e-12);
}

TEST (SignalToolkit, InterpolateLinearHoldsTheEnds)
{
    const std::vector<double> xs { 1, 2, 4 }, ys { 10, 20, 0 };
    // The knots are unevenly spaced: x = 3 is halfway from 2 to 4 and gives 10, and x beyond
    // either end takes the nearest y.
    const struct { double x, y; } cases[] = { { 0, 10 }, { 1, 10 }, { 1.5, 15 }, { 2, 20 }, { 3, 10 }, { 4, 0 }, { 9, 0 } };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (interpolateLinear (c.x, xs, ys), c.y) << c.x;
    EXPECT_DOUBLE_EQ (interpolateLinear (3.0, {}, {}), 0.0);
    EXPECT_DOUBLE_EQ (hzToMidi (440.0), 69.0);
    EXPECT_NEAR (hzToMidi (261.6255653), 60.0, 1e-7);
}

TEST (SignalToolkit, SinCosArrayMatchesTheLibrary)
{
    std::vector<double> angles;
    for (double x = -2000.0; x < 2000.0; x += 0.0137)
        angles.push_back (x);
    // Signed zero, the points where octants and quadrants meet, and one angle far outside the
    // sweep.
    for (const double x : { 0.0, -0.0, std::numbers::pi / 4, std::numbers::pi / 2, std::numbers::pi, 1e5 + 0.3 })
        angles.push_back (x);
    std::vector<double> c (angles.size()), s (angles.size());
    sinCosArray (angles.data(), c.data(), s.data(), angles.size());
    for (size_t i = 0; i < angles.size(); ++i)
    {
        // The allowed error grows with the angle, as reducing a large angle loses absolute
        // precision: about 8e-13 at 2000.
        ASSERT_NEAR (c[i], std::cos (angles[i]), 4e-16 * (1.0 + std::abs (angles[i]))) << angles[i];
        ASSERT_NEAR (s[i], std::sin (angles[i]), 4e-16 * (1.0 + std::abs (angles[i]))) << angles[i];
    }
}

TEST (SignalToolkit, HarmonicSumIsTheSumOfItsCosines)
{
    const std::vector<double> amplitude { 1.0, 0.5, 0.0, 0.25 }, phase { 0.3, -1.2, 0.0, 2.5 };
    std::vector<double> re, im;
    for (size_t k = 0; k < amplitude.size(); ++k)
    {
        // A partial is passed as amplitude times cosine and sine of its phase, since a cos(kx + p)
        // = re cos(kx) - im sin(kx).
        re.push_back (amplitude[k] * std::cos (phase[k]));
        im.push_back (amplitude[k] * std::sin (phase[k]));
    }
    std::vector<double> angles, c, s;
    for (int i = 0; i < 101; ++i)
        angles.push_back (0.071 * i - 3.0);
    c.resize (angles.size());
    s.resize (angles.size());
    sinCosArray (angles.data(), c.data(), s.data(), angles.size());
    std::vector<double> out (angles.size()), scratch (angles.size());
    // Only the cosine and sine of the base angle go in. Entry 0 is the first harmonic, hence k + 1
    // in the reference, and the zero third amplitude must leave the fourth in its place.
    harmonicSum (re.data(), im.data(), 4, c.data(), s.data(), out.data(), scratch.data(), angles.size());
    for (size_t i = 0; i < angles.size(); ++i)
    {
        double expected = 0.0;
        for (size_t k = 0; k < amplitude.size(); ++k)
            expected += amplitude[k] * std::cos (double (k + 1) * angles[i] + phase[k]);
        EXPECT_NEAR (out[i], expected, 1e-13);
    }
}
