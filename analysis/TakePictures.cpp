#include "analysis/TakePictures.h"
#include "analysis/SpectralFrontEnd.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace
{
constexpr int kBands = 200;
constexpr int kHarmonics = 32;
constexpr int64_t kStopEvery = 1024;

bool stopAsked (const StopPredicate& shouldStop, int64_t frame)
{
    return shouldStop && frame % kStopEvery == 0 && shouldStop();
}

// N = 2^round (log2 (rate x seconds)); at least 4 so the half-size transform exists.
int windowSize (double sampleRate, double seconds)
{
    const double bits = std::round (std::log2 (sampleRate * seconds));
    return 1 << static_cast<int> (std::clamp (bits, 2.0, 20.0));
}

// The existing transform with its butterfly passes opened, so a frame can be
// loaded straight into bit-reversed order.
class LoadedFft : public Fft
{
public:
    using Fft::Fft;
    using Fft::butterflies;
};

/*  One analysis window: a periodic Hann window of N samples (single
    precision, as drawn) with its amplitude correction, applied centred on a
    sample and transformed as a real signal through a complex transform of
    N / 2 points. Only the bins asked for are finished, so a window used for
    the low bands alone costs little beyond its transform. */
class WindowedSpectrum
{
public:
    explicit WindowedSpectrum (int n)
        : size (n), half (n / 2), fft (n / 2),
          window (static_cast<size_t> (n)),
          re (static_cast<size_t> (n / 2)), im (static_cast<size_t> (n / 2)),
          power (static_cast<size_t> (n / 2 + 1), 0.0)
    {
        double sum = 0.0;
        for (int j = 0; j < n; ++j)
        {
            window[static_cast<size_t> (j)] = static_cast<float> (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * j / n));
            sum += window[static_cast<size_t> (j)];
        }
        norm = 2.0 / sum;
        normSquared = norm * norm;

        for (int k = 0; k <= half; ++k)
        {
            const double angle = 2.0 * std::numbers::pi * k / n;
            postCos.push_back (std::cos (angle));
            postSin.push_back (std::sin (angle));
        }
    }

    /** Windows the samples around centre (zeros outside the take) and
        finishes the squared magnitudes, times norm squared, of bins
        0..lastBin. */
    void measure (const float* samples, int64_t count, int64_t centre, int lastBin) noexcept
    {
        const int64_t first = centre - half;
        const int* reverse = fft.bitReverse.data();
        const float* w = window.data();

        if (first >= 0 && first + size <= count)
        {
            const float* x = samples + first;
            for (int m = 0; m < half; ++m)
            {
                const auto slot = static_cast<size_t> (reverse[m]);
                re[slot] = static_cast<double> (x[2 * m] * w[2 * m]);
                im[slot] = static_cast<double> (x[2 * m + 1] * w[2 * m + 1]);
            }
        }
        else
        {
            // Near the ends of the take: positions outside it are zero.
            auto at = [&] (int r)
            {
                const int64_t i = first + r;
                return i >= 0 && i < count ? static_cast<double> (samples[i] * w[r]) : 0.0;
            };

            for (int m = 0; m < half; ++m)
            {
                const auto slot = static_cast<size_t> (reverse[m]);
                re[slot] = at (2 * m);
                im[slot] = at (2 * m + 1);
            }
        }

        fft.butterflies (re.data(), im.data());

        // Even and odd samples travelled as one complex signal; one pass of
        // twiddles separates them into the real signal's bins.
        const int last = std::clamp (lastBin, 0, half);
        for (int k = 0; k <= last; ++k)
        {
            const auto a = static_cast<size_t> (k == half ? 0 : k);
            const auto b = static_cast<size_t> (k == 0 ? 0 : half - k);
            const double evenRe = 0.5 * (re[a] + re[b]);
            const double evenIm = 0.5 * (im[a] - im[b]);
            const double oddRe = 0.5 * (im[a] + im[b]);
            const double oddIm = -0.5 * (re[a] - re[b]);
            const double c = postCos[static_cast<size_t> (k)], s = postSin[static_cast<size_t> (k)];
            const double xRe = evenRe + oddRe * c + oddIm * s;
            const double xIm = evenIm + oddIm * c - oddRe * s;
            power[static_cast<size_t> (k)] = (xRe * xRe + xIm * xIm) * normSquared;
        }
    }

    const double* powers() const noexcept { return power.data(); }

    const int size, half;
    double norm = 1.0;

private:
    LoadedFft fft;
    std::vector<float> window;
    std::vector<double> re, im, power, postCos, postSin;
    double normSquared = 1.0;
};

// The three windows of both pictures, longest first.
constexpr std::array<double, 3> kWindowSeconds { 0.093, 0.046, 0.023 };

/*  What one spectrum band reads: which window, and either nothing (above
    the window's range), one interpolated bin (narrower than a bin) or the
    mean power of a range of bins. */
struct BandRead
{
    enum class Kind { none, interpolated, range } kind = Kind::none;
    int window = 0;
    int lo = 0, hi = 0;  // the bin (interpolated: lo and lo + 1) or the range lo..hi
    double fraction = 0.0;
};

std::array<BandRead, kBands> bandPlan (double sampleRate, const std::array<int, 3>& sizes)
{
    std::array<BandRead, kBands> plan {};
    const double widthFactor = std::sqrt (std::pow (320.0, 1.0 / 199.0)) - 1.0;

    for (int k = 0; k < kBands; ++k)
    {
        const double f = 50.0 * std::pow (320.0, k / 199.0);
        auto& band = plan[static_cast<size_t> (k)];

        // The shortest window whose two bins still fit in 12 % of the band's frequency.
        band.window = 2.0 * sampleRate / sizes[2] <= 0.12 * f ? 2 : (2.0 * sampleRate / sizes[1] <= 0.12 * f ? 1 : 0);

        const int n = sizes[static_cast<size_t> (band.window)];
        const double c = f * n / sampleRate;
        const double hw = widthFactor * c;

        if (c >= n / 2 - 1)
        {
            band.kind = BandRead::Kind::none;
        }
        else if (hw < 1.0)
        {
            band.kind = BandRead::Kind::interpolated;
            band.lo = static_cast<int> (std::floor (c));
            band.hi = band.lo + 1;
            band.fraction = c - std::floor (c);
        }
        else
        {
            band.kind = BandRead::Kind::range;
            band.lo = static_cast<int> (std::ceil (c - hw));
            band.hi = std::min (static_cast<int> (std::floor (c + hw)), n / 2);
        }
    }

    return plan;
}

template <typename T>
T selectAt (std::vector<T> values, size_t position)
{
    const auto at = values.begin() + static_cast<std::ptrdiff_t> (position);
    std::nth_element (values.begin(), at, values.end());
    return *at;
}

/*  What selectAt gives over the count values valueAt (0) ... valueAt
    (count - 1), without copying them: two counting passes over the order
    keys of the floats (the high 16 bits, then the low 16 bits within the
    chosen high ones) find the value at position exactly. With a NaN among
    the values it selects from a copy, as NaN has no place in the order. */
template <typename ValueAt>
float selectInPlace (size_t count, const ValueAt& valueAt, size_t position)
{
    const auto keyOf = [] (float value)
    {
        uint32_t bits = 0;
        std::memcpy (&bits, &value, sizeof (bits));
        return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
    };

    std::vector<uint64_t> counts (65536, 0);
    for (size_t j = 0; j < count; ++j)
    {
        const float value = valueAt (j);
        if (std::isnan (value))
        {
            std::vector<float> values (count);
            for (size_t i = 0; i < count; ++i)
                values[i] = valueAt (i);
            return selectAt (std::move (values), position);
        }
        ++counts[keyOf (value) >> 16];
    }

    // The bucket holding the position, then the rank inside it.
    const auto pick = [&counts] (uint64_t& rank)
    {
        uint32_t bucket = 0;
        while (rank >= counts[bucket])
            rank -= counts[bucket++];
        return bucket;
    };

    uint64_t rank = position;
    const uint32_t high = pick (rank);
    std::fill (counts.begin(), counts.end(), 0);
    for (size_t j = 0; j < count; ++j)
    {
        const uint32_t key = keyOf (valueAt (j));
        if ((key >> 16) == high)
            ++counts[key & 0xffffu];
    }
    const uint32_t key = (high << 16) | pick (rank);

    const uint32_t bits = (key & 0x80000000u) != 0 ? key & 0x7fffffffu : ~key;
    float value = 0.0f;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

// One (minimum, maximum) pair per group of `group` consecutive pairs.
std::vector<float> coarserPeaks (const std::vector<float>& finer, size_t group)
{
    const size_t pairs = finer.size() / 2;
    std::vector<float> out;
    out.reserve ((pairs + group - 1) / group * 2);

    for (size_t p = 0; p < pairs; p += group)
    {
        float lo = finer[2 * p], hi = finer[2 * p + 1];
        for (size_t q = p + 1, end = std::min (p + group, pairs); q < end; ++q)
        {
            lo = std::min (lo, finer[2 * q]);
            hi = std::max (hi, finer[2 * q + 1]);
        }
        out.push_back (lo);
        out.push_back (hi);
    }

    return out;
}
} // namespace

//==============================================================================
void buildPeaks (const std::vector<float>& samples, double sampleRate, AnalysisResult& result)
{
    auto level0 = std::make_shared<std::vector<float>>();
    level0->reserve (samples.size() / 4 + 2);

    for (size_t s = 0; s < samples.size(); s += 8)
    {
        float lo = samples[s], hi = samples[s];
        for (size_t i = s + 1, end = std::min (s + 8, samples.size()); i < end; ++i)
        {
            lo = std::min (lo, samples[i]);
            hi = std::max (hi, samples[i]);
        }
        level0->push_back (lo);
        level0->push_back (hi);
    }

    auto level1 = std::make_shared<std::vector<float>> (coarserPeaks (*level0, 8));
    auto level2 = std::make_shared<std::vector<float>> (coarserPeaks (*level1, 8));

    const size_t pairs = level1->size() / 2;
    if (pairs > 0)
    {
        // The loud end of the take (99.5th percentile of the 64-sample blocks) reaches full scale.
        std::vector<float> magnitudes (pairs);
        for (size_t p = 0; p < pairs; ++p)
            magnitudes[p] = std::max (-(*level1)[2 * p], (*level1)[2 * p + 1]);

        const float reference = selectAt (std::move (magnitudes), pairs * 995 / 1000);
        const float gain = 1.0f / std::max (reference, 0.0001f);

        for (auto* level : { level0.get(), level1.get(), level2.get() })
            for (auto& v : *level)
                v = std::clamp (v * gain, -1.0f, 1.0f);
    }

    result.peaks = { std::move (level0), std::move (level1), std::move (level2) };
    result.peaksSampleRate = sampleRate;
}

std::vector<uint8_t> measureSpectrum (const std::vector<float>& samples, double sampleRate, const StopPredicate& shouldStop)
{
    if (! (sampleRate > 0.0) || samples.size() < static_cast<size_t> (std::floor (0.05 * sampleRate)))
        return {};

    const double hop = 0.005 * sampleRate;
    const auto count = static_cast<int64_t> (samples.size());
    const auto frames = static_cast<int64_t> (std::floor (static_cast<double> (count) / hop)) + 1;

    const std::array<int, 3> sizes { windowSize (sampleRate, kWindowSeconds[0]), windowSize (sampleRate, kWindowSeconds[1]),
                                     windowSize (sampleRate, kWindowSeconds[2]) };
    const auto plan = bandPlan (sampleRate, sizes);

    // Each window finishes only the bins its bands read.
    std::array<int, 3> lastBin { -1, -1, -1 };
    for (const auto& band : plan)
        if (band.kind != BandRead::Kind::none)
            lastBin[static_cast<size_t> (band.window)] = std::max (lastBin[static_cast<size_t> (band.window)], band.hi);

    std::vector<WindowedSpectrum> windows;
    windows.reserve (3);
    for (const int n : sizes)
        windows.emplace_back (n);

    // The levels in blocks of frames, so that each block can go as soon as
    // it has been turned into bytes. A block (about 34 MB) is large enough
    // that the allocator maps it on its own and gives it back when freed.
    constexpr int64_t blockFrames = 42000;
    std::vector<std::vector<float>> blocks (static_cast<size_t> ((frames + blockFrames - 1) / blockFrames));

    for (int64_t g = 0; g < frames; ++g)
    {
        if (stopAsked (shouldStop, g))
            return {};

        auto& block = blocks[static_cast<size_t> (g / blockFrames)];
        if (g % blockFrames == 0)
            block.resize (static_cast<size_t> (std::min (blockFrames, frames - g)) * kBands);

        const auto centre = std::llround (static_cast<double> (g) * hop);
        for (size_t w = 0; w < windows.size(); ++w)
            if (lastBin[w] >= 0)
                windows[w].measure (samples.data(), count, centre, lastBin[w]);

        float* out = block.data() + (g % blockFrames) * kBands;
        for (size_t k = 0; k < plan.size(); ++k)
        {
            const auto& band = plan[k];
            const double* p = windows[static_cast<size_t> (band.window)].powers();
            double power = 0.0;

            if (band.kind == BandRead::Kind::interpolated)
            {
                const double m = (1.0 - band.fraction) * std::sqrt (p[band.lo]) + band.fraction * std::sqrt (p[band.hi]);
                power = m * m;
            }
            else if (band.kind == BandRead::Kind::range)
            {
                for (int b = band.lo; b <= band.hi; ++b)
                    power += p[b];
                power /= band.hi - band.lo + 1;
            }

            out[k] = static_cast<float> (10.0 * std::log10 (power + 1e-14));
        }
    }

    // The reference is the loud end of a sample of the levels (every 7th,
    // counted over all of them in order).
    const auto levelCount = static_cast<size_t> (frames) * kBands;
    const size_t blockSize = static_cast<size_t> (blockFrames) * kBands;
    const size_t sampledCount = (levelCount + 6) / 7;
    const auto sampledAt = [&] (size_t j) { return blocks[(7 * j) / blockSize][(7 * j) % blockSize]; };
    const double floorLevel = static_cast<double> (selectInPlace (sampledCount, sampledAt, sampledCount * 999 / 1000)) - 60.0;

    // Reserved, not filled: the bytes take memory only as the blocks they
    // replace go.
    std::vector<uint8_t> bytes;
    bytes.reserve (levelCount);
    for (auto& block : blocks)
    {
        for (const float level : block)
            bytes.push_back (static_cast<uint8_t> (std::lround (std::clamp ((level - floorLevel) / 60.0, 0.0, 1.0) * 255.0)));
        std::vector<float>().swap (block);
    }

    return bytes;
}

std::vector<uint8_t> measureHarmonics (const std::vector<float>& samples, double sampleRate, const AnalysisResult& result,
                                       const StopPredicate& shouldStop)
{
    const auto frames = static_cast<int64_t> (result.f0.size());
    constexpr float unmeasured = -1000.0f;
    std::vector<float> levels (static_cast<size_t> (frames) * kHarmonics, unmeasured);

    if (! (sampleRate > 0.0))
        return std::vector<uint8_t> (levels.size(), 0);

    const double top = std::min (sampleRate / 2.0, 16000.0);
    const auto count = static_cast<int64_t> (samples.size());
    WindowedSpectrum longWindow (windowSize (sampleRate, kWindowSeconds[0]));
    WindowedSpectrum middleWindow (windowSize (sampleRate, kWindowSeconds[1]));

    std::vector<float> frameLevel (static_cast<size_t> (frames), unmeasured);

    for (int64_t i = 0; i < frames; ++i)
    {
        if (stopAsked (shouldStop, i))
            return {};

        const double f0 = result.f0[static_cast<size_t> (i)];
        if (! (f0 > 0.0))
            continue;

        auto& window = f0 < 180.0 ? longWindow : middleWindow;
        const double binHz = sampleRate / window.size;
        const double reach = std::max (0.25 * f0 / binHz, 1.0);
        // The bins the last measured harmonic can reach.
        int lastBin = 0;
        for (int h = 1; h <= kHarmonics && h * f0 < top; ++h)
            lastBin = static_cast<int> (std::min (std::ceil (h * f0 / binHz + reach), static_cast<double> (window.half)));

        const auto centre = std::llround ((result.f0Start + static_cast<double> (i) * result.f0Hop) * sampleRate);
        window.measure (samples.data(), count, centre, lastBin);

        float* out = levels.data() + i * kHarmonics;
        float strongest = unmeasured;

        for (int h = 1; h <= kHarmonics && h * f0 < top; ++h)
        {
            const double c = h * f0 / binHz;
            const int lo = std::max (static_cast<int> (std::floor (c - reach)), 0);
            const int hi = static_cast<int> (std::min (std::ceil (c + reach), static_cast<double> (window.half)));

            double peak = 0.0;
            for (int b = lo; b <= hi; ++b)
                peak = std::max (peak, window.powers()[b]);

            const auto magnitude = static_cast<float> (std::sqrt (peak));
            out[h - 1] = 20.0f * std::log10 (magnitude + 1e-9f);
            strongest = std::max (strongest, out[h - 1]);
        }

        frameLevel[static_cast<size_t> (i)] = strongest;
    }

    std::vector<float> measured;
    for (const float level : frameLevel)
        if (level > -999.0f)
            measured.push_back (level);

    std::vector<uint8_t> bytes (levels.size(), 0);
    if (measured.empty())
        return bytes;

    const size_t position = measured.size() * 99 / 100;
    const double reference = selectAt (std::move (measured), position);

    for (int64_t i = 0; i < frames; ++i)
    {
        const double lf = frameLevel[static_cast<size_t> (i)];
        if (! (lf > -999.0))
            continue;

        // Loud frames show fully; within a frame, harmonics fade over 40 dB below its strongest.
        const double a = std::clamp ((lf - (reference - 45.0)) / 20.0, 0.0, 1.0);
        for (int h = 0; h < kHarmonics; ++h)
        {
            const double lh = levels[static_cast<size_t> (i * kHarmonics + h)];
            if (! (lh > -999.0))
                continue;

            const double b = std::clamp ((lh - (lf - 40.0)) / 40.0, 0.0, 1.0);
            if (a * b > 0.0)
                bytes[static_cast<size_t> (i * kHarmonics + h)] = static_cast<uint8_t> (std::max (std::lround (a * b * 255.0), 1L));
        }
    }

    return bytes;
}
