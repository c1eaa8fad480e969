#include "retune/SignalToolkit.h"

#include "retune/QuadVector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace voice::retune
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
} // namespace

std::vector<double> movingMeanSquare (const std::vector<double>& series, double seconds, double sampleRate)
{
    const auto length = static_cast<int64_t> (series.size());
    const int64_t half = std::max<int64_t> (1, static_cast<int64_t> (std::floor (seconds * sampleRate * 0.5)));

    std::vector<double> prefix (series.size() + 1, 0.0);
    for (size_t k = 0; k < series.size(); ++k)
        prefix[k + 1] = prefix[k] + series[k] * series[k];

    std::vector<double> out (series.size());
    for (int64_t j = 0; j < length; ++j)
    {
        const int64_t b = std::max<int64_t> (0, j - half);
        const int64_t e = std::min (j + half + 1, length);
        out[static_cast<size_t> (j)] = (prefix[static_cast<size_t> (e)] - prefix[static_cast<size_t> (b)])
                                           / static_cast<double> (e - b)
                                       + 1e-12;
    }
    return out;
}

namespace
{
constexpr double butterworthQ[2] = { 0.5411961, 1.306563 };

BiquadChain butterworth (double cutoffHz, double sampleRate, bool highPass)
{
    BiquadChain chain;
    const double omega = twoPi * cutoffHz / sampleRate;
    const double cosine = std::cos (omega);
    for (const double q : butterworthQ)
    {
        const double alpha = std::sin (omega) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        Biquad section;
        if (highPass)
        {
            section.b0 = section.b2 = (1.0 + cosine) / 2.0 / a0;
            section.b1 = -(1.0 + cosine) / a0;
        }
        else
        {
            section.b0 = section.b2 = (1.0 - cosine) / 2.0 / a0;
            section.b1 = (1.0 - cosine) / a0;
        }
        section.a1 = -2.0 * cosine / a0;
        section.a2 = (1.0 - alpha) / a0;
        chain.push_back (section);
    }
    return chain;
}

/** Runs the chain over the series from zero state, every section on each
    sample before the next sample (the same arithmetic as one whole pass per
    section), forwards or backwards. Two series go through side by side when
    other is given, so their recursions overlap. */
void runChain (double* series, double* other, size_t length, const BiquadChain& chain, bool backwards)
{
    constexpr size_t most = 8;
    for (size_t first = 0; first < chain.size(); first += most)
    {
        const size_t sections = std::min (most, chain.size() - first);
        const Biquad* f = chain.data() + first;
        double z1[most] = {}, z2[most] = {}, w1[most] = {}, w2[most] = {};
        for (size_t step = 0; step < length; ++step)
        {
            const size_t j = backwards ? length - 1 - step : step;
            double a = series[j];
            double b = other != nullptr ? other[j] : 0.0;
            for (size_t k = 0; k < sections; ++k)
            {
                const double ya = f[k].b0 * a + z1[k];
                z1[k] = f[k].b1 * a - f[k].a1 * ya + z2[k];
                z2[k] = f[k].b2 * a - f[k].a2 * ya;
                a = ya;
                const double yb = f[k].b0 * b + w1[k];
                w1[k] = f[k].b1 * b - f[k].a1 * yb + w2[k];
                w2[k] = f[k].b2 * b - f[k].a2 * yb;
                b = yb;
            }
            series[j] = a;
            if (other != nullptr)
                other[j] = b;
        }
    }
}
} // namespace

BiquadChain butterworthHighPass (double cutoffHz, double sampleRate)
{
    return butterworth (cutoffHz, sampleRate, true);
}

BiquadChain butterworthLowPass (double cutoffHz, double sampleRate)
{
    return butterworth (cutoffHz, sampleRate, false);
}

BiquadChain chained (BiquadChain head, const BiquadChain& tail)
{
    head.insert (head.end(), tail.begin(), tail.end());
    return head;
}

std::vector<double> zeroPhaseFilter (std::vector<double> series, const BiquadChain& filter)
{
    runChain (series.data(), nullptr, series.size(), filter, false);
    runChain (series.data(), nullptr, series.size(), filter, true);
    return series;
}

void zeroPhaseFilterPair (std::vector<double>& first, std::vector<double>& second, const BiquadChain& filter)
{
    if (first.size() != second.size())
        throw std::invalid_argument ("zeroPhaseFilterPair: the two series differ in length");
    runChain (first.data(), second.data(), first.size(), filter, false);
    runChain (first.data(), second.data(), first.size(), filter, true);
}

double interpolateLinear (double x, const std::vector<double>& xs, const std::vector<double>& ys)
{
    if (xs.empty())
        return 0.0;
    if (x <= xs.front())
        return ys.front();
    if (x >= xs.back())
        return ys[xs.size() - 1];

    const auto upper = static_cast<size_t> (std::upper_bound (xs.begin(), xs.end(), x) - xs.begin());
    const size_t lower = upper - 1;
    const double span = xs[upper] - xs[lower];
    if (span <= 0.0)
        return ys[lower];
    return ys[lower] + (ys[upper] - ys[lower]) * (x - xs[lower]) / span;
}

double hzToMidi (double hz)
{
    return 12.0 * std::log2 (hz / 440.0) + 69.0;
}

VELMORA_VECTOR_CLONES
void sinCosArray (const double* __restrict angles, double* __restrict cosines, double* __restrict sines, size_t count)
{
    // Rounding by the 1.5 2^52 trick and selects on doubles keep the loop
    // free of calls and integer conversions, so it vectorises. Reduction by
    // pi/2 in three parts (exact products for quotients below 2^20), then
    // the minimax polynomials of sine and cosine on [-pi/4, pi/4].
    constexpr double roundMagic = 6755399441055744.0;
    constexpr double twoOverPi = 0.63661977236758134308;
    constexpr double pio2a = 1.57079632673412561417e+00;
    constexpr double pio2b = 6.07710050630396597660e-11;
    constexpr double pio2c = 2.02226624879595063154e-21;
    constexpr double s1 = -1.66666666666666324348e-01, s2 = 8.33333333332248946124e-03,
                     s3 = -1.98412698298579493134e-04, s4 = 2.75573137070700676789e-06,
                     s5 = -2.50507602534068634195e-08, s6 = 1.58969099521155010221e-10;
    constexpr double c1 = 4.16666666666666019037e-02, c2 = -1.38888888888741095749e-03,
                     c3 = 2.48015872894767294178e-05, c4 = -2.75573143513906633035e-07,
                     c5 = 2.08757232129817482790e-09, c6 = -1.13596475577881948265e-11;

    for (size_t i = 0; i < count; ++i)
    {
        const double x = angles[i];
        const double q = (x * twoOverPi + roundMagic) - roundMagic;
        const double r = ((x - q * pio2a) - q * pio2b) - q * pio2c;
        const double r2 = r * r;
        const double sinR = r + r * r2 * (s1 + r2 * (s2 + r2 * (s3 + r2 * (s4 + r2 * (s5 + r2 * s6)))));
        const double cosR = 1.0 - 0.5 * r2 + r2 * r2 * (c1 + r2 * (c2 + r2 * (c3 + r2 * (c4 + r2 * (c5 + r2 * c6)))));

        // The quadrant m = q mod 4 as 0 .. 3 without branches (floors by
        // rounding shifted values): odd quadrants swap sine and cosine, the
        // sine is negative in 2 and 3, the cosine in 1 and 2. Products by 0
        // and 1 and sign flips are exact.
        const double m = q - 4.0 * ((q * 0.25 - 0.375 + roundMagic) - roundMagic);
        const double upperHalf = (m * 0.5 - 0.25 + roundMagic) - roundMagic;
        const double odd = m - 2.0 * upperHalf;
        const double cosNegative = odd + upperHalf - 2.0 * odd * upperHalf;
        const double sinBase = odd * cosR + (1.0 - odd) * sinR;
        const double cosBase = odd * sinR + (1.0 - odd) * cosR;
        sines[i] = sinBase * (1.0 - 2.0 * upperHalf);
        cosines[i] = cosBase * (1.0 - 2.0 * cosNegative);
    }
}

VELMORA_VECTOR_CLONES
void harmonicSum (const double* re, const double* im, int harmonicCount, const double* cosines, const double* sines,
                  double* out, [[maybe_unused]] double* imagScratch, size_t count)
{
    using quad::Quad;
    if (harmonicCount < 1)
    {
        std::fill (out, out + count, 0.0);
        return;
    }
    const auto top = static_cast<size_t> (harmonicCount - 1);

    // acc <- acc z + P_k for k = K-1 .. 1, then Re (acc z): blocks of
    // sixteen samples go through every harmonic in registers.
    constexpr size_t block = 16;
    const size_t blocked = count / block * block;
    for (size_t i = 0; i < blocked; i += block)
    {
        Quad c[4], s[4], ar[4], ai[4];
#pragma GCC unroll 4
        for (size_t q = 0; q < 4; ++q)
        {
            c[q] = quad::load (cosines + i + 4 * q);
            s[q] = quad::load (sines + i + 4 * q);
            ar[q] = quad::splat (re[top]);
            ai[q] = quad::splat (im[top]);
        }
        for (size_t k = top; k >= 1; --k)
        {
            const Quad pr = quad::splat (re[k - 1]), pi = quad::splat (im[k - 1]);
#pragma GCC unroll 4
            for (size_t q = 0; q < 4; ++q)
            {
                const Quad r = ar[q] * c[q] - ai[q] * s[q] + pr;
                ai[q] = ar[q] * s[q] + ai[q] * c[q] + pi;
                ar[q] = r;
            }
        }
#pragma GCC unroll 4
        for (size_t q = 0; q < 4; ++q)
            quad::store (out + i + 4 * q, ar[q] * c[q] - ai[q] * s[q]);
    }
    for (size_t i = blocked; i < count; ++i)
    {
        double ar = re[top], ai = im[top];
        for (size_t k = top; k >= 1; --k)
        {
            const double r = ar * cosines[i] - ai * sines[i] + re[k - 1];
            ai = ar * sines[i] + ai * cosines[i] + im[k - 1];
            ar = r;
        }
        out[i] = ar * cosines[i] - ai * sines[i];
    }
}
} // namespace voice::retune
