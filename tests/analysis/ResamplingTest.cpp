/*
 * Tests two resamplers that share a windowed-sinc design: resampleForAnalysis, which divides by
 * the sum of its kernel weights, and resampleAudio, which does not and so fades at the ends.
 * Synthetic tones and repeatable noise go through both and are held against hand-computed lengths,
 * a slow reference written here, and the expected behaviour in the pass and stop bands. The
 * remaining tests cover control of a run: the poll callback, the stop callback, and splitting over
 * threads, which must leave the result bit-identical.
 */
#include "analysis/Resampling.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <thread>

namespace
{
// The phase is computed in double from the sample index rather than accumulated, so a tone made at
// another rate lines up with a resampled one without drift.
std::vector<float> sine (double hz, double rate, size_t count, double amplitude = 0.5)
{
    std::vector<float> x (count);
    for (size_t i = 0; i < count; ++i)
        x[i] = static_cast<float> (amplitude * std::sin (2.0 * std::numbers::pi * hz * static_cast<double> (i) / rate));
    return x;
}

// A fixed seed makes each call with the same count return the same samples. The top 24 bits of the
// state fit a float exactly and are scaled to the range from -0.5 up to, but not including, 0.5.
std::vector<float> noise (size_t count)
{
    std::vector<float> x (count);
    std::uint32_t state = 12345;
    for (auto& v : x)
    {
        state = state * 1664525u + 1013904223u;
        v = static_cast<float> (state >> 8) / 16777216.0f - 0.5f;
    }
    return x;
}

// Covers from up to but not including to; to must be greater than from, or the division is by
// zero.
double rmsOf (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double> (x[i]) * x[i];
    return std::sqrt (sum / static_cast<double> (to - from));
}

// The size comparison comes first so that memcmp cannot read past the shorter vector. Comparing
// bits is stricter than ==, which would take 0.0 and -0.0 as equal.
bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}
} // namespace

TEST (Resampling, BesselI0MatchesTheLibrary)
{
    // The tolerance is relative, because the function starts at 1 for x = 0 and grows roughly
    // exponentially.
    for (double x : { 0.0, 0.5, 1.0, 3.0, 8.6, 9.0 })
        EXPECT_NEAR (besselI0 (x), std::cyl_bessel_i (0.0, x), 1e-11 * std::cyl_bessel_i (0.0, x)) << x;
}

TEST (Resampling, AnalysisKernelShape)
{
    // Going down, the kernel is stretched by the rate ratio: a cut-off of 1/3 turns 12 zero
    // crossings into 12 * 3 = 36 source samples on each side. At 128 steps per sample the table
    // has 2 * 36 * 128 + 2 = 9218 entries.
    const SincKernel down = resampleKernel (48000.0, 16000.0);
    EXPECT_DOUBLE_EQ (down.halfWidth, 36.0);
    EXPECT_EQ (down.table.size(), 9218u);
    EXPECT_DOUBLE_EQ (down.table[36 * 128], 1.0 / 3.0); // the centre: sinc 1, window 1, times the cut-off
    EXPECT_NEAR (down.table.front(), 0.0, 1e-12);

    // Going up, the cut-off stays at 1, so the half width is the plain 12 source samples and the
    // centre tap is 1.
    const SincKernel up = resampleKernel (16000.0, 48000.0);
    EXPECT_DOUBLE_EQ (up.halfWidth, 12.0);
    EXPECT_EQ (up.table.size(), static_cast<size_t> (std::ceil (2 * 12.0 * 128)) + 2);
    EXPECT_DOUBLE_EQ (up.table[12 * 128], 1.0);
}

TEST (Resampling, OutputLengths)
{
    // Lengths are count * to / from rounded to nearest: one sample at 48 kHz is 0.33 of an output
    // and gives none, two are 0.67 and give one, and 1000 samples from 44.1 to 48 kHz are 1088.4
    // and give 1088.
    struct Case { size_t count; double from, to; size_t analysis, audio; };
    const Case cases[] = {
        { 44100, 44100.0, 16000.0, 16000, 16000 },
        { 1, 48000.0, 16000.0, 0, 0 },
        { 2, 48000.0, 16000.0, 1, 1 },
        { 5, 16000.0, 48000.0, 15, 15 },
        { 1000, 44100.0, 48000.0, 1088, 1088 },
        { 0, 44100.0, 16000.0, 0, 0 },
        { 7, 16000.0, 16000.0, 7, 7 },
    };

    for (const auto& c : cases)
    {
        const auto x = noise (c.count);
        EXPECT_EQ (resampleForAnalysis (x.data(), c.count, c.from, c.to).size(), c.analysis) << c.count << " " << c.from;
        EXPECT_EQ (resampleAudio (x.data(), c.count, c.from, c.to).size(), c.audio) << c.count << " " << c.from;
    }
}

TEST (Resampling, EqualRatesCopy)
{
    // With equal rates no kernel may be applied, since even a centred one could change the last
    // bits.
    const auto x = noise (300);
    EXPECT_TRUE (sameBits (resampleForAnalysis (x.data(), x.size(), 22050.0, 22050.0), x));
    EXPECT_TRUE (sameBits (resampleAudio (x.data(), x.size(), 22050.0, 22050.0), x));
}

TEST (Resampling, RefusesRatesThatAreNotPositive)
{
    const auto x = noise (10);
    EXPECT_THROW (resampleForAnalysis (x.data(), x.size(), 0.0, 16000.0), std::invalid_argument);
    EXPECT_THROW (resampleAudio (x.data(), x.size(), 44100.0, -1.0), std::invalid_argument);
    EXPECT_THROW (resampleAudio (x.data(), x.size(), 44100.0, INFINITY), std::invalid_argument);
}

namespace
{
// The resamplers written out tap by tap, the slow and obvious way.
std::vector<double> referenceResample (const std::vector<float>& x, double from, double to, bool audio)
{
    // Output i sits at source position i / ratio. Taps within the half width of it are weighted
    // from a table centred at halfWidth * steps and summed in double.
    const double ratio = to / from;
    std::vector<double> table;
    double halfWidth = 0.0, steps = 0.0;

    if (audio)
    {
        // The audio kernel cuts off a little below the lower Nyquist frequency and keeps 32 zero
        // crossings per side, so it is wider and steeper than the analysis kernel.
        const double cut = std::min (ratio, 1.0) * 0.955;
        halfWidth = 32.0 / cut;
        steps = 512.0;
        for (size_t j = 0; j < static_cast<size_t> (std::ceil (halfWidth * 2 * steps)) + 2; ++j)
        {
            const double v = static_cast<double> (j) / steps - halfWidth;
            // The last entry of the table can lie beyond the half width, where the term turns
            // negative; the clamp keeps the square root below from giving NaN.
            const double w = std::max (0.0, 1.0 - (v / halfWidth) * (v / halfWidth));
            const double s = v * cut;
            const double sinc = std::abs (s) < 1e-300 ? 1.0 : std::sin (std::numbers::pi * s) / (std::numbers::pi * s);
            // Dividing by the Bessel value at 9 makes the window 1 at the centre, so the centre
            // tap equals the cut-off. Entries are rounded to float before they are widened again.
            table.push_back (static_cast<float> (std::cyl_bessel_i (0.0, 9.0 * std::sqrt (w)) * sinc * cut / std::cyl_bessel_i (0.0, 9.0)));
        }
    }
    else
    {
        // Only the table comes from the code under test here, so this branch checks the summing
        // and not the kernel; AnalysisKernelShape covers the kernel itself.
        const SincKernel k = resampleKernel (from, to);
        table = k.table;
        halfWidth = k.halfWidth;
        steps = 128.0;
    }

    // The two roundings treat exact halves differently: llrint goes to the even neighbour by
    // default, the floor form always goes up.
    const auto outputs = audio ? static_cast<size_t> (std::llrint (static_cast<double> (x.size()) * ratio))
                               : static_cast<size_t> (std::floor (static_cast<double> (x.size()) * to / from + 0.5));
    std::vector<double> y (outputs);
    const auto n = static_cast<long> (x.size());

    for (size_t i = 0; i < outputs; ++i)
    {
        const double pos = static_cast<double> (i) / ratio;
        double r = 0.0, s = 0.0;
        // Both bounds are clamped to the signal, so samples beyond its ends count as zero in the
        // audio sum and are left out of the weight sum s.
        for (long j = std::max (0L, static_cast<long> (std::ceil (pos - halfWidth))); j <= std::min (static_cast<long> (std::floor (pos + halfWidth)), n - 1); ++j)
        {
            // The lower bound on j's distance keeps u from going negative, so the conversion to
            // size_t below is well defined.
            const double u = (pos - static_cast<double> (j) + halfWidth) * steps;
            const auto k = static_cast<size_t> (u);
            // Weights between two table entries are interpolated linearly; a position whose right
            // neighbour is past the table counts as 0.
            const double w = k + 1 < table.size() ? table[k] + (table[k + 1] - table[k]) * (u - static_cast<double> (k)) : 0.0;
            r += x[static_cast<size_t> (j)] * w;
            s += w;
        }
        // Analysis output is a weighted mean, with 0 where hardly any weight was found; audio
        // output is the plain sum.
        y[i] = audio ? r : (s > 1e-6 ? r / s : 0.0);
    }

    return y;
}
} // namespace

TEST (Resampling, MatchesTheTapByTapComputation)
{
    // Whole-number rates take the precomputed phases inside the signal and
    // the tap-by-tap route at the ends; 44100.5 Hz takes it everywhere.
    const auto x = noise (3000);
    const std::pair<double, double> rates[] = { { 44100.0, 16000.0 }, { 48000.0, 16000.0 }, { 22050.0, 48000.0 },
                                                { 44100.0, 48000.0 }, { 44100.5, 16000.0 } };

    for (bool audio : { false, true })
    {
        for (auto [from, to] : rates)
        {
            const auto expected = referenceResample (x, from, to, audio);
            const auto y = audio ? resampleAudio (x.data(), x.size(), from, to)
                                 : resampleForAnalysis (x.data(), x.size(), from, to);
            // A hard stop, because the loop below indexes expected by the positions of y.
            ASSERT_EQ (y.size(), expected.size()) << from << " " << to;

            for (size_t i = 0; i < y.size(); ++i)
                ASSERT_NEAR (y[i], expected[i], 1e-6) << from << " " << to << " " << audio << " at " << i;
        }
    }
}

TEST (Resampling, TwoSamplesGiveTheirKernelWeightedMean)
{
    const float x[] = { 0.25f, -0.75f };
    const SincKernel k = resampleKernel (48000.0, 16000.0);
    // The only output is at source position 0. Sample 0 reads the table at (0 - 0 + 36) * 128,
    // sample 1 at (0 - 1 + 36) * 128.
    const double w0 = k.table[36 * 128], w1 = k.table[35 * 128]; // distances 0 and 1 source sample
    const auto y = resampleForAnalysis (x, 2, 48000.0, 16000.0);

    ASSERT_EQ (y.size(), 1u);
    EXPECT_FLOAT_EQ (y[0], static_cast<float> ((0.25 * w0 - 0.75 * w1) / (w0 + w1)));
}

TEST (Resampling, ConstantLevelAtTheEnds)
{
    const std::vector<float> x (4410, 0.5f);

    // Normalised: the level holds everywhere, the ends included.
    const auto analysis = resampleForAnalysis (x.data(), x.size(), 44100.0, 16000.0);
    for (float v : analysis)
        ASSERT_NEAR (v, 0.5f, 1e-5f);

    // Not normalised: the level holds inside and falls off over the half width.
    const auto audio = resampleAudio (x.data(), x.size(), 44100.0, 16000.0);
    // The first output sits on the first sample: half the kernel plus half
    // its centre tap (the cut-off, 0.955 * 16000 / 44100) are there.
    const double cut = 0.955 * 16000.0 / 44100.0;
    // With the numbers put in, cut is about 0.346 and the expected first output about 0.337
    // instead of 0.5.
    EXPECT_NEAR (audio.front(), 0.5 * (0.5 + 0.5 * cut), 0.01);
    EXPECT_NEAR (audio[40], 0.5f, 2e-3f); // beyond the half width of 33.5 outputs
    EXPECT_NEAR (audio[audio.size() / 2], 0.5f, 2e-3f);
    // 40 outputs from the end is again more than the half width of 33.5, so no tap is missing.
    EXPECT_NEAR (audio[audio.size() - 40], 0.5f, 2e-3f);
}

TEST (Resampling, PassesTheBandAndRemovesWhatWouldAlias)
{
    for (int quality = 0; quality < 2; ++quality)
    {
        auto run = [quality] (const std::vector<float>& x) {
            return quality == 0 ? resampleForAnalysis (x.data(), x.size(), 44100.0, 16000.0)
                                : resampleAudio (x.data(), x.size(), 44100.0, 16000.0);
        };

        // A 1 kHz tone comes out as the same tone at the new rate.
        const auto y = run (sine (1000.0, 44100.0, 44100));
        const auto expected = sine (1000.0, 16000.0, 16000);
        double worst = 0.0;
        // 200 outputs at each end are skipped, because there the kernel reaches past the signal
        // and the tone is not yet at its full level.
        for (size_t i = 200; i < 15800; ++i)
            worst = std::max (worst, std::abs (static_cast<double> (y[i]) - expected[i]));
        EXPECT_LT (worst, 2e-3) << quality;

        // 11 kHz is above the new Nyquist frequency: it must not fold back.
        const auto folded = run (sine (11000.0, 44100.0, 44100));
        // Unfiltered, 11 kHz would appear at 16 - 11 = 5 kHz with an RMS of about 0.35; the bound
        // asks for roughly 50 dB less.
        EXPECT_LT (rmsOf (folded, 200, 15800), 1e-3) << quality;
    }
}

TEST (Resampling, PollIsCalledEvery65536OutputsAndCanAbandon)
{
    // 196614 samples at a third of the rate give 65538 outputs: one full block of 65536 and a
    // second of 2, hence two polls.
    const auto x = noise (3 * 65536 + 6);
    int calls = 0;
    const auto y = resampleForAnalysis (x.data(), x.size(), 48000.0, 16000.0, [&] { ++calls; });
    EXPECT_EQ (y.size(), 65538u);
    EXPECT_EQ (calls, 2);

    struct Stop {};
    calls = 0;
    // The callback abandons the run by throwing, and its own exception type has to reach the
    // caller unchanged.
    EXPECT_THROW (resampleForAnalysis (x.data(), x.size(), 48000.0, 16000.0, [&] { if (++calls == 2) throw Stop{}; }), Stop);
}

TEST (Resampling, ThreadCountDoesNotChangeTheResult)
{
    // 44.1 kHz to 48 kHz around the threshold of the threaded split, and a
    // short run over more threads than outputs (empty ranges).
    for (size_t count : { size_t (240844), size_t (240845), size_t (13) })
    {
        // 13 samples give 14 outputs, so with 32 threads some of them get nothing to do.
        const auto x = noise (count);
        const auto one = resampleAudioOnThreads (x.data(), x.size(), 44100.0, 48000.0, 1);
        EXPECT_TRUE (sameBits (resampleAudio (x.data(), x.size(), 44100.0, 48000.0), one)) << count;
        EXPECT_TRUE (sameBits (resampleAudioOnThreads (x.data(), x.size(), 44100.0, 48000.0, 7), one)) << count;
        EXPECT_TRUE (sameBits (resampleAudioOnThreads (x.data(), x.size(), 44100.0, 48000.0, 32), one)) << count;
    }

    // Confirms that the two long counts give one output less than 2^18 and exactly 2^18. If the
    // rates or counts above change, these lines show whether the threshold is still straddled.
    EXPECT_EQ (std::llrint (240844 * (48000.0 / 44100.0)), 262143);
    EXPECT_EQ (std::llrint (240845 * (48000.0 / 44100.0)), 262144);
}

TEST (ResamplingStop, AStoppableRunAsksBetweenBlocksAndEndsWithNothingOnceStopped)
{
    const auto x = noise (10 * 65536);
    const auto outputs = std::llrint (static_cast<double> (x.size()) * 48000.0 / 44100.0);
    // 655360 samples give 713317 outputs, which take 11 blocks, so a full run asks 12 times.
    const int whole = 1 + static_cast<int> ((outputs + 65535) / 65536); // once first, then before each block
    const auto plain = resampleAudioOnThreads (x.data(), x.size(), 44100.0, 48000.0, 1);

    for (const unsigned int threads : { 1u, 4u })
    {
        // Atomic because the callback may run on several threads at once.
        std::atomic<int> calls { 0 };
        const auto all = resampleAudioUnlessStopped (x.data(), x.size(), 44100.0, 48000.0, [&] { ++calls; return false; }, threads);
        ASSERT_TRUE (all.has_value());
        EXPECT_TRUE (sameBits (*all, plain)) << threads;
        EXPECT_EQ (calls.load(), whole) << threads;

        // Every thread gives up at its first check after the stop.
        for (const int stopAt : { 1, 2, 4 })
        {
            calls = 0;
            const auto stopped = resampleAudioUnlessStopped (x.data(), x.size(), 44100.0, 48000.0,
                                                             [&] { return ++calls >= stopAt; }, threads);
            EXPECT_FALSE (stopped.has_value()) << threads << " " << stopAt;
            // The first stopAt - 1 questions are answered no. After that each thread can ask once
            // more before it gives up: 4 threads with stopAt 4 ask at most 7 times.
            EXPECT_LE (calls.load(), stopAt - 1 + (int) threads) << threads << " " << stopAt;
        }
    }

    // Nothing to resample asks nothing.
    const auto copy = resampleAudioUnlessStopped (x.data(), 16, 48000.0, 48000.0, [] { return true; });
    ASSERT_TRUE (copy.has_value());
    EXPECT_EQ (copy->size(), 16u);
}
