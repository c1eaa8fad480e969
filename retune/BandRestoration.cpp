#include "retune/BandRestoration.h"

#include "retune/SignalToolkit.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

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

    std::vector<double> weight (N, 0.0);
    bool any = false;
    for (size_t j = 0; j < N; ++j)
        if (in.fade[j] > 0.0)
        {
            weight[j] = in.fade[j] * std::clamp (1.5 - std::abs (in.semitones[j]), 0.0, 1.0);
            any = any || weight[j] > 0.0;
        }
    if (! any)
        return;

    const auto [transient, presence, air] = bandFilters (sr);

    std::vector<double> y (output.begin(), output.end());
    const auto store = [&] (size_t j, double value)
    {
        output[j] = static_cast<float> (value);
        y[j] = output[j];
    };

    {
        auto xT = in.input;
        auto yT = y;
        zeroPhaseFilterPair (xT, yT, transient);
        const auto xf = movingMeanSquare (xT, 0.0015, sr);
        const auto xs = movingMeanSquare (xT, 0.04, sr);
        const auto yf = movingMeanSquare (yT, 0.0015, sr);
        const auto ys = movingMeanSquare (yT, 0.04, sr);
        for (size_t j = 0; j < N; ++j)
            if (weight[j] > 0.0)
            {
                const double gain = std::clamp (std::sqrt ((xf[j] / xs[j]) / (yf[j] / ys[j])), 0.25, 4.0);
                store (j, y[j] + weight[j] * (gain - 1.0) * yT[j]);
            }
    }

    {
        auto xP = in.input;
        auto yP = y;
        zeroPhaseFilterPair (xP, yP, presence);
        const auto xe = movingMeanSquare (xP, 0.1, sr);
        const auto ye = movingMeanSquare (yP, 0.1, sr);
        const double lowest = std::pow (10.0, -0.075), highest = std::pow (10.0, 0.075);
        for (size_t j = 0; j < N; ++j)
        {
            if (! (weight[j] > 0.0))
                continue;
            if (in.formantShift != nullptr)
            {
                const auto frame = std::min (static_cast<size_t> (std::llround (static_cast<double> (j) / sr / 0.01)),
                                             in.frameCount - 1);
                if (frame < in.formantShift->size() && ! juce::exactlyEqual ((*in.formantShift)[frame], 0.0))
                    continue;
            }
            const double correction = std::clamp (std::sqrt (xe[j] / ye[j]), lowest, highest);
            store (j, y[j] + (correction - 1.0) * weight[j] * yP[j]);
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
        auto xA = in.input;
        auto yA = y;
        zeroPhaseFilterPair (xA, yA, air);
        for (size_t j = 0; j < N; ++j)
            if (in.fade[j] > 0.0)
            {
                const double airWeight = airWeightAt (j);
                if (airWeight > 0.0)
                    store (j, y[j] + airWeight * (xA[j] - yA[j]));
            }
    }
}
} // namespace voice::retune
