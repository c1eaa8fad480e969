/*
 * Computes log-mel frames, onset strength and frame RMS from samples, and holds a general in-place
 * FFT. The log-mel path windows two frames at a time, takes their magnitudes through PairSpectrum,
 * weights them with the mel filterbank and stores logarithms band by band. The functions over a
 * SignalBlock do the work on a range of frames and subtract the block's offset from signal
 * positions; the plain versions wrap a whole signal as one block. A block must therefore hold all
 * samples its frames read, reflected ones included.
 */
#include "analysis/SpectralFrontEnd.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <stdexcept>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
// The two conversions are inverses of each other; 1000 Hz lies at about 1000 mel.
double hzToMel (double hz) { return 2595.0 * std::log10 (1.0 + hz / 700.0); }
double melToHz (double mel) { return 700.0 * (std::pow (10.0, mel / 2595.0) - 1.0); }

// Subtracting 1 flips the lowest set bit and those below it: 8 & 7 is 0, but 6 & 5 is 4. Zero
// would pass that test, hence the first condition.
bool isPowerOfTwo (int n) { return n > 0 && (n & (n - 1)) == 0; }

int log2Of (int n)
{
    int bits = 0;
    while ((1 << (bits + 1)) <= n)
        ++bits;
    return bits;
}

// Returns the size it has checked, so it can stand in initialisers and size expressions ahead of
// any allocation.
int checkedSize (int n)
{
    if (! isPowerOfTwo (n))
        throw std::invalid_argument ("Fft: the size must be a power of two");
    return n;
}

std::vector<int> makeBitReverse (int n)
{
    const int bits = log2Of (checkedSize (n));
    std::vector<int> table (static_cast<size_t> (n));

    for (int i = 0; i < n; ++i)
    {
        int r = 0;
        // Moves bit b to the mirrored place: for n = 8, index 3 (011) becomes 6 (110).
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        table[static_cast<size_t> (i)] = r;
    }

    return table;
}

std::vector<double> makeTrigTable (int n, bool sine)
{
    // Half a turn is enough, as the butterflies get the other half by subtracting.
    std::vector<double> table (static_cast<size_t> (checkedSize (n) / 2));

    for (size_t h = 0; h < table.size(); ++h)
    {
        const double angle = 2.0 * std::numbers::pi * static_cast<double> (h) / n;
        table[h] = sine ? std::sin (angle) : std::cos (angle);
    }

    return table;
}

// Stage with half-length h keeps its h twiddles at offset h - 1.
std::vector<double> makeStageTable (const std::vector<double>& trig, int n)
{
    std::vector<double> stages;
    stages.reserve (static_cast<size_t> (std::max (0, n - 1)));

    // For n = 8 this stores trig entry 0, then 0 and 2, then 0 to 3: n - 1 values in all. The
    // earlier stages add up to half - 1 entries, and the butterflies then read each stage's
    // twiddles in sequence.
    for (int half = 1; half < n; half *= 2)
    {
        const int step = n / (2 * half);
        for (int k = 0; k < half; ++k)
            stages.push_back (trig[static_cast<size_t> (k * step)]);
    }

    return stages;
}

/*  Magnitude spectra of two real frames at a time. Each frame of N samples
    goes through a complex FFT of N / 2 points (even samples in the real part,
    odd ones in the imaginary part; one pass of twiddles separates the
    halves), and the two frames travel side by side in the two lanes of a
    vector, so every butterfly works on both. */
using Pair = double __attribute__ ((vector_size (16)));

// Call load before each magnitudes: the transform overwrites re and im, so a second magnitudes
// would work on already transformed data. These buffers belong to the object, so one instance
// cannot serve two threads at once.
class PairSpectrum
{
public:
    explicit PairSpectrum (int n)
        : half (n / 2),
          bitReverse (makeBitReverse (n / 2)),
          stageCos (makeStageTable (makeTrigTable (n / 2, false), n / 2)),
          stageSin (makeStageTable (makeTrigTable (n / 2, true), n / 2)),
          re (static_cast<size_t> (n / 2)), im (static_cast<size_t> (n / 2))
    {
        // Runs up to and including half, since the separated spectrum has N / 2 + 1 bins.
        for (int k = 0; k <= half; ++k)
        {
            const double angle = 2.0 * std::numbers::pi * k / n;
            postCos.push_back (std::cos (angle));
            postSin.push_back (std::sin (angle));
        }
    }

    /** Loads the two frames (N windowed samples each), already permuting. */
    void load (const double* first, const double* second) noexcept
    {
        for (int m = 0; m < half; ++m)
        {
            // Samples are written straight to their bit-reversed slots because the butterflies
            // expect that order and leave the bins in natural order.
            const auto slot = static_cast<size_t> (bitReverse[static_cast<size_t> (m)]);
            re[slot] = Pair { first[2 * m], second[2 * m] };
            im[slot] = Pair { first[2 * m + 1], second[2 * m + 1] };
        }
    }

    /** Magnitudes of bins 0 .. N / 2 of both frames. */
    void magnitudes (Pair* out) noexcept
    {
        butterflies();

        for (int k = 0; k <= half; ++k)
        {
            // Bins k and N / 2 - k of the half-size transform, which repeats every N / 2.
            const auto a = static_cast<size_t> (k == half ? 0 : k);
            const auto b = static_cast<size_t> (k == 0 ? 0 : half - k);
            // The even samples' spectrum is the conjugate-symmetric part of the half-size
            // transform and the odd samples' spectrum is the rest divided by i. That holds because
            // both sample sets are real.
            const Pair evenRe = 0.5 * (re[a] + re[b]);
            const Pair evenIm = 0.5 * (im[a] - im[b]);
            const Pair oddRe = 0.5 * (im[a] + im[b]);
            const Pair oddIm = -0.5 * (re[a] - re[b]);
            const double c = postCos[static_cast<size_t> (k)], s = postSin[static_cast<size_t> (k)];
            // Joins them as even plus odd times (c - i s), the twiddle of bin k in the full-size
            // transform.
            const Pair xRe = evenRe + oddRe * c + oddIm * s;
            const Pair xIm = evenIm + oddIm * c - oddRe * s;
            out[k] = squareRoot (xRe * xRe + xIm * xIm);
        }
    }

private:
    static Pair squareRoot (Pair v) noexcept
    {
       #if defined (__SSE2__)
        return _mm_sqrt_pd (v);
       #else
        return Pair { std::sqrt (v[0]), std::sqrt (v[1]) };
       #endif
    }

    void butterflies() noexcept
    {
        // The first stage has only the twiddle 1.
        for (int s = 0; s + 1 < half; s += 2)
        {
            const auto a = static_cast<size_t> (s), b = a + 1;
            const Pair r = re[b], i = im[b];
            re[b] = re[a] - r;
            im[b] = im[a] - i;
            re[a] = re[a] + r;
            im[a] = im[a] + i;
        }

        // Starts at 2 as the stage above has handled length 1; its twiddle is still in the tables,
        // so the offset h - 1 holds here too.
        for (int h = 2; h < half; h *= 2)
        {
            const double* c = stageCos.data() + (h - 1);
            const double* d = stageSin.data() + (h - 1);

            for (int start = 0; start < half; start += 2 * h)
            {
                Pair* reA = re.data() + start;
                Pair* imA = im.data() + start;
                Pair* reB = reA + h;
                Pair* imB = imA + h;

                for (int k = 0; k < h; ++k)
                {
                    // Multiplies by c - i d, which makes this the forward transform. Both products
                    // are taken before B is overwritten, and B is written before A changes,
                    // because both results need the old A.
                    const Pair tRe = reB[k] * c[k] + imB[k] * d[k];
                    const Pair tIm = imB[k] * c[k] - reB[k] * d[k];
                    reB[k] = reA[k] - tRe;
                    imB[k] = imA[k] - tIm;
                    reA[k] = reA[k] + tRe;
                    imA[k] = imA[k] + tIm;
                }
            }
        }
    }

    int half;
    std::vector<int> bitReverse;
    std::vector<double> stageCos, stageSin, postCos, postSin;
    std::vector<Pair> re, im;
};
} // namespace

//==============================================================================
std::vector<float> melFilterbank (const MelConfig& config)
{
    const int bins = config.fftSize / 2 + 1;
    const int bands = std::max (0, config.bands);
    std::vector<float> weights (static_cast<size_t> (bands) * static_cast<size_t> (bins), 0.0f);

    const double lowMel = hzToMel (config.minHz);
    const double highMel = hzToMel (config.maxHz);
    // Each triangle uses three neighbouring edges, so the bands need two more than their number.
    // The edges are evenly spaced in mel, which widens the bands in Hz as they go up.
    std::vector<double> edges (static_cast<size_t> (bands + 2));

    for (size_t i = 0; i < edges.size(); ++i)
        edges[i] = melToHz (lowMel + static_cast<double> (i) * (highMel - lowMel) / (bands + 1));

    for (int b = 0; b < bands; ++b)
    {
        const double lower = edges[static_cast<size_t> (b)];
        const double centre = edges[static_cast<size_t> (b + 1)];
        const double upper = edges[static_cast<size_t> (b + 2)];
        // Scales each triangle to unit area in Hz, so wide bands do not weigh more than narrow
        // ones.
        const double area = 2.0 / (upper - lower);

        for (int k = 0; k < bins; ++k)
        {
            const double f = k * config.sampleRate / config.fftSize;
            const double rising = (f - lower) / (centre - lower);
            const double falling = (upper - f) / (upper - centre);
            // The lower of the two slopes forms the triangle and the clip at zero removes what
            // lies outside. With edges 100, 200 and 300 Hz, a bin at 150 Hz has slopes 0.5 and 1.5
            // and gets 0.5 * 0.01 = 0.005.
            weights[static_cast<size_t> (b * bins + k)] = static_cast<float> (std::max (0.0, std::min (falling, rising)) * area);
        }
    }

    return weights;
}

//==============================================================================
Fft::Fft (int n)
    : size (checkedSize (n)),
      bitReverse (makeBitReverse (n)),
      cosTable (makeTrigTable (n, false)),
      sinTable (makeTrigTable (n, true)),
      stageCos (makeStageTable (cosTable, n)),
      stageSin (makeStageTable (sinTable, n))
{
}

// Works in place on size values in each array and applies no scaling to the result.
void Fft::transform (double* re, double* im) const noexcept
{
    for (int i = 0; i < size; ++i)
    {
        const int j = bitReverse[static_cast<size_t> (i)];

        // Swaps each pair once; without the test the later visit would undo the swap.
        if (i < j)
        {
            std::swap (re[i], re[j]);
            std::swap (im[i], im[j]);
        }
    }

    butterflies (re, im);
}

void Fft::butterflies (double* re, double* im) const noexcept
{
    // Each pass joins neighbouring transforms of length half into ones twice as long, until one
    // covers all the data. A size of 1 needs no pass.
    for (int half = 1; half < size; half *= 2)
    {
        const double* c = stageCos.data() + (half - 1);
        const double* d = stageSin.data() + (half - 1);

        for (int start = 0; start < size; start += 2 * half)
        {
            double* reA = re + start;
            double* imA = im + start;
            double* reB = reA + half;
            double* imB = imA + half;

            for (int k = 0; k < half; ++k)
            {
                const double tRe = reB[k] * c[k] + imB[k] * d[k];
                const double tIm = imB[k] * c[k] - reB[k] * d[k];
                reB[k] = reA[k] - tRe;
                imB[k] = imA[k] - tIm;
                reA[k] = reA[k] + tRe;
                imA[k] = imA[k] + tIm;
            }
        }
    }
}

//==============================================================================
std::uint64_t melFrameCount (std::uint64_t count, const MelConfig& config)
{
    if (config.hop <= 0)
        throw std::invalid_argument ("melFrameCount: the hop must be positive");

    // Frames are centred on multiples of the hop, starting at sample 0. With a hop of 160, 320
    // samples give 3 frames, and an empty signal still gives one.
    return count / static_cast<std::uint64_t> (config.hop) + 1;
}

std::vector<float> logMel (const float* samples, std::uint64_t count, const MelConfig& config,
                           const std::function<void()>& poll)
{
    const std::uint64_t frames = melFrameCount (count, config);
    const auto bands = static_cast<size_t> (std::max (0, config.bands));
    std::vector<float> result (bands * frames, static_cast<float> (std::log (config.logFloor)));
    logMelFrames ({ samples, 0, count, count }, config, 0, frames, result.data(), poll);
    return result;
}

// result is laid out for the whole signal, bands x all frames, and only columns firstFrame to
// lastFrame are written. Separate ranges can thus fill one array.
void logMelFrames (const SignalBlock& block, const MelConfig& config, std::uint64_t firstFrame, std::uint64_t lastFrame,
                   float* result, const std::function<void()>& poll)
{
    const std::uint64_t count = block.length;
    const std::uint64_t frames = melFrameCount (count, config);
    const auto bands = static_cast<size_t> (std::max (0, config.bands));
    const auto floorValue = static_cast<float> (std::log (config.logFloor));

    // Done before the early return, so an empty signal gets floor values; later only energies
    // above the floor replace them.
    for (size_t b = 0; b < bands; ++b)
        std::fill (result + b * frames + firstFrame, result + b * frames + lastFrame, floorValue);

    if (count == 0)
        return;

    const int n = checkedSize (config.fftSize);
    if (n < 4)
        throw std::invalid_argument ("logMel: the FFT size must be at least 4");

    const int bins = n / 2 + 1;

    // Each band as the contiguous run of its non-zero weights.
    struct BandRun { int first = 0, length = 0; size_t offset = 0; };
    // The triangles cover few bins each, so storing just their runs spares the inner loop the zero
    // weights.
    const std::vector<float> bank = melFilterbank (config);
    std::vector<BandRun> runs (bands);
    std::vector<double> runWeights;

    for (size_t b = 0; b < bands; ++b)
    {
        const float* row = bank.data() + b * static_cast<size_t> (bins);
        int first = -1, last = -1;

        for (int k = 0; k < bins; ++k)
        {
            if (! std::equal_to<float>() (row[k], 0.0f))
            {
                if (first < 0)
                    first = k;
                last = k;
            }
        }

        // A band too narrow to contain a bin keeps length 0, and its output stays at the floor.
        if (first < 0)
            continue;

        runs[b] = { first, last - first + 1, runWeights.size() };
        for (int k = first; k <= last; ++k)
            runWeights.push_back (row[k]);
    }

    std::vector<double> window (static_cast<size_t> (n));
    // The divisor is n, not n - 1, so the window is periodic: 0 at the first sample, 1 at n / 2,
    // and no closing zero.
    for (int i = 0; i < n; ++i)
        window[static_cast<size_t> (i)] = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / n);

    PairSpectrum spectrum (n);
    std::vector<Pair> magnitudes (static_cast<size_t> (bins));
    std::vector<double> windowed (2 * static_cast<size_t> (n), 0.0);
    const auto length = static_cast<std::int64_t> (count);
    const auto offset = static_cast<std::int64_t> (block.offset);
    const float* samples = block.samples;
    // The length of one reflection there and back. It is 0 for a single sample, which is why the
    // modulo below runs only for longer signals.
    const auto period = 2 * (length - 1);
    const auto hop = static_cast<std::int64_t> (config.hop);

    // The windowed frame centred on sample t * hop.
    auto windowFrame = [&] (std::uint64_t t, double* out) {
        const auto start = static_cast<std::int64_t> (t) * hop - n / 2;

        // Frames wholly inside the signal skip the index mapping.
        if (start >= 0 && start + n <= length)
        {
            const float* x = samples + (start - offset);
            for (int j = 0; j < n; ++j)
                out[j] = window[static_cast<size_t> (j)] * x[j];
            return;
        }

        // Near the ends: reflect about the first and last samples (without
        // repeating them), as often as the frame needs.
        for (int j = 0; j < n; ++j)
        {
            std::int64_t source = 0;

            if (length > 1)
            {
                // The remainder of a negative number is negative in C++, hence the added period
                // and second modulo. With 5 samples the period is 8: position -1 gives 7 and reads
                // sample 1, and position 5 reads sample 3.
                const auto u = (((start + j) % period) + period) % period;
                source = u <= length - 1 ? u : period - u;
            }

            out[j] = window[static_cast<size_t> (j)] * samples[source - offset];
        }
    };

    for (std::uint64_t t = firstFrame; t < lastFrame; t += 2)
    {
        // Polled before the first pair and then every 1024 frames; t moves in twos, so the
        // multiples are always met.
        if (poll && ((t - firstFrame) % 1024) == 0)
            poll();

        // An odd range leaves its last frame alone. The other lane then holds old data, and its
        // result is not stored.
        const bool second = t + 1 < lastFrame;
        windowFrame (t, windowed.data());
        if (second)
            windowFrame (t + 1, windowed.data() + n);

        spectrum.load (windowed.data(), windowed.data() + n);
        spectrum.magnitudes (magnitudes.data());

        for (size_t b = 0; b < bands; ++b)
        {
            const BandRun& run = runs[b];
            if (run.length == 0)
                continue;

            const double* w = runWeights.data() + run.offset;
            const Pair* m = magnitudes.data() + run.first;
            Pair energy {};

            // Sums weighted magnitudes, not squares, for both frames at once.
            for (int k = 0; k < run.length; ++k)
                energy += w[k] * m[k];

            float* out = result + b * frames + t;

            // The comparison also keeps the logarithm away from zero.
            if (energy[0] > config.logFloor)
                out[0] = static_cast<float> (std::log (energy[0]));

            // A band's frames lie next to each other, so the second frame is the next value.
            if (second && energy[1] > config.logFloor)
                out[1] = static_cast<float> (std::log (energy[1]));
        }
    }

}

//==============================================================================
std::vector<float> onsetStrength (const float* samples, int count, double sampleRate,
                                  const double* frameTimes, int frames, double hopSeconds)
{
    const auto length = static_cast<std::uint64_t> (std::max (0, count));
    std::vector<float> activity (static_cast<size_t> (std::max (0, frames)), 0.0f);
    onsetActivity ({ samples, 0, length, length }, sampleRate, frameTimes, 0, std::max (0, frames), hopSeconds, activity.data());
    return onsetStrengthOf (activity);
}

void onsetActivity (const SignalBlock& block, double sampleRate, const double* frameTimes, std::int64_t first,
                    std::int64_t last, double hopSeconds, float* activity)
{
    // Half a hop in samples, rounded: 16000 Hz and 0.01 s give 80, so a frame covers 160
    // differences. At least 1, so a tiny hop still leaves a range.
    const int halfHop = std::max (1, static_cast<int> (std::floor (sampleRate * hopSeconds * 0.5 + 0.5)));
    const auto count = static_cast<std::int64_t> (block.length);
    const auto offset = static_cast<std::int64_t> (block.offset);
    const float* samples = block.samples;

    for (auto i = first; i < last; ++i)
    {
        // activity starts at the range's first frame, whereas frameTimes is indexed by the frame's
        // number in the whole signal.
        float& value = activity[i - first];
        value = 0.0f;
        const auto centre = static_cast<std::int64_t> (std::floor (sampleRate * frameTimes[i] + 0.5));
        // Starts no lower than 1 because each difference also reads the sample before.
        const auto lo = std::max<std::int64_t> (1, centre - halfHop);
        const auto hi = std::min (centre + halfHop, count);

        // A frame centred beyond the signal has nothing to measure and keeps 0.
        if (lo >= hi)
            continue;

        double sum = 0.0;
        for (auto k = lo; k < hi; ++k)
            sum += std::abs (static_cast<double> (samples[k - offset]) - static_cast<double> (samples[k - 1 - offset]));

        // Divides by the differences actually summed, so frames cut off at the ends are not
        // understated.
        value = static_cast<float> (sum / static_cast<double> (hi - lo));
    }
}

std::vector<float> onsetStrengthOf (const std::vector<float>& activity)
{
    std::vector<float> strength (activity.size(), 0.0f);

    // The first two frames stay 0, as they lack the two predecessors needed for comparison.
    for (size_t i = 2; i < activity.size(); ++i)
    {
        const double before = (static_cast<double> (activity[i - 2]) + activity[i - 1]) / 2.0;
        // A rise in level, as a ratio: activity going from 0.01, 0.01 to 0.02 gives about 0.69.
        // The small constant avoids the logarithm of zero and damps changes near silence. Falls
        // are cut to 0 below.
        const double rise = std::log (activity[i] + 1e-5) - std::log (before + 1e-5);
        strength[i] = static_cast<float> (std::max (0.0, rise));
    }

    return strength;
}

std::vector<double> frameRms (const float* samples, int count, int frames, int hop, int window)
{
    std::vector<double> rms (static_cast<size_t> (std::max (0, frames)), 0.0);
    const auto length = static_cast<std::uint64_t> (std::max (0, count));
    frameRmsOf ({ samples, 0, length, length }, 0, std::max (0, frames), hop, window, rms.data());
    return rms;
}

void frameRmsOf (const SignalBlock& block, std::int64_t first, std::int64_t last, int hop, int window, double* out)
{
    const auto offset = static_cast<std::int64_t> (block.offset);

    for (auto i = first; i < last; ++i)
    {
        out[i - first] = 0.0;
        if (window <= 0)
            continue;

        // The window is centred on the frame's hop position, so it starts before the signal for
        // the first frames.
        const auto start = static_cast<std::int64_t> (hop) * i - window / 2;
        // Limits j to the samples that exist; if there are none, the loop is skipped and the
        // result is 0.
        const auto from = std::max<std::int64_t> (0, -start);
        const auto to = std::min<std::int64_t> (window, static_cast<std::int64_t> (block.length) - start);
        double sum = 0.0;

        for (auto j = from; j < to; ++j)
        {
            const double x = block.samples[start + j - offset];
            sum += x * x;
        }

        // Divides by the full window, so missing samples count as silence. With a window of 1024,
        // frame 0 sees only 512 samples, and a constant 1 gives about 0.71.
        out[i - first] = std::sqrt (sum / window);
    }
}
