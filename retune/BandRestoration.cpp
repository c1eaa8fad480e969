#include "retune/BandRestoration.h"

#include "retune/SignalToolkit.h"
#include "retune/WorkingSeries.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace voice::retune
{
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

    if (in.input.size() != N)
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
        std::copy (in.input.begin(), in.input.end(), x);
        std::copy (output.begin(), output.end(), y);
        zeroPhaseFilterPair (x, y, N, filter);
    };
    const auto sumSquares = [&]
    {
        squareSums (x, N, x);
        squareSums (y, N, ySums);
    };

    filterBoth (transient);
    sumSquares();
    const int64_t fast = meanSquareHalf (0.0015, sr), slow = meanSquareHalf (0.04, sr);
    for (size_t j = 0; j < N; ++j)
        if (in.fade[j] > 0.0)
            if (const double weight = weightAt (j); weight > 0.0)
            {
                const auto at = static_cast<int64_t> (j);
                const double xf = meanSquareAt (x, length, fast, at), xs = meanSquareAt (x, length, slow, at);
                const double yf = meanSquareAt (ySums, length, fast, at), ys = meanSquareAt (ySums, length, slow, at);
                const double gain = std::clamp (std::sqrt ((xf / xs) / (yf / ys)), 0.25, 4.0);
                output[j] = static_cast<float> (output[j] + weight * (gain - 1.0) * y[j]);
            }

    filterBoth (presence);
    sumSquares();
    const int64_t level = meanSquareHalf (0.1, sr);
    const double lowest = std::pow (10.0, -0.075), highest = std::pow (10.0, 0.075);
    for (size_t j = 0; j < N; ++j)
    {
        if (! (in.fade[j] > 0.0))
            continue;
        const double weight = weightAt (j);
        if (! (weight > 0.0))
            continue;
        if (in.formantShift != nullptr)
        {
            const auto frame = std::min (static_cast<size_t> (std::llround (static_cast<double> (j) / sr / 0.01)),
                                         in.frameCount - 1);
            if (frame < in.formantShift->size() && ! juce::exactlyEqual ((*in.formantShift)[frame], 0.0))
                continue;
        }
        const auto at = static_cast<int64_t> (j);
        const double xe = meanSquareAt (x, length, level, at), ye = meanSquareAt (ySums, length, level, at);
        const double correction = std::clamp (std::sqrt (xe / ye), lowest, highest);
        output[j] = static_cast<float> (output[j] + (correction - 1.0) * weight * y[j]);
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
