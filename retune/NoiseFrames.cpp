/*
 * Sorts the 10 ms frames of a take into breath, sibilant or neither. noiseMeasures yields each
 * frame's level and its share of high-frequency energy, and noiseClasses compares these with the
 * take's own noise floor, leaving out frames that have a pitch. Later passes then join, drop and
 * extend runs of equal class, and use phone times where they are given. These passes build on one
 * another's results, so their order matters.
 */
#include "retune/NoiseFrames.h"
#include "retune/SignalToolkit.h"
#include "words/NoisePhones.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace voice::retune
{
namespace
{
constexpr int64_t frameSize = 1024;
constexpr int64_t stopEvery = 4096;      // frames between two stop tests
constexpr int64_t clearAfterVoiced = 6;  // breath frames cleared after singing
constexpr int64_t shortestSibilant = 3;
constexpr int64_t shortestBreath = 15;

// True when some of the ascending times lies in [from, to].
bool anyTimeWithin (const std::vector<double>& times, double from, double to)
{
    const auto it = std::lower_bound (times.begin(), times.end(), from);
    return it != times.end() && *it <= to;
}
} // namespace

double noiseFloorDb (const std::vector<double>& levels)
{
    if (levels.empty())
        return 0.0;
    std::vector<double> v;
    // Levels of -100 dB or less, such as digital silence at -120, would drag the floor down, so
    // they count only when there is nothing else.
    for (const double l : levels)
        if (l > -100.0)
            v.push_back (l);
    if (v.empty())
        v = levels;
    std::sort (v.begin(), v.end());
    const auto m = (int64_t) v.size();
    // The floor is the 2 % quantile, interpolated between sorted neighbours: with 26 values q is
    // 0.5, halfway between the two lowest.
    const double q = (double) (m - 1) * 0.02;
    const auto i0 = (int64_t) q;
    return v[(size_t) i0] + (q - (double) i0) * (v[(size_t) std::min (i0 + 1, m - 1)] - v[(size_t) i0]);
}

NoiseBands noiseBands (double sampleRate)
{
    // At 48 kHz the bins are 85 and 341. The 0.48 keeps the upper bin below half the transform at
    // low rates. At 8 kHz low is 512 and high 491, so no bin counts as high and the share is 0.
    return { (int64_t) (4000.0 / sampleRate * (double) frameSize),
             (int64_t) (std::min (0.48 * sampleRate, 16000.0) / sampleRate * (double) frameSize) };
}

std::vector<std::pair<int64_t, int64_t>> classRuns (const std::vector<char>& classes, int64_t frames, char value)
{
    std::vector<std::pair<int64_t, int64_t>> runs;
    const auto n = std::min (frames, (int64_t) classes.size());
    for (int64_t i = 0; i < n;)
    {
        if (classes[(size_t) i] != value)
        {
            ++i;
            continue;
        }
        const auto start = i;
        while (i < n && classes[(size_t) i] == value)
            ++i;
        runs.emplace_back (start, i);
    }
    return runs;
}

void dropShortRuns (std::vector<char>& classes, char value, int64_t minimum)
{
    // classRuns has returned its complete list before the first fill, so clearing runs cannot
    // disturb the loop.
    for (const auto& [s, e] : classRuns (classes, (int64_t) classes.size(), value))
        if (e - s < minimum)
            std::fill (classes.begin() + s, classes.begin() + e, noiseclass::none);
}

NoiseMeasures noiseMeasures (const float* samples, int64_t count, double sampleRate, int64_t frames,
                             const std::function<bool()>& stop)
{
    std::vector<double> window ((size_t) frameSize);
    for (int64_t j = 0; j < frameSize; ++j)
        window[(size_t) j] = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * (double) j / (double) (frameSize - 1));
    const auto bands = noiseBands (sampleRate);

    NoiseMeasures measures;
    frames = std::max<int64_t> (0, frames);
    measures.levelDb.resize ((size_t) frames);
    measures.highShare.resize ((size_t) frames);
    std::vector<std::complex<double>> buffer ((size_t) frameSize);
    // Two frames per transform: frame i as the real part, frame i + 1 as the
    // imaginary part; the spectrum of each follows from the bins k and N - k.
    const auto windowed = [&] (int64_t frame, bool imaginary)
    {
        const auto centre = (int64_t) std::llround ((double) frame * 0.01 * sampleRate);
        double energy = 0.0;
        for (int64_t j = 0; j < frameSize; ++j)
        {
            // The window is centred on the frame's time, and positions outside the take count as
            // zero, so the first and last frames need no special case.
            const auto s = centre - frameSize / 2 + j;
            const double v = s >= 0 && s < count ? window[(size_t) j] * samples[s] : 0.0;
            auto& slot = buffer[(size_t) j];
            // The real pass overwrites the whole slot, clearing the last spectrum; the imaginary
            // pass keeps the real part and so must come second.
            slot = imaginary ? std::complex<double> (slot.real(), v) : std::complex<double> (v, 0.0);
            energy += v * v;
        }
        measures.levelDb[(size_t) frame] = 10.0 * std::log10 (1.0e-12 + energy / (double) frameSize);
    };
    for (int64_t i = 0; i < frames; i += 2)
    {
        // i advances by 2, so stopEvery must be even for the test to be met at each multiple. A
        // stop returns empty measures, which noiseFrames turns into a result without noise frames.
        if (i % stopEvery == 0 && stop && stop())
            return {};

        const bool pair = i + 1 < frames;
        windowed (i, false);
        if (pair)
            windowed (i + 1, true);
        fftInPlace (buffer, false);

        double lowA = 0.0, highA = 0.0, lowB = 0.0, highB = 0.0;
        for (int64_t k = 2; k < bands.high; ++k)
        {
            // For Z = A + iB with real inputs, A is (Z[k] + conj Z[N - k]) / 2 and B is (Z[k] -
            // conj Z[N - k]) / 2i. Squaring the halves gives the 0.25. Bins 0 and 1 are left out,
            // so a constant offset hardly counts.
            const auto z = buffer[(size_t) k], mirror = std::conj (buffer[(size_t) (frameSize - k)]);
            const double a = std::norm (z + mirror) * 0.25, b = std::norm (z - mirror) * 0.25;
            (k < bands.low ? lowA : highA) += a;
            (k < bands.low ? lowB : highB) += b;
        }
        // The tiny term makes the share of a silent frame 0 instead of 0 / 0.
        measures.highShare[(size_t) i] = highA / (highA + lowA + 1.0e-20);
        if (pair)
            measures.highShare[(size_t) (i + 1)] = highB / (highB + lowB + 1.0e-20);
    }
    return measures;
}

std::vector<char> noiseFrames (const float* samples, int64_t count, double sampleRate, const std::vector<double>& pitch,
                               const NoisePhones* phones, const std::function<bool()>& stop)
{
    const auto n = (int64_t) pitch.size();
    if (n == 0 || count <= 0 || ! (sampleRate > 0.0))
        return std::vector<char> ((size_t) n, noiseclass::none);
    const auto measures = noiseMeasures (samples, count, sampleRate, n, stop);
    if (measures.levelDb.empty())
        return std::vector<char> ((size_t) n, noiseclass::none);
    return noiseClasses (measures, pitch, phones);
}

std::vector<char> noiseClasses (const NoiseMeasures& measures, const std::vector<double>& pitch, const NoisePhones* phones)
{
    const auto n = std::min ({ (int64_t) pitch.size(), (int64_t) measures.levelDb.size(), (int64_t) measures.highShare.size() });
    std::vector<char> classes ((size_t) pitch.size(), noiseclass::none);
    if (n == 0)
        return classes;
    const auto& level = measures.levelDb;
    const auto& share = measures.highShare;
    const double floorDb = noiseFloorDb (level);
    const auto voiced = [&] (int64_t i) { return pitch[(size_t) i] > 0.0; };
    const auto above = [&] (int64_t i, double db) { return level[(size_t) i] > floorDb + db; };

    for (int64_t i = 0; i < n; ++i)
        if (! voiced (i) && above (i, 4.0) && share[(size_t) i] <= 0.6)
            classes[(size_t) i] = noiseclass::breath;

    // The decay after singing is not a breath.
    for (int64_t i = 0; i < n; ++i)
    {
        if (! voiced (i))
            continue;
        // Ends on the first unvoiced frame after the singing. The outer ++i may skip that frame,
        // as it cannot start a voiced run.
        while (i < n && voiced (i))
            ++i;
        for (int64_t k = i; k < std::min (i + clearAfterVoiced, n); ++k)
            if (classes[(size_t) k] == noiseclass::breath)
                classes[(size_t) k] = noiseclass::none;
    }

    // Runs after the clearing above, so a bright frame directly after singing can still become a
    // sibilant.
    for (int64_t i = 0; i < n; ++i)
        if (! voiced (i) && above (i, 10.0) && share[(size_t) i] > 0.6)
            classes[(size_t) i] = noiseclass::sibilant;

    // A breath frame right after a sibilant and before another joins them.
    for (int64_t p = 1; p + 1 < n; ++p)
        if (classes[(size_t) p] == noiseclass::breath && classes[(size_t) (p - 1)] == noiseclass::sibilant
            && (classes[(size_t) (p + 1)] == noiseclass::sibilant
                || (p + 2 < n && classes[(size_t) (p + 2)] == noiseclass::sibilant)))
            classes[(size_t) p] = noiseclass::sibilant;

    // Dropped sibilants become none, not breath, and so split a breath around them. Dropping them
    // first means that breath lengths are measured on what remains.
    dropShortRuns (classes, noiseclass::sibilant, shortestSibilant);
    dropShortRuns (classes, noiseclass::breath, shortestBreath);
    if (phones == nullptr)
        return classes;

    // A sibilant run needs a sibilant phone within 50 ms of it.
    for (const auto& [s, e] : classRuns (classes, n, noiseclass::sibilant))
        if (! anyTimeWithin (phones->sibilants, (double) s * 0.01 - 0.05, (double) e * 0.01 + 0.05))
            std::fill (classes.begin() + s, classes.begin() + e, noiseclass::none);

    // A sibilant phone brings in the bright unvoiced frames around it.
    const auto qualifies = [&] (int64_t i) { return ! voiced (i) && above (i, 3.0) && share[(size_t) i] > 0.25; };
    for (const double t : phones->sibilants)
    {
        if (! (t * 100.0 > -0.5 && t * 100.0 < (double) n)) // also skips times that are not numbers
            continue;
        // Rounding can still reach n: with 100 frames, t = 0.996 passes the test above but gives z
        // = 100.
        const auto z = (int64_t) std::llround (100.0 * t);
        if (z < 0 || z >= n)
            continue;
        bool near = false;
        for (int64_t i = std::max<int64_t> (0, z - 3); i < std::min (z + 4, n); ++i)
            near = near || classes[(size_t) i] == noiseclass::sibilant;
        if (near)
            continue;
        // a and b become the first and last qualifying frames within 4 of the phone. The run then
        // grows outwards while its neighbours qualify, and the fill covers everything from a to b,
        // including frames between them that do not qualify.
        int64_t a = -1, b = -1;
        for (int64_t i = std::max<int64_t> (0, z - 4); i < std::min (z + 5, n); ++i)
            if (qualifies (i))
            {
                if (a < 0)
                    a = i;
                b = i;
            }
        if (a < 0)
            continue;
        while (a > 0 && qualifies (a - 1))
            --a;
        while (b + 1 < n && qualifies (b + 1))
            ++b;
        std::fill (classes.begin() + a, classes.begin() + b + 1, noiseclass::sibilant);
    }
    // The phones may have added runs of only one or two frames, so the minimum length is applied
    // again.
    dropShortRuns (classes, noiseclass::sibilant, shortestSibilant);

    // Noise phones well inside a breath run make it speech.
    for (const auto& [s, e] : classRuns (classes, n, noiseclass::breath))
        if (anyTimeWithin (phones->noise, (double) (s + 6) * 0.01, (double) (e - 6) * 0.01))
            std::fill (classes.begin() + s, classes.begin() + e, noiseclass::none);
    return classes;
}
} // namespace voice::retune
