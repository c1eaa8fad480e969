/*
 * Turns the residual of a sung span, in place, into one that fits the shifted voice. The entry
 * point checks its inputs and then runs the stages in a fixed order: a spectral pass by windowed
 * overlap-add, a sample-by-sample gain that copies the harmonics' quick level changes, and a level
 * cut for upward shifts. Per-frame inputs are looked up by time, while the per-sample series must
 * match the residual in length. Stages with nothing to do are skipped, so the residual passes them
 * unchanged.
 */
#include "retune/ResidualShaping.h"

#include "retune/SignalToolkit.h"
#include "retune/WorkingSeries.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>

namespace voice::retune
{
namespace
{
constexpr int64_t block = 1024;
constexpr int64_t step = 256;
constexpr size_t bins = 513;

// Rounds to the nearest 10 ms frame and holds the last frame for later samples: sample 22050 at
// 44100 Hz is 0.5 s, frame 50. frameCount must not be 0, or frameCount - 1 would wrap around;
// shapeResidual returns before that can happen.
size_t frameOfSample (int64_t sample, double sampleRate, size_t frameCount)
{
    const auto frame = static_cast<size_t> (std::max<long long> (0, std::llround (static_cast<double> (sample) / sampleRate / 0.01)));
    return std::min (frame, frameCount - 1);
}

// Decides whether the spectral pass runs at all. A true result also proves that formantShift is
// not null, which shiftFormants relies on when it dereferences the pointer.
bool anyShiftedFrame (const ResidualInputs& in)
{
    if (in.formantShift == nullptr)
        return false;
    for (size_t p = 0; p < in.frameCount && p < in.flags.size() && p < in.formantShift->size(); ++p)
        if (in.flags[p] != 0 && ! juce::exactlyEqual ((*in.formantShift)[p], 0.0))
            return true;
    return false;
}

double interpolatedAt (const std::vector<double>& values, double t)
{
    const auto k = static_cast<size_t> (t);
    if (k + 1 >= values.size())
        return values.back();
    return values[k] + (values[k + 1] - values[k]) * (t - static_cast<double> (k));
}

/** New magnitudes for a block whose formants move by the factor: a warp
    of the magnitudes for voiced frames, a move of the cepstral envelope
    for unvoiced ones. */
void shiftedMagnitudes (const std::vector<double>& magnitude, std::vector<double>& out, double factor, double blend,
                        bool voicedFrame, double sampleRate)
{
    if (voicedFrame)
    {
        for (size_t k = 0; k < bins; ++k)
        {
            // Output bin k reads the input at k / factor, so a factor of 2 puts the content of bin
            // 50 at bin 100. With a factor below 1 the top bins read past bin 512 and get 0: at
            // 0.5, bin 300 would need bin 600.
            const double t = static_cast<double> (k) / factor;
            const auto lower = static_cast<size_t> (t);
            double warped = 0.0;
            if (lower < bins - 1)
                warped = magnitude[lower] + (magnitude[lower + 1] - magnitude[lower]) * (t - static_cast<double> (lower));
            out[k] = (1.0 - blend) * magnitude[k] + blend * warped;
        }
        return;
    }

    std::vector<std::complex<double>> cepstrum (block);
    for (size_t k = 0; k < bins; ++k)
        cepstrum[k] = { std::log (1e-9 + magnitude[k]), 0.0 };
    // The log magnitudes are mirrored around bin 512 so that the series is even and its transform
    // real; the steps below read only real parts. The small offset inside the logarithm keeps
    // silent bins finite.
    for (size_t k = 1; k < bins - 1; ++k)
        cepstrum[block - k] = cepstrum[k];
    fftInPlace (cepstrum, true);

    // Looks for a pitch peak at lags between 500 Hz and 70 Hz. At 44100 Hz that is lag 88 to 511,
    // the upper end being capped to stay in the first half of the cepstrum.
    const auto from = static_cast<size_t> (std::max (2.0, std::floor (sampleRate / 500.0)));
    const auto to = static_cast<size_t> (std::min (511.0, std::floor (sampleRate / 70.0)));
    size_t best = 0;
    double bestValue = 0.0;
    for (size_t q = from; q <= to; ++q)
        if (cepstrum[q].real() > bestValue)
        {
            bestValue = cepstrum[q].real();
            best = q;
        }
    // The cepstrum still carries a factor of block here, hence the division before the threshold.
    // With a clear peak the cut lies at three quarters of its lag, which keeps the pitch ripple
    // out of the envelope: a peak at 200 gives 150. Without one, 44100 Hz gives 73.
    const double lifterLength = (best >= 1 && bestValue / block > 0.08) ? std::floor (0.75 * static_cast<double> (best))
                                                                         : std::floor (sampleRate / 600.0);
    const auto K = static_cast<size_t> (std::max (8.0, lifterLength));
    // Clears the middle but keeps 0 to K and the K mirrored values at the end, so the envelope
    // stays real. For K = 150 this clears 151 to 873.
    for (size_t q = K + 1; q + K <= block - 1; ++q)
        cepstrum[q] = {};
    fftInPlace (cepstrum, false);

    std::vector<double> envelope (bins);
    for (size_t k = 0; k < bins; ++k)
        envelope[k] = cepstrum[k].real() / block;
    for (size_t k = 0; k < bins; ++k)
    {
        // The envelope is logarithmic, so the difference between its moved and its old value
        // becomes a gain through exp. Positions past bin 512 hold the last envelope value instead
        // of fading to 0 as in the voiced case.
        const double t = std::min (static_cast<double> (k) / factor, 512.0);
        out[k] = magnitude[k] * std::exp (blend * (interpolatedAt (envelope, t) - envelope[k]));
    }
}

void shiftFormants (std::vector<double>& r, const ResidualInputs& in)
{
    const auto N = static_cast<int64_t> (r.size());
    std::vector<double> window (block);
    for (int64_t m = 0; m < block; ++m)
        window[static_cast<size_t> (m)] = 0.5 - 0.5 * std::cos (2.0 * M_PI * static_cast<double> (m) / block);

    WorkingSeries accSeries (r.size(), 0.0), weightSumSeries (r.size(), 0.0);
    double* const acc = accSeries.data();
    double* const weightSum = weightSumSeries.data();
    std::vector<std::complex<double>> buffer (block);
    std::vector<double> magnitude (bins), phase (bins), shifted (bins);

    // Starts half a block early so that the first samples also get the middle of a window. Every
    // block reads the untouched r, because the output collects in acc until the loop ends.
    for (int64_t s = -block / 2; s < N; s += step)
    {
        const int64_t centre = std::clamp<int64_t> (s + block / 2, 0, N - 1);
        const size_t p = frameOfSample (centre, in.sampleRate, in.frameCount);
        double factor = 1.0;
        if (p < in.flags.size() && in.flags[p] != 0 && p < in.formantShift->size() && ! juce::exactlyEqual ((*in.formantShift)[p], 0.0))
            factor = std::pow (2.0, (*in.formantShift)[p] / 12.0);

        for (int64_t m = 0; m < block; ++m)
        {
            const int64_t at = s + m;
            buffer[static_cast<size_t> (m)] = { (at >= 0 && at < N) ? r[static_cast<size_t> (at)] * window[static_cast<size_t> (m)] : 0.0, 0.0 };
        }

        // Blocks with factor 1 skip the transform but are still windowed and added below;
        // otherwise their share would be missing where they overlap shifted blocks.
        if (! juce::exactlyEqual (factor, 1.0))
        {
            // The logarithm recovers the shift in semitones, so 0.25 semitones gives a blend of
            // 0.5 and 0.5 or more gives 1.
            const double blend = std::clamp (2.0 * std::abs (12.0 * std::log2 (factor)), 0.0, 1.0);
            fftInPlace (buffer, false);
            for (size_t k = 0; k < bins; ++k)
            {
                magnitude[k] = std::abs (buffer[k]);
                phase[k] = std::atan2 (buffer[k].imag(), buffer[k].real());
            }
            const bool voicedFrame = p < in.voiced.size() && in.voiced[p] != 0;
            shiftedMagnitudes (magnitude, shifted, factor, blend, voicedFrame, in.sampleRate);
            for (size_t k = 0; k < bins; ++k)
                buffer[k] = std::polar (shifted[k], phase[k]);
            // Conjugate symmetry makes the inverse transform real. Bins 0 and 512 are their own
            // mirror images and are left out.
            for (size_t k = 1; k < bins - 1; ++k)
                buffer[block - k] = std::conj (buffer[k]);
            fftInPlace (buffer, true);
            for (auto& value : buffer)
                value /= static_cast<double> (block);
        }

        for (int64_t m = 0; m < block; ++m)
        {
            const int64_t at = s + m;
            if (at < 0 || at >= N)
                continue;
            acc[static_cast<size_t> (at)] += buffer[static_cast<size_t> (m)].real() * window[static_cast<size_t> (m)];
            weightSum[static_cast<size_t> (at)] += window[static_cast<size_t> (m)] * window[static_cast<size_t> (m)];
        }
    }

    // Dividing by the summed squared windows undoes both windowings, also near the ends where
    // fewer blocks overlap. Samples with almost no weight keep their old value.
    for (size_t j = 0; j < r.size(); ++j)
        if (weightSum[j] > 1e-9)
            r[j] = acc[j] / weightSum[j];
}

void followEnvelope (std::vector<double>& r, const ResidualInputs& in)
{
    // Zero up to 3 semitones in either direction, 0.5 at 4 and 1 from 5 on.
    const auto weightAt = [&] (size_t j) { return std::clamp (0.5 * (std::abs (in.semitones[j]) - 3.0), 0.0, 1.0); };
    bool any = false;
    for (size_t j = 0; j < r.size() && ! any; ++j)
        any = weightAt (j) > 0.0;
    if (! any)
        return;

    // One pass of running sums of squares serves both windows of a series.
    const auto length = static_cast<int64_t> (r.size());
    WorkingSeries rSums (r.size() + 1), hSums (r.size() + 1);
    // The sums are taken before the loop scales r, so no gain depends on samples that were already
    // changed.
    squareSums (r.data(), in.harmonics.data(), r.size(), rSums.data(), hSums.data());
    const int64_t fast = meanSquareHalf (0.001, in.sampleRate), slow = meanSquareHalf (0.02, in.sampleRate);
    for (size_t j = 0; j < r.size(); ++j)
        if (const double weight = weightAt (j); weight > 0.0)
        {
            const auto at = static_cast<int64_t> (j);
            const double rf = meanSquareAt (rSums.data(), length, fast, at), rs = meanSquareAt (rSums.data(), length, slow, at);
            const double hf = meanSquareAt (hSums.data(), length, fast, at), hs = meanSquareAt (hSums.data(), length, slow, at);
            // Each short-window level is divided by its own long-window level, which cancels the
            // overall loudness of both series and leaves only the pattern. If the harmonics stand
            // at 4 times their slow mean square and the residual at 1, the gain is 2. The limits
            // are about 12 dB either way.
            const double gain = std::clamp (std::sqrt ((hf / hs) / (rf / rs)), 0.25, 4.0);
            r[j] *= 1.0 + weight * (gain - 1.0);
        }
}
} // namespace

void semitonesOf (const double* ratioPerSample, size_t count, double* semitones)
{
    // The starting pair is consistent, as a ratio of 1 is 0 semitones. The floor below turns a
    // ratio of 0 into a finite value of about -359.
    double lastRatio = 1.0, lastSemitones = 0.0;
    for (size_t j = 0; j < count; ++j)
    {
        const double ratio = ratioPerSample[j];
        if (! juce::exactlyEqual (ratio, lastRatio)) // long stretches keep one ratio
        {
            lastRatio = ratio;
            lastSemitones = 12.0 * std::log2 (std::max (ratio, 1e-9));
        }
        semitones[j] = lastSemitones;
    }
}

void shapeResidual (std::vector<double>& residual, const ResidualInputs& in)
{
    if (residual.empty() || in.frameCount == 0)
        return;
    // The later loops index both series with the residual's index, so a mismatch is refused before
    // anything is changed.
    if (in.harmonics.size() != residual.size() || in.semitones.size() != residual.size())
        throw std::invalid_argument ("shapeResidual: the series differ in length");
    if (anyShiftedFrame (in))
        shiftFormants (residual, in);
    followEnvelope (residual, in);

    double lastShift = 0.0, lastGain = 1.0;
    for (size_t j = 0; j < residual.size(); ++j)
    {
        const double shift = in.semitones[j];
        if (! (shift > 0.0))
            continue;
        if (! juce::exactlyEqual (shift, lastShift))
        {
            lastShift = shift;
            // An upward shift of 12 semitones gives -3.6 dB, a factor of about 0.66. The power is
            // computed again only when the shift changes.
            lastGain = std::pow (10.0, -0.3 * shift / 20.0);
        }
        residual[j] *= lastGain;
    }
}
} // namespace voice::retune
