#include "retune/BandRestoration.h"

#include "retune/QuadVector.h"
#include "retune/SignalToolkit.h"
#include "retune/WorkingSeries.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace voice::retune
{
namespace
{
using quad::Quad;

/** One window's mean square over four samples from j whose windows lie
    inside the series: meanSquareAt without the cut. */
[[gnu::always_inline]] inline Quad meanSquares (const double* sums, int64_t j, int64_t half, Quad count)
{
    return (quad::load (sums + j + half + 1) - quad::load (sums + j - half)) / count + quad::splat (1e-12);
}

/** For the samples [first, first + count): ratio[i] = (xf / xs) / (yf /
    ys) of the transient band, fast and slow mean squares of the input's
    (xSums) and the output's band (ySums); or, without a slow window
    (slow < 0), xf / yf. Four samples at a time where their windows are
    uncut. */
VELMORA_VECTOR_CLONES
void bandRatios (const double* xSums, const double* ySums, int64_t length, int64_t fast, int64_t slow, int64_t first,
                 size_t count, double* ratio)
{
    const int64_t edge = std::max (fast, slow);
    const Quad fastCount = quad::splat (static_cast<double> (2 * fast + 1));
    const Quad slowCount = quad::splat (static_cast<double> (2 * slow + 1));
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const int64_t j = first + static_cast<int64_t> (i);
        if (j - edge < 0 || j + 3 + edge + 1 > length)
            break;
        const Quad xf = meanSquares (xSums, j, fast, fastCount), yf = meanSquares (ySums, j, fast, fastCount);
        if (slow < 0)
            quad::store (ratio + i, xf / yf);
        else
            quad::store (ratio + i, (xf / meanSquares (xSums, j, slow, slowCount)) / (yf / meanSquares (ySums, j, slow, slowCount)));
    }
    for (; i < count; ++i)
    {
        const int64_t j = first + static_cast<int64_t> (i);
        const double xf = meanSquareAt (xSums, length, fast, j), yf = meanSquareAt (ySums, length, fast, j);
        ratio[i] = slow < 0 ? xf / yf : (xf / meanSquareAt (xSums, length, slow, j)) / (yf / meanSquareAt (ySums, length, slow, j));
    }
}
} // namespace

BandFilters bandFilters (double sampleRate)
{
    const double nyquistLimit = 0.45 * sampleRate;
    BandFilters filters;
    filters.transient = butterworthHighPass (2500.0, sampleRate);
    if (nyquistLimit > 11000.0)
        filters.transient = chained (std::move (filters.transient), butterworthLowPass (11000.0, sampleRate));
    filters.presence = butterworthHighPass (1500.0, sampleRate);
    if (nyquistLimit > 8000.0)
        filters.presence = chained (std::move (filters.presence), butterworthLowPass (8000.0, sampleRate));
    filters.air = butterworthHighPass (7000.0, sampleRate);
    return filters;
}

void restoreBands (std::vector<float>& output, const BandInputs& in)
{
    const double sr = in.sampleRate;
    const double nyquistLimit = 0.45 * sr;
    const size_t N = output.size();
    if (nyquistLimit <= 7000.0 || N == 0 || in.frameCount == 0)
        return;

    const auto weightAt = [&] (size_t j) { return in.fade[j] * std::clamp (1.5 - std::abs (in.semitones[j]), 0.0, 1.0); };
    bool any = false;
    for (size_t j = 0; j < N && ! any; ++j)
        any = in.fade[j] > 0.0 && weightAt (j) > 0.0;
    if (! any)
        return;

    if (in.input.size != N)
        throw std::invalid_argument ("restoreBands: the input and the output differ in length");
    const auto [transient, presence, air] = bandFilters (sr);

    // The output is its own double copy: every stored value is a float.
    // Each band filters the input and the output so far into x and y;
    // the input's band is read only through its running sums of squares,
    // which take its place, and the output's band gets its own.
    const auto length = static_cast<int64_t> (N);
    WorkingSeries xSeries (N + 1), ySeries (N), ySumsSeries (N + 1);
    double* const x = xSeries.data();
    double* const y = ySeries.data();
    double* const ySums = ySumsSeries.data();
    const auto filterBoth = [&] (const BiquadChain& filter)
    {
        if (in.input.floats != nullptr)
            zeroPhaseFilterPair (in.input.floats, output.data(), x, y, N, filter);
        else
            zeroPhaseFilterPair (in.input.doubles, output.data(), x, y, N, filter);
    };
    const auto sumSquares = [&] { squareSums (x, y, N, x, ySums); };

    // Over [first, end), block by block: the band's ratios, then the
    // change of every sample with a weight.
    constexpr size_t block = 256;
    double ratio[block];
    const auto correct = [&] (size_t first, size_t end, int64_t fast, int64_t slow, const auto& change)
    {
        for (size_t b = first; b < end; b += block)
        {
            const size_t count = std::min (block, end - b);
            bandRatios (x, ySums, length, fast, slow, static_cast<int64_t> (b), count, ratio);
            for (size_t i = 0; i < count; ++i)
                if (const size_t j = b + i; in.fade[j] > 0.0)
                    if (const double weight = weightAt (j); weight > 0.0)
                        change (j, weight, ratio[i]);
        }
    };

    filterBoth (transient);
    sumSquares();
    correct (0, N, meanSquareHalf (0.0015, sr), meanSquareHalf (0.04, sr), [&] (size_t j, double weight, double r)
    {
        const double gain = std::clamp (std::sqrt (r), 0.25, 4.0);
        output[j] = static_cast<float> (output[j] + weight * (gain - 1.0) * y[j]);
    });

    // Not on formant-shifted frames.
    filterBoth (presence);
    sumSquares();
    const int64_t level = meanSquareHalf (0.1, sr);
    const double lowest = std::pow (10.0, -0.075), highest = std::pow (10.0, 0.075);
    const auto present = [&] (size_t j, double weight, double r)
    {
        const double correction = std::clamp (std::sqrt (r), lowest, highest);
        output[j] = static_cast<float> (output[j] + (correction - 1.0) * weight * y[j]);
    };
    if (in.formantShift == nullptr)
        correct (0, N, level, -1, present);
    else
    {
        const auto starts = frameStarts (N, sr, in.frameCount);
        for (size_t p = 0; p < in.frameCount;)
        {
            const auto shifted = [&] (size_t q) { return q < in.formantShift->size() && ! juce::exactlyEqual ((*in.formantShift)[q], 0.0); };
            if (shifted (p))
            {
                ++p;
                continue;
            }
            size_t q = p + 1;
            while (q < in.frameCount && ! shifted (q))
                ++q;
            correct (starts[p], starts[q], level, -1, present);
            p = q;
        }
    }

    // The air band only where the shift is under half a semitone: spans
    // moved further skip its filters.
    const auto airWeightAt = [&] (size_t j) { return in.fade[j] * std::clamp (1.0 - 2.0 * std::abs (in.semitones[j]), 0.0, 1.0); };
    bool anyAir = false;
    for (size_t j = 0; j < N && ! anyAir; ++j)
        anyAir = in.fade[j] > 0.0 && airWeightAt (j) > 0.0;
    if (anyAir)
    {
        filterBoth (air);
        for (size_t j = 0; j < N; ++j)
            if (in.fade[j] > 0.0)
            {
                const double airWeight = airWeightAt (j);
                if (airWeight > 0.0)
                    output[j] = static_cast<float> (output[j] + airWeight * (x[j] - y[j]));
            }
    }
}
} // namespace voice::retune
