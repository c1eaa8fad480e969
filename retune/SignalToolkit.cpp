#include "retune/SignalToolkit.h"

#include "retune/QuadVector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace voice::retune
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
} // namespace

std::vector<double> movingMeanSquare (const std::vector<double>& series, double seconds, double sampleRate)
{
    const auto length = static_cast<int64_t> (series.size());
    const int64_t half = meanSquareHalf (seconds, sampleRate);
    std::vector<double> sums (series.size() + 1);
    squareSums (series.data(), series.size(), sums.data());

    std::vector<double> out (series.size());
    for (int64_t j = 0; j < length; ++j)
        out[static_cast<size_t> (j)] = meanSquareAt (sums.data(), length, half, j);
    return out;
}

void squareSums (const double* series, size_t count, double* sums)
{
    double total = 0.0;
    for (size_t k = 0; k < count; ++k)
    {
        const double value = series[k]; // read before sums[k] may overwrite it
        sums[k] = total;
        total += value * value;
    }
    sums[count] = total;
}

void squareSums (const double* first, const double* second, size_t count, double* firstSums, double* secondSums)
{
    double firstTotal = 0.0, secondTotal = 0.0;
    for (size_t k = 0; k < count; ++k)
    {
        const double a = first[k], b = second[k]; // read before the sums may overwrite them
        firstSums[k] = firstTotal;
        secondSums[k] = secondTotal;
        firstTotal += a * a;
        secondTotal += b * b;
    }
    firstSums[count] = firstTotal;
    secondSums[count] = secondTotal;
}

int64_t meanSquareHalf (double seconds, double sampleRate)
{
    return std::max<int64_t> (1, static_cast<int64_t> (std::floor (seconds * sampleRate * 0.5)));
}

std::vector<uint64_t> frameStarts (uint64_t sampleCount, double sampleRate, size_t frameCount)
{
    std::vector<uint64_t> starts (frameCount + 1, sampleCount);
    if (frameCount == 0)
        return starts;
    starts[0] = 0;
    if (! (sampleRate > 0.0 && sampleRate < std::numeric_limits<double>::infinity()))
        return starts;
    // The frame rounds the time half away from zero: frame p ends at the
    // first sample whose time is p + 0.5 or more.
    for (size_t p = 0; p + 1 < frameCount; ++p)
        starts[p + 1] = firstSampleAtFrameTime (static_cast<double> (p) + 0.5, starts[p], sampleCount, sampleRate);
    return starts;
}

uint64_t firstSampleAtFrameTime (double time, uint64_t from, uint64_t sampleCount, double sampleRate)
{
    const auto timeOf = [sampleRate] (uint64_t j) { return static_cast<double> (j) / sampleRate / 0.01; };
    auto at = static_cast<uint64_t> (std::clamp (std::ceil (time * 0.01 * sampleRate), static_cast<double> (from),
                                                 static_cast<double> (sampleCount)));
    while (at > from && timeOf (at - 1) >= time)
        --at;
    while (at < sampleCount && timeOf (at) < time)
        ++at;
    return at;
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

/** Two doubles, one per series of a pair: both go through one section in
    the same instructions, lane by lane the arithmetic of a single series. */
using Pair = double __attribute__ ((vector_size (16)));

template <typename Value>
Value filled (double v)
{
    if constexpr (std::is_same_v<Value, double>)
        return v;
    else
        return Value { v, v };
}

/** Runs Count sections over a series from zero state, every section on
    each sample before the next sample (the same arithmetic as one whole
    pass per section), forwards or backwards. Value is a double or a Pair;
    load (j) and store (j, value) read and write sample j. With the count
    fixed, the sections' states stay in registers. */
template <size_t Count, typename Value, typename Load, typename Store>
void runSections (const Biquad* f, size_t length, bool backwards, const Load& load, const Store& store)
{
    Value b0[Count], b1[Count], b2[Count], a1[Count], a2[Count], z1[Count], z2[Count];
    for (size_t k = 0; k < Count; ++k)
    {
        b0[k] = filled<Value> (f[k].b0);
        b1[k] = filled<Value> (f[k].b1);
        b2[k] = filled<Value> (f[k].b2);
        a1[k] = filled<Value> (f[k].a1);
        a2[k] = filled<Value> (f[k].a2);
        z1[k] = z2[k] = filled<Value> (0.0);
    }
    for (size_t step = 0; step < length; ++step)
    {
        const size_t j = backwards ? length - 1 - step : step;
        Value a = load (j);
#pragma GCC unroll 8
        for (size_t k = 0; k < Count; ++k)
        {
            const Value y = b0[k] * a + z1[k];
            z1[k] = b1[k] * a - a1[k] * y + z2[k];
            z2[k] = b2[k] * a - a2[k] * y;
            a = y;
        }
        store (j, a);
    }
}

/** Runs the chain over the series from zero state, four sections at a
    time (see runSections), forwards or backwards; the first four read
    their samples through firstLoad, the rest through load. */
template <typename Value, typename FirstLoad, typename Load, typename Store>
void runChain (const BiquadChain& chain, size_t length, bool backwards, const FirstLoad& firstLoad, const Load& load,
               const Store& store)
{
    const auto run = [&] (const Biquad* f, size_t count, const auto& from)
    {
        switch (count)
        {
            case 4: runSections<4, Value> (f, length, backwards, from, store); break;
            case 3: runSections<3, Value> (f, length, backwards, from, store); break;
            case 2: runSections<2, Value> (f, length, backwards, from, store); break;
            default: runSections<1, Value> (f, length, backwards, from, store); break;
        }
    };
    for (size_t first = 0; first < chain.size(); first += 4)
    {
        const size_t count = std::min<size_t> (4, chain.size() - first);
        if (first == 0)
            run (chain.data(), count, firstLoad);
        else
            run (chain.data() + first, count, load);
    }
}

void runChain (double* series, size_t length, const BiquadChain& chain, bool backwards)
{
    const auto load = [series] (size_t j) { return series[j]; };
    runChain<double> (chain, length, backwards, load, load, [series] (size_t j, double value) { series[j] = value; });
}

/** Two series side by side, so that their recursions share instructions;
    the first sections read the sources when given. */
template <typename FirstSource = double>
void runChain (double* first, double* second, size_t length, const BiquadChain& chain, bool backwards,
               const FirstSource* firstSource = nullptr, const float* secondSource = nullptr)
{
    const auto load = [first, second] (size_t j) { return Pair { first[j], second[j] }; };
    const auto store = [first, second] (size_t j, Pair value)
    {
        first[j] = value[0];
        second[j] = value[1];
    };
    if (firstSource == nullptr)
        runChain<Pair> (chain, length, backwards, load, load, store);
    else
        runChain<Pair> (chain, length, backwards,
                        [firstSource, secondSource] (size_t j) {
                            return Pair { static_cast<double> (firstSource[j]), static_cast<double> (secondSource[j]) };
                        },
                        load, store);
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
    runChain (series.data(), series.size(), filter, false);
    runChain (series.data(), series.size(), filter, true);
    return series;
}

void zeroPhaseFilterPair (std::vector<double>& first, std::vector<double>& second, const BiquadChain& filter)
{
    if (first.size() != second.size())
        throw std::invalid_argument ("zeroPhaseFilterPair: the two series differ in length");
    runChain (first.data(), second.data(), first.size(), filter, false);
    runChain (first.data(), second.data(), first.size(), filter, true);
}

namespace
{
template <typename FirstSource>
void filterPairFrom (const FirstSource* firstSource, const float* secondSource, double* first, double* second,
                     size_t length, const BiquadChain& filter)
{
    if (filter.empty())
    {
        std::copy (firstSource, firstSource + length, first);
        std::copy (secondSource, secondSource + length, second);
        return;
    }
    runChain (first, second, length, filter, false, firstSource, secondSource);
    runChain (first, second, length, filter, true);
}
} // namespace

void zeroPhaseFilterPair (const double* firstSource, const float* secondSource, double* first, double* second,
                          size_t length, const BiquadChain& filter)
{
    filterPairFrom (firstSource, secondSource, first, second, length, filter);
}

void zeroPhaseFilterPair (const float* firstSource, const float* secondSource, double* first, double* second,
                          size_t length, const BiquadChain& filter)
{
    filterPairFrom (firstSource, secondSource, first, second, length, filter);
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

VELMORA_VECTOR_CLONES VELMORA_FUSED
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

VELMORA_VECTOR_CLONES VELMORA_FUSED
void harmonicSum (const double* re, const double* im, int harmonicCount, const double* cosines, const double* sines,
                  double* out, [[maybe_unused]] double* imagScratch, size_t count)
{
    using quad::Quad;
    if (harmonicCount < 1)
    {
        std::fill (out, out + count, 0.0);
        return;
    }
    const auto K = static_cast<size_t> (harmonicCount);

    // Clenshaw's recurrence for the cosine series of re and the sine
    // series of im, which share f(k + 1) = 2 cos phi f(k) - f(k - 1):
    // b(k) = re(k) + 2 cos phi b(k + 1) - b(k + 2) from k = K down to 1,
    // then sum re(k) cos k phi = b(1) cos phi - b(2), likewise d for im and
    // sum im(k) sin k phi = d(1) sin phi. Blocks of twelve samples go
    // through every harmonic in registers; b(k + 2) is overwritten by b(k),
    // so the two registers of each series take turns.
    constexpr size_t quads = 2;
    constexpr size_t block = 4 * quads;
    const size_t blocked = count / block * block;
    for (size_t i = 0; i < blocked; i += block)
    {
        Quad two[quads], b1[quads], b2[quads], d1[quads], d2[quads];
#pragma GCC unroll 4
        for (size_t q = 0; q < quads; ++q)
        {
            const Quad c = quad::load (cosines + i + 4 * q);
            two[q] = c + c;
            b1[q] = b2[q] = d1[q] = d2[q] = Quad {};
        }
        // After a step for k, b2 holds b(k) and b1 b(k + 1): swap names.
        const auto step = [&] (size_t k, Quad (&newer)[quads], Quad (&older)[quads], Quad (&newerD)[quads],
                               Quad (&olderD)[quads])
        {
            const Quad r = quad::splat (re[k - 1]), m = quad::splat (im[k - 1]);
#pragma GCC unroll 4
            for (size_t q = 0; q < quads; ++q)
            {
                older[q] = two[q] * newer[q] + (r - older[q]);
                olderD[q] = two[q] * newerD[q] + (m - olderD[q]);
            }
        };
        size_t k = K;
        for (; k >= 2; k -= 2)
        {
            step (k, b1, b2, d1, d2);     // b2 = b(k)
            step (k - 1, b2, b1, d2, d1); // b1 = b(k - 1)
        }
        // Now b1 = b(k + 1), b2 = b(k + 2) for k = 0 or 1.
        if (k == 1)
        {
            step (1, b1, b2, d1, d2); // b2 = b(1), b1 = b(2)
#pragma GCC unroll 4
            for (size_t q = 0; q < quads; ++q)
                quad::store (out + i + 4 * q, (b2[q] * quad::load (cosines + i + 4 * q) - b1[q])
                                                  - d2[q] * quad::load (sines + i + 4 * q));
        }
        else
        {
#pragma GCC unroll 4
            for (size_t q = 0; q < quads; ++q)
                quad::store (out + i + 4 * q, (b1[q] * quad::load (cosines + i + 4 * q) - b2[q])
                                                  - d1[q] * quad::load (sines + i + 4 * q));
        }
    }
    for (size_t i = blocked; i < count; ++i)
    {
        const double two = cosines[i] + cosines[i];
        double b1 = 0.0, b2 = 0.0, d1 = 0.0, d2 = 0.0;
        for (size_t k = K; k >= 1; --k)
        {
            const double b = two * b1 + (re[k - 1] - b2);
            const double d = two * d1 + (im[k - 1] - d2);
            b2 = b1;
            b1 = b;
            d2 = d1;
            d1 = d;
        }
        out[i] = (b1 * cosines[i] - b2) - d1 * sines[i];
    }
}

} // namespace voice::retune
