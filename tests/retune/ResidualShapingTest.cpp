#include "retune/BandRestoration.h"
#include "retune/ResidualShaping.h"
#include "retune/SignalToolkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>

using namespace voice::retune;

namespace
{
constexpr double pi = std::numbers::pi;

std::vector<double> noise (size_t count, uint32_t seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<double> value (0.0, 0.1);
    std::vector<double> out (count);
    for (auto& v : out)
        v = value (random);
    return out;
}

/** Spectral centroid of a series (one big FFT), Hz. */
double centroidHz (const std::vector<double>& x, double rate)
{
    const size_t n = 1 << 15;
    std::vector<std::complex<double>> data (n);
    for (size_t i = 0; i < std::min (n, x.size()); ++i)
        data[i] = x[i];
    fftInPlace (data, false);
    double weighted = 0.0, total = 0.0;
    for (size_t k = 1; k < n / 2; ++k)
    {
        const double power = std::norm (data[k]);
        weighted += power * double (k) * rate / double (n);
        total += power;
    }
    return weighted / total;
}

/** A fixture of one span: n frames at rate, every frame voiced or not and
    flagged, the same pitch shift everywhere. */
struct Span
{
    double rate = 16000.0;
    size_t frames = 40;
    std::vector<double> harmonics, semitones;
    std::vector<uint8_t> voiced, flags;
    std::vector<double> shift;

    Span (size_t samples, double semitoneShift, bool voicedFrames)
        : harmonics (samples, 0.0), semitones (samples, semitoneShift), voiced (frames, voicedFrames ? 1 : 0),
          flags (frames, 1), shift (frames, 0.0)
    {
    }

    ResidualInputs inputs (bool withShift) const
    {
        return { harmonics, semitones, voiced, flags, withShift ? &shift : nullptr, frames, rate };
    }
};
} // namespace

TEST (ResidualShaping, UpwardShiftsLoseThreeTenthsOfADecibelPerSemitone)
{
    // The harmonics follow the residual's own pattern, so envelope following
    // has nothing to change and only the attenuation shows.
    const auto residual = noise (6400, 1);
    const struct { double semitones, db; } cases[] = { { -5.0, 0.0 }, { 0.0, 0.0 }, { 3.0, -0.9 }, { 10.0, -3.0 } };
    for (const auto& c : cases)
    {
        Span span (residual.size(), c.semitones, true);
        for (size_t j = 0; j < residual.size(); ++j)
            span.harmonics[j] = 2.0 * residual[j];
        auto r = residual;
        shapeResidual (r, span.inputs (false));
        for (size_t j = 0; j < r.size(); j += 53)
            EXPECT_NEAR (r[j], residual[j] * std::pow (10.0, c.db / 20.0), 1e-6 * std::abs (residual[j]) + 1e-12)
                << c.semitones;
    }
}

TEST (ResidualShaping, EnvelopeFollowingStartsBeyondThreeSemitones)
{
    // Harmonics pulsing at 50 Hz, a steady residual: from 3 semitones the
    // residual takes on the pulses, more at 5 than at 4.
    const auto residual = noise (6400, 2);
    double previousSpread = 0.0;
    for (const double semitones : { 3.0, 4.0, 5.0 })
    {
        Span span (residual.size(), semitones, true);
        for (size_t j = 0; j < residual.size(); ++j)
            span.harmonics[j] = (1.0 + 0.9 * std::sin (2.0 * pi * 50.0 * double (j) / span.rate))
                                * std::sin (2.0 * pi * 300.0 * double (j) / span.rate);
        auto r = residual;
        shapeResidual (r, span.inputs (false));
        const double attenuation = std::pow (10.0, -0.3 * semitones / 20.0);
        double spread = 0.0;
        for (size_t j = 0; j < r.size(); ++j)
            spread = std::max (spread, std::abs (r[j] / (residual[j] * attenuation) - 1.0));
        if (semitones <= 3.0)
            EXPECT_LT (spread, 1e-9);
        else
            EXPECT_GT (spread, previousSpread + 0.1) << semitones;
        previousSpread = spread;
    }
}

TEST (ResidualShaping, FormantShiftMovesTheSpectrumOfFlaggedFrames)
{
    // Noise through a resonance near 1 kHz, four semitones up: the unvoiced
    // path moves the envelope; the voiced path warps the magnitudes.
    const double rate = 16000.0;
    auto residual = noise (16000, 3);
    double z1 = 0.0, z2 = 0.0;
    const double r = 0.97, theta = 2.0 * pi * 1000.0 / rate;
    for (auto& v : residual)
    {
        const double y = v + 2.0 * r * std::cos (theta) * z1 - r * r * z2;
        z2 = z1;
        z1 = y;
        v = y;
    }
    const double before = centroidHz (residual, rate);
    for (const bool voicedFrames : { false, true })
    {
        Span span (residual.size(), 0.0, voicedFrames);
        span.frames = 100;
        span.voiced.assign (100, voicedFrames ? 1 : 0);
        span.flags.assign (100, 1);
        span.shift.assign (100, 4.0);
        auto shaped = residual;
        shapeResidual (shaped, span.inputs (true));
        EXPECT_NEAR (centroidHz (shaped, rate) / before, std::pow (2.0, 4.0 / 12.0), 0.12) << voicedFrames;

        span.flags.assign (100, 0); // shifts of unflagged frames do nothing
        auto unflagged = residual;
        shapeResidual (unflagged, span.inputs (true));
        EXPECT_EQ (unflagged, residual);
    }
}

TEST (BandRestoration, FiltersAndTheRateBelowWhichNothingHappens)
{
    const auto wide = bandFilters (48000.0);
    EXPECT_EQ (wide.transient.size(), 4u);
    EXPECT_EQ (wide.presence.size(), 4u);
    EXPECT_EQ (wide.air.size(), 2u);
    const auto narrow = bandFilters (16000.0); // 7.2 kHz: no low-pass sections
    EXPECT_EQ (narrow.transient.size(), 2u);
    EXPECT_EQ (narrow.presence.size(), 2u);
    EXPECT_EQ (narrow.air.size(), 2u);

    for (const double rate : { 15000.0, 16000.0 })
    {
        const auto x = noise (4000, 4);
        std::vector<float> y;
        for (const double v : x)
            y.push_back (static_cast<float> (0.5 * v));
        const auto before = y;
        const std::vector<double> fade (x.size(), 1.0), semitones (x.size(), 0.0);
        restoreBands (y, { x, fade, semitones, nullptr, 25, rate });
        EXPECT_EQ (y == before, rate < 15556.0) << rate; // 0.45 sr <= 7 kHz skips
    }
}

TEST (BandRestoration, PresenceIsLimitedAndOnlyFadedSamplesChange)
{
    // Output 6 dB too quiet at 3 kHz: the presence stage may raise it by
    // 1.5 dB only; samples without fade keep their values.
    const double rate = 48000.0;
    const size_t count = 24000;
    std::vector<double> x (count), fade (count, 1.0), semitones (count, 0.0);
    std::vector<float> y (count);
    for (size_t j = 0; j < count; ++j)
    {
        x[j] = 0.3 * std::sin (2.0 * pi * 3000.0 * double (j) / rate);
        y[j] = static_cast<float> (0.5 * x[j]);
        if (j < 4000)
            fade[j] = 0.0;
    }
    const auto before = y;
    restoreBands (y, { x, fade, semitones, nullptr, 50, rate });
    for (size_t j = 0; j < 4000; ++j)
        ASSERT_EQ (y[j], before[j]) << j;
    double peak = 0.0;
    for (size_t j = 12000; j < 13000; ++j)
        peak = std::max (peak, std::abs (double (y[j])));
    EXPECT_NEAR (peak / 0.3, 0.5 * std::pow (10.0, 0.075), 0.01);

    // Two semitones away nothing is restored.
    std::vector<float> far (before);
    const std::vector<double> moved (count, 2.0);
    restoreBands (far, { x, fade, moved, nullptr, 50, rate });
    EXPECT_EQ (far, before);
}
