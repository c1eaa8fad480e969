/*
 * Turns samples and a pitch series into per-frame voice measures and publishes them for one
 * analysis. The job body pads or cuts the pitch to the take's frame count, walks the take in
 * blocks and hands the same slice of audio and pitch to the autocorrelation measure and then to
 * the spectral ones. Results from the context frames are dropped, so a block writes just its own
 * frames. The finished set is swapped in under the target's mutex together with its sequence
 * number. Frames that could not be measured stay NaN throughout.
 */
#include "retune/VoiceTraits.h"
#include "core/AnalysisResult.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace voice::retune
{
namespace
{
constexpr float notMeasured = std::numeric_limits<float>::quiet_NaN();
// Block and context lengths must both stay even. The spectral measures run on even indexes of a
// slice, and an even slice start keeps those on even frames of the take, so the choice of measured
// and filled frames does not change from block to block.
constexpr int64_t blockFrames = 2000;
constexpr int64_t contextFrames = 100;

// x rounded to an integer, halves away from zero / halves to even (the default rounding mode).
int64_t nearest (double x) { return (int64_t) std::llround (x); }

int64_t nearestEven (double x) { return (int64_t) std::nearbyint (x); }

int64_t windowLength (double sampleRate) { return (int64_t) (0.04 * sampleRate); }

// First sample of frame i's window of length, or -1 when the window leaves the samples.
int64_t windowStart (int64_t frame, double sampleRate, int64_t length, int64_t count)
{
    // At 48 kHz the window is 1920 samples, so frame 2 starts at 960 - 960 = 0 and is the first
    // one measurable; frames 0 and 1 would start before the samples. A window may end exactly on
    // the last sample.
    const auto start = nearest ((double) frame * 0.01 * sampleRate) - length / 2;
    return start >= 0 && start + length <= count ? start : -1;
}

double dot (const double* a, const double* b, int64_t n) noexcept
{
    // Four independent sums let the additions overlap without reordering floating-point maths. The
    // one to three products left over go to s0; a length of 0 gives 0.
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int64_t k = 0;
    for (; k + 4 <= n; k += 4)
    {
        s0 += a[k] * b[k];
        s1 += a[k + 1] * b[k + 1];
        s2 += a[k + 2] * b[k + 2];
        s3 += a[k + 3] * b[k + 3];
    }
    for (; k < n; ++k)
        s0 += a[k] * b[k];
    return (s0 + s1) + (s2 + s3);
}

/*  Autocorrelation of a length-L sequence y at a real lag, as the
    harmonics-to-noise measure defines it: with m = trunc(lag), the sums
    S0 = sum y[k] y[k + m] and S1 = sum y[k] y[k + m + 1] both run over the
    k with k + m + 1 < L, and the value is S0 + frac(lag) (S1 - S0). The
    plain autocorrelation r(m) gives both: S1 = r(m + 1) and S0 = r(m)
    without its last term y[L - 1 - m] y[L - 1]. Lags are computed once
    and kept. */
class LagCorrelation
{
public:
    // Keeps the pointer, not a copy: the sequence must stay alive and unchanged until the next
    // reset, because lags already computed are not checked against it again.
    void reset (const double* sequence, int64_t length)
    {
        y = sequence;
        size = length;
        plain.assign ((size_t) size + 1, 0.0);
        known.assign ((size_t) size + 1, 0);
    }

    // The lag must not be negative, as its whole part becomes an index. Lags 100.0 to 100.75 share
    // the plain sums at 100 and 101, so quarter-sample steps cost little more than whole ones.
    // From lag size - 1 on there is no pair left to interpolate and the value is 0.
    double at (double lag)
    {
        const auto m = (int64_t) lag;
        const double s0 = m + 1 < size ? plainAt (m) - y[size - 1 - m] * y[size - 1] : 0.0;
        const double s1 = m + 1 < size ? plainAt (m + 1) : 0.0;
        return s0 + (lag - (double) m) * (s1 - s0);
    }

private:
    double plainAt (int64_t m)
    {
        // A lag costs size - m products. The window's object is reset once per call of
        // harmonicsToNoise, so its lags are shared by all frames, while the frame's object starts
        // afresh for each frame.
        if (! known[(size_t) m])
        {
            plain[(size_t) m] = dot (y, y + m, size - m);
            known[(size_t) m] = 1;
        }
        return plain[(size_t) m];
    }

    const double* y = nullptr;
    int64_t size = 0;
    std::vector<double> plain;
    std::vector<char> known;
};

// Divides by length, so the closing zero is left out: length 4 gives 0, 0.5, 1, 0.5.
// harmonicsToNoise builds its own symmetric window, which ends on zero, and the two are not
// interchangeable.
std::vector<float> periodicHann (int64_t length)
{
    std::vector<float> w ((size_t) length);
    for (int64_t j = 0; j < length; ++j)
        w[(size_t) j] = (float) (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * (double) j / (double) length));
    return w;
}

// The smallest power of two that holds the window, at least 64: 1920 samples give order 11, a size
// of 2048.
int fftOrderFor (int64_t length)
{
    int order = 0;
    while ((int64_t { 1 } << order) < std::max<int64_t> (length, 64))
        ++order;
    return order;
}

/*  The windowed frame in the first L floats of a zeroed 2N-float buffer and
    its forward transform (bins 0 ... N/2 as interleaved re, im). False when
    the window's mean square is below the silence limit. */
bool windowedSpectrum (const juce::dsp::FFT& fft, std::vector<float>& buffer, const float* samples, int64_t start,
                       const std::vector<float>& window)
{
    // The whole buffer is cleared because the previous frame's spectrum is still in it, and the
    // part past the window has to be zero padding.
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    double energy = 0.0;
    for (size_t j = 0; j < window.size(); ++j)
    {
        buffer[j] = samples[start + (int64_t) j] * window[j];
        energy += (double) buffer[j] * buffer[j];
    }
    // The limit applies after windowing and equals -80 dB relative to a mean square of 1. On false
    // the buffer holds the windowed samples, not a spectrum, so the caller must skip the frame.
    if (energy / (double) window.size() < 1.0e-8)
        return false;
    fft.performRealOnlyForwardTransform (buffer.data(), true);
    return true;
}

double powerAt (const std::vector<float>& spectrum, int64_t bin)
{
    const double re = spectrum[(size_t) (2 * bin)], im = spectrum[(size_t) (2 * bin + 1)];
    return re * re + im * im;
}

// An odd frame between two measured neighbours takes their mean when it is voiced.
void fillOddFrames (std::vector<float>& values, std::span<const double> pitch)
{
    // Only odd entries are written and only even ones are read, so a filled value never feeds
    // another. With an even number of values the last one has no right neighbour and stays as it
    // is.
    for (size_t j = 1; j + 1 < values.size(); j += 2)
        if (std::isnan (values[j]) && ! std::isnan (values[j - 1]) && ! std::isnan (values[j + 1]) && pitch[j] > 0.0)
            values[j] = (values[j - 1] + values[j + 1]) * 0.5f;
}
} // namespace

int64_t traitsFrameCount (int64_t samples, double sampleRate) noexcept
{
    // Written as a negated comparison so that a NaN rate is refused too.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate) || samples < 0)
        return 0;
    // One second at 48 kHz gives 48000 / 480 + 1 = 101 frames, with centres from 0 to 1.00 s. Zero
    // samples still give one frame.
    return (int64_t) ((double) samples / (0.01 * sampleRate)) + 1;
}

std::vector<float> harmonicsToNoise (const float* samples, int64_t count, double sampleRate, std::span<const double> pitch)
{
    std::vector<float> out (pitch.size(), notMeasured);
    const int64_t length = sampleRate > 0.0 ? windowLength (sampleRate) : 0;
    if (length < 2) // no window to measure with
        return out;

    std::vector<double> window ((size_t) length), y ((size_t) length);
    for (int64_t k = 0; k < length; ++k)
        window[(size_t) k] = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * (double) k / (double) (length - 1));
    LagCorrelation windowCorrelation, frameCorrelation;
    windowCorrelation.reset (window.data(), length);
    // At lag 0 the correlation is the sum of squares without the last term, which the symmetric
    // window makes practically zero; this holds for the frame energy below as well.
    const double w0 = windowCorrelation.at (0.0);

    for (size_t i = 0; i < pitch.size(); ++i)
    {
        const double p = pitch[i];
        if (! (p > 0.0))
            continue;
        const auto start = windowStart ((int64_t) i, sampleRate, length, count);
        if (start < 0)
            continue;

        // A constant offset would correlate at every lag and make the frame look more periodic
        // than it is, so the mean goes before the window is applied.
        double mean = 0.0;
        for (int64_t k = 0; k < length; ++k)
            mean += samples[start + k];
        mean /= (double) length;
        for (int64_t k = 0; k < length; ++k)
            y[(size_t) k] = (samples[start + k] - mean) * window[(size_t) k];

        frameCorrelation.reset (y.data(), length);
        const double energy = frameCorrelation.at (0.0);
        if (energy <= 1.0e-12)
            continue;

        // At 48 kHz a pitch of 200 Hz has a period of 240 samples, so lags from 228 to 252 are
        // tried. The tolerance allows for a pitch value slightly off the true period.
        const double period = sampleRate / p;
        const double from = 0.95 * period, to = 1.05 * period;
        // When no lag qualifies, for example because the period is longer than the window, best
        // stays at -1 and the clamp below turns it into the lowest ratio, about -40 dB, not NaN.
        double best = -1.0;
        for (int step = 0;; ++step)
        {
            const double lag = from + 0.25 * step;
            if (! (lag <= to) || lag >= (double) length) // no overlap from here on
                break;
            const double rw = windowCorrelation.at (lag);
            // The windowed frame's correlation falls with the lag even for a perfectly periodic
            // sound. Dividing by the window's own normalised correlation undoes that fall, so such
            // a sound comes out near 1.
            if (rw > 0.0)
                best = std::max (best, (frameCorrelation.at (lag) / energy) / (rw / w0));
        }
        // r is the periodic share of the energy and 1 - r the rest: 0.5 gives 0 dB, 0.9 about 9.5
        // dB. The clamp keeps the logarithm finite at both ends.
        const double r = std::clamp (best, 1.0e-4, 0.9999);
        out[i] = (float) (10.0 * std::log10 (r / (1.0 - r)));
    }
    return out;
}

// Finds the strongest cepstral value in the range of voice periods and returns its height above a
// straight line fitted to the levels of that range, so the overall level and slope of the cepstrum
// cancel out.
std::vector<float> traitsFrame (const float* samples, int64_t count, double sampleRate, std::span<const double> pitch)
{
    std::vector<float> out (pitch.size(), notMeasured);
    const int64_t length = sampleRate > 0.0 ? windowLength (sampleRate) : 0;
    if (count <= 0 || length < 1)
        return out;

    const int order = fftOrderFor (length);
    const int64_t size = int64_t { 1 } << order;
    const juce::dsp::FFT fft (order);
    const auto window = periodicHann (length);

    // Index q of the cepstrum stands for a period of q samples. The range runs from 1 ms to the
    // period of 70 Hz, at 48 kHz from 48 to 685, and stops short of size / 2, where the mirrored
    // half begins.
    const int64_t low = std::max<int64_t> (1, (int64_t) (0.001 * sampleRate));
    const int64_t high = std::min ((int64_t) (sampleRate / 70.0), size / 2 - 1);
    const int64_t peakFrom = (int64_t) (sampleRate / 1100.0);

    std::vector<float> buffer ((size_t) (2 * size)), cepstrum ((size_t) (2 * size));
    std::vector<double> level;
    for (size_t frame = 0; frame < pitch.size(); frame += 2)
    {
        if (! (pitch[frame] > 0.0))
            continue;
        const auto start = windowStart ((int64_t) frame, sampleRate, length, count);
        if (start < 0 || ! windowedSpectrum (fft, buffer, samples, start, window))
            continue;

        // The log magnitudes as a half spectrum with zero imaginary parts; its
        // inverse transform is the real cepstrum.
        std::fill (cepstrum.begin(), cepstrum.end(), 0.0f);
        // The small addend limits an empty bin to -180 dB; a logarithm of zero would spoil the
        // whole inverse transform.
        for (int64_t j = 0; j <= size / 2; ++j)
            cepstrum[(size_t) (2 * j)] = (float) (20.0 * std::log10 (1.0e-9 + std::sqrt (powerAt (buffer, j))));
        fft.performRealOnlyInverseTransform (cepstrum.data());

        level.clear();
        // The sums of the least-squares line are gathered in the same pass that looks for the
        // peak. level is indexed from low, so quefrency q sits at q - low.
        double sumQ = 0.0, sumQQ = 0.0, sumV = 0.0, sumQV = 0.0;
        int64_t peak = -1;
        for (int64_t q = low; q <= high; ++q)
        {
            const double v = 20.0 * std::log10 (1.0e-9 + std::abs ((double) cepstrum[(size_t) q]));
            level.push_back (v);
            sumQ += (double) q;
            sumQQ += (double) q * (double) q;
            sumV += v;
            sumQV += (double) q * v;
            if (q >= peakFrom && (peak < 0 || v > level[(size_t) (peak - low)]))
                peak = q;
        }
        const auto n = (double) level.size();
        const double denominator = n * sumQQ - sumQ * sumQ;
        // An empty range leaves peak at -1, and a single point makes the denominator 0, so neither
        // can define a line.
        if (peak < 0 || ! (denominator > 0.0))
            continue;
        const double slope = (n * sumQV - sumQ * sumV) / denominator;
        const double offset = (sumV - slope * sumQ) / n;
        // With slope -0.01, offset -20 and a peak of -10 dB at q = 240, the line there is -22.4 dB
        // and the prominence 12.4 dB.
        out[frame] = (float) (level[(size_t) (peak - low)] - (offset + slope * (double) peak));
    }
    fillOddFrames (out, pitch);
    return out;
}

SpectralTraits voiceTraitsOf (const float* samples, int64_t count, double sampleRate, std::span<const double> pitch)
{
    SpectralTraits traits;
    traits.cppDb = traitsFrame (samples, count, sampleRate, pitch);
    traits.ringDb.assign (pitch.size(), notMeasured);
    traits.brightness.assign (pitch.size(), notMeasured);
    traits.tiltDb.assign (pitch.size(), notMeasured);
    const int64_t length = sampleRate > 0.0 ? windowLength (sampleRate) : 0;
    if (count <= 0 || length < 1)
        return traits;

    // One order above the size used for the cepstrum: at 48 kHz 4096 points, bins of about 11.7
    // Hz. The extra zero padding samples the same spectrum more densely, which the narrow harmonic
    // bands below need.
    const int order = fftOrderFor (length) + 1;
    const int64_t size = int64_t { 1 } << order;
    const int64_t halfSize = size / 2;
    const juce::dsp::FFT fft (order);
    const auto window = periodicHann (length);
    const double binHz = sampleRate / (double) size;

    const auto binOf = [&] (double hz) { return std::clamp<int64_t> ((int64_t) (hz / binHz), 0, halfSize); };
    // Bands include their first bin and exclude their last. At 48 kHz the ring band is bins 213 to
    // 340 within a total of 4 to 681.
    const int64_t lowBin = binOf (50.0), ringFrom = binOf (2500.0), ringTo = binOf (4000.0);
    const int64_t highBin = binOf (std::min (sampleRate / 2.0 - 1.0, 8000.0));

    std::vector<float> buffer ((size_t) (2 * size));
    for (size_t frame = 0; frame < pitch.size(); frame += 2)
    {
        const double f0 = pitch[frame];
        if (! (f0 > 0.0))
            continue;
        const auto start = windowStart ((int64_t) frame, sampleRate, length, count);
        if (start < 0 || ! windowedSpectrum (fft, buffer, samples, start, window))
            continue;

        double total = 0.0, ring = 0.0, moment = 0.0;
        for (int64_t j = lowBin; j < highBin; ++j)
        {
            const double p = powerAt (buffer, j);
            total += p;
            if (j >= ringFrom && j < ringTo)
                ring += p;
            moment += (double) j * binHz * p;
        }
        if (! (total > 0.0))
            continue;
        // A tenth of the energy in the ring band gives -10 dB; the addend sets a floor of -120 dB
        // when the band is empty.
        traits.ringDb[frame] = (float) (10.0 * std::log10 (ring / total + 1.0e-12));
        // Octaves from f0 up to the power-weighted mean frequency: a centroid of 1600 Hz over an
        // f0 of 200 Hz gives 3.
        traits.brightness[frame] = (float) std::log2 ((moment / total) / f0);

        bool tiltValid = true;
        double harmonicDb[6] {};
        for (int k = 1; k <= 5; ++k)
        {
            const double centre = k * f0 / binHz;
            // Takes the strongest bin within 3 percent of the harmonic. A low harmonic can fall
            // between bins: at 48 kHz and 100 Hz the centre is 8.53, the bounds become 9 and 8,
            // and the nearest bin, 9, is used. The clamp also keeps harmonics above Nyquist inside
            // the spectrum.
            int64_t from = std::max<int64_t> (1, (int64_t) std::ceil (0.97 * centre));
            int64_t to = std::min<int64_t> ((int64_t) std::floor (1.03 * centre), halfSize);
            if (from > to)
                from = to = std::clamp<int64_t> (nearest (centre), 1, halfSize);
            double largest = 0.0;
            for (int64_t j = from; j <= to; ++j)
                largest = std::max (largest, powerAt (buffer, j));
            harmonicDb[k] = 10.0 * std::log10 (largest + 1.0e-20);
            // One harmonic within 100 Hz of Nyquist, or without energy, voids the tilt of the
            // frame, while its ring and brightness values remain.
            tiltValid = tiltValid && k * f0 < sampleRate / 2.0 - 100.0 && largest > 0.0;
        }
        if (tiltValid)
            traits.tiltDb[frame] =
                (float) ((harmonicDb[2] + harmonicDb[3] + harmonicDb[4] + harmonicDb[5]) / 4.0 - harmonicDb[1]);
    }
    // cppDb is not filled here because traitsFrame has done so already.
    fillOddFrames (traits.ringDb, pitch);
    fillOddFrames (traits.brightness, pitch);
    fillOddFrames (traits.tiltDb, pitch);
    return traits;
}

juce::ThreadPoolJob::JobStatus traitsJobBody (const TraitsJobTarget& target,
                                              const std::shared_ptr<const AnalysisResult>& analysis,
                                              const std::vector<float>& audio, double sampleRate, uint64_t sequence,
                                              std::span<const double> pitch)
{
    const auto finished = juce::ThreadPoolJob::jobHasFinished;
    const auto samples = (int64_t) audio.size();
    const auto n = traitsFrameCount (samples, sampleRate);
    if (analysis == nullptr || n == 0)
        return finished;

    auto traits = std::make_shared<Retuner::Traits>();
    traits->madeFor = analysis;
    // Set before the loop, so frames it does not reach still read as not measured.
    for (auto* values : { &traits->hnrDb, &traits->cppDb, &traits->ringDb, &traits->brightness, &traits->tiltDb })
        values->assign ((size_t) n, notMeasured);

    // Padding with 0, which counts as unvoiced, gives each frame a pitch and keeps the slices
    // below in range, however long the given series is.
    std::vector<double> framePitch ((size_t) n, 0.0);
    std::copy_n (pitch.begin(), std::min<size_t> (pitch.size(), (size_t) n), framePitch.begin());

    for (int64_t j = 0; j < n; j += blockFrames)
    {
        if (target.closing.load())
            return finished;

        // For j = 2000 and n = 5000 the slice covers frames 1900 to 4099 and the results of 2000
        // to 3999 are kept. Without context, windows at the block's edges would leave the slice
        // and be refused.
        const int64_t f = j >= contextFrames ? j - contextFrames : 0;
        const int64_t e = std::min (j + blockFrames, n);
        const int64_t h = std::min (e + contextFrames, n);
        // f is a multiple of 100 frames, a whole second, so at a whole-numbered sample rate the
        // slice starts exactly on a frame centre and its frame i matches frame f + i of the take.
        const int64_t a = nearestEven ((double) f * 0.01 * sampleRate);
        const int64_t b = std::min (nearestEven ((double) h * 0.01 * sampleRate), samples);
        // Empty audio ends here, and its single frame is stored as NaN.
        if (a >= b)
            break;

        const float* block = audio.data() + a;
        const auto blockPitch = std::span<const double> (framePitch).subspan ((size_t) f, (size_t) (h - f));
        const auto hnr = harmonicsToNoise (block, b - a, sampleRate, blockPitch);
        if (target.closing.load())
            return finished; // the two measures of a block are its longest stretches
        const auto spectral = voiceTraitsOf (block, b - a, sampleRate, blockPitch);
        for (int64_t k = j; k < e; ++k)
        {
            const auto at = (size_t) (k - f);
            traits->hnrDb[(size_t) k] = hnr[at];
            traits->cppDb[(size_t) k] = spectral.cppDb[at];
            traits->ringDb[(size_t) k] = spectral.ringDb[at];
            traits->brightness[(size_t) k] = spectral.brightness[at];
            traits->tiltDb[(size_t) k] = spectral.tiltDb[at];
        }
    }

    std::shared_ptr<const Retuner::Traits> replaced;
    {
        const std::lock_guard<std::mutex> lock (target.stateMutex);
        // If job 3 has stored, job 2 finishing later sees 3 > 2 and drops its result. The test and
        // the store share one lock, so no other job can slip in between.
        if (target.storedSequence > sequence)
            return finished; // a job queued later has stored already
        // Traits measured for an analysis since re-published as another
        // object with the same id belong to the object published now.
        if (analysis->id != 0 && analysis->id == target.analysisIdentity.id)
            traits->madeFor = target.analysisIdentity.result;
        replaced = target.traits.exchange (std::move (traits));
        target.storedSequence = sequence;
    }
    return finished; // the replaced traits are released here, outside the lock
}
} // namespace voice::retune
