/*
 * Checks the log-mel front end and its helpers against independent answers: direct transforms,
 * closed-form values, mirrored input and a stored table. The signals come from seeded or computed
 * generators, so a run can be repeated exactly. Log-mel results are flat arrays ordered by band
 * and then by frame, read through one indexing helper. The expected sizes rest on 16 kHz audio, a
 * hop of 160 samples and a 1024-point window. The golden test has two modes: it compares with its
 * file, or, when an environment variable asks for it, rewrites the file and compares nothing.
 */
#include "analysis/SpectralFrontEnd.h"
#include "tests/GoldenFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>

namespace
{
// What a band without energy must read. It matches the output only while the default MelConfig has
// a logFloor of 1e-5.
const float kFloor = static_cast<float> (std::log (1e-5));

// A linear congruential generator whose 32-bit product is meant to wrap. The top 24 bits fit a
// float exactly, so the samples lie from -0.5 up to, but not including, 0.5. The golden table
// relies on a seed repeating the same samples.
std::vector<float> noise (size_t count, std::uint32_t seed = 99)
{
    std::vector<float> x (count);
    for (auto& v : x)
    {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float> (seed >> 8) / 16777216.0f - 0.5f;
    }
    return x;
}

std::vector<float> sine (double hz, size_t count, double amplitude = 0.5)
{
    std::vector<float> x (count);
    for (size_t i = 0; i < count; ++i)
        x[i] = static_cast<float> (amplitude * std::sin (2.0 * std::numbers::pi * hz * static_cast<double> (i) / 16000.0));
    return x;
}

// The bands + 2 edge points lie evenly on the mel scale from minHz to maxHz, and band b peaks at
// point b + 1. Band 0, which spans 30 to 58.6 Hz, therefore peaks near 44 Hz.
double bandCentreHz (int band, const MelConfig& c)
{
    auto mel = [] (double f) { return 2595.0 * std::log10 (1.0 + f / 700.0); };
    const double m = mel (c.minHz) + (band + 1) * (mel (c.maxHz) - mel (c.minHz)) / (c.bands + 1);
    return 700.0 * (std::pow (10.0, m / 2595.0) - 1.0);
}

// One frame of the log-mel computed the slow way: explicit reflection and a
// direct DFT. A reference independent of the fast path.
std::vector<double> referenceFrame (const std::vector<float>& x, int t, const MelConfig& c)
{
    const int n = c.fftSize, bins = n / 2 + 1;
    const auto len = static_cast<long> (x.size());
    std::vector<double> frame (static_cast<size_t> (n));

    for (int j = 0; j < n; ++j)
    {
        // Frame t is centred on sample t * hop, so frame 0 starts n / 2 samples before the signal.
        // A single sample has to skip the reflection: with len 1 the loop below would flip p
        // between two signs and not end.
        long p = len == 1 ? 0 : static_cast<long> (t) * c.hop + j - n / 2;
        // Reflects about the first and last sample without repeating them, as often as needed.
        // With len 5, p = -6 becomes 6, then 8 - 6 = 2.
        while (p < 0 || p >= len)
            p = p < 0 ? -p : 2 * (len - 1) - p;
        // A periodic Hann window: the cosine is divided by n, not n - 1.
        frame[static_cast<size_t> (j)] = (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * j / n)) * x[static_cast<size_t> (p)];
    }

    const auto bank = melFilterbank (c);
    std::vector<double> out (static_cast<size_t> (c.bands), 0.0);

    for (int k = 0; k < bins; ++k)
    {
        std::complex<double> sum;
        for (int j = 0; j < n; ++j)
            sum += frame[static_cast<size_t> (j)] * std::polar (1.0, -2.0 * std::numbers::pi * k * j / n);

        // The bank holds one row of bins per band, and it weights magnitudes, not squared
        // magnitudes.
        for (int b = 0; b < c.bands; ++b)
            out[static_cast<size_t> (b)] += bank[static_cast<size_t> (b * bins + k)] * std::abs (sum);
    }

    // The floor goes in before the logarithm, so an empty band gives log (logFloor) instead of
    // minus infinity.
    for (auto& e : out)
        e = std::log (std::max (e, c.logFloor));
    return out;
}

// The frame count is the row length, so a wrong one reads other cells without an error. Band 2,
// frame 3 of 101 frames is element 205.
float at (const std::vector<float>& mel, int band, int frame, size_t frames)
{
    return mel[static_cast<size_t> (band) * frames + static_cast<size_t> (frame)];
}

std::filesystem::path goldenFile()
{
    return goldenFileIn ("tests/analysis/golden", "log_mel_frames.txt");
}
} // namespace

TEST (SpectralFrontEnd, FilterbankBands)
{
    const MelConfig config;
    const auto bank = melFilterbank (config);
    ASSERT_EQ (bank.size(), 128u * 513u);

    for (int b = 0; b < config.bands; ++b)
    {
        int nonZero = 0;
        double area = 0.0;
        for (int k = 0; k < 513; ++k)
        {
            const float w = bank[static_cast<size_t> (b * 513 + k)];
            ASSERT_GE (w, 0.0f);
            nonZero += w > 0.0f ? 1 : 0;
            // 15.625 Hz is the bin spacing, 16000 / 1024, so the sum approximates the area under
            // the triangle in Hz.
            area += w * 15.625;
        }
        EXPECT_GE (nonZero, 2) << b;

        if (b >= 64) // wide enough for the sampled triangle to show its unit area
        {
            EXPECT_NEAR (area, 1.0, 0.02) << b;
        }
    }

    // The lowest band spans 30 to 58.6 Hz: bins 2 and 3 only.
    EXPECT_EQ (bank[1], 0.0f);
    // Bins 2 and 3 lie at 31.25 and 46.875 Hz, inside the band; bins 1 and 4, at 15.625 and 62.5
    // Hz, fall outside it.
    EXPECT_GT (bank[2], 0.0f);
    EXPECT_GT (bank[3], 0.0f);
    EXPECT_EQ (bank[4], 0.0f);
}

TEST (SpectralFrontEnd, FftMatchesADirectTransform)
{
    for (int n : { 1, 2, 8, 64 })
    {
        Fft fft (n);
        // The first n values become the real parts and the next n the imaginary parts. x stays
        // untouched for the direct sum, since the transform overwrites its input.
        const auto x = noise (static_cast<size_t> (2 * n));
        std::vector<double> re (static_cast<size_t> (n)), im (static_cast<size_t> (n));
        for (int i = 0; i < n; ++i)
        {
            re[static_cast<size_t> (i)] = x[static_cast<size_t> (i)];
            im[static_cast<size_t> (i)] = x[static_cast<size_t> (n + i)];
        }

        fft.transform (re.data(), im.data());

        for (int k = 0; k < n; ++k)
        {
            std::complex<double> sum;
            for (int j = 0; j < n; ++j)
                sum += std::complex<double> (x[static_cast<size_t> (j)], x[static_cast<size_t> (n + j)])
                       * std::polar (1.0, -2.0 * std::numbers::pi * k * j / n);
            EXPECT_NEAR (re[static_cast<size_t> (k)], sum.real(), 1e-12 * n) << n << " " << k;
            EXPECT_NEAR (im[static_cast<size_t> (k)], sum.imag(), 1e-12 * n) << n << " " << k;
        }
    }

    // Each index with its three bits reversed: 3 is 011, which becomes 110, or 6.
    EXPECT_EQ (Fft (8).bitReverse, (std::vector<int> { 0, 4, 2, 6, 1, 5, 3, 7 }));
    EXPECT_THROW (Fft (0), std::invalid_argument);
    EXPECT_THROW (Fft (48), std::invalid_argument);
}

TEST (SpectralFrontEnd, FrameCounts)
{
    const MelConfig config;
    // The lengths sit on either side of a hop: 159 samples still give one frame and 160 give two.
    // An empty signal also has one frame.
    for (std::uint64_t n : { 0u, 1u, 159u, 160u, 16000u })
    {
        const auto x = noise (n);
        const auto mel = logMel (x.data(), n, config);
        EXPECT_EQ (mel.size(), 128u * (n / 160 + 1)) << n;
        EXPECT_EQ (melFrameCount (n, config), n / 160 + 1);
    }
    EXPECT_EQ (melFrameCount (16000, config), 101u);
}

TEST (SpectralFrontEnd, SilenceAndNothingGiveTheFloor)
{
    const MelConfig config;
    const std::vector<float> silence (3200, 0.0f);

    for (const auto& mel : { logMel (silence.data(), silence.size(), config), logMel (nullptr, 0, config) })
        for (float v : mel)
            ASSERT_FLOAT_EQ (v, kFloor);

    EXPECT_NEAR (kFloor, -11.5129f, 1e-4f);
}

TEST (SpectralFrontEnd, ToneLandsInItsBand)
{
    const MelConfig config;

    for (double hz : { 220.0, 1000.0, 3500.0 })
    {
        const auto x = sine (hz, 16000);
        const auto mel = logMel (x.data(), x.size(), config);
        // 16000 / 160 + 1. Frame 50 is centred on sample 8000, so its window lies wholly inside
        // the tone and no reflection blurs the peak.
        const size_t frames = 101;

        int loudest = 0;
        for (int b = 1; b < config.bands; ++b)
            if (at (mel, b, 50, frames) > at (mel, loudest, 50, frames))
                loudest = b;

        int nearest = 0;
        for (int b = 1; b < config.bands; ++b)
            if (std::abs (bandCentreHz (b, config) - hz) < std::abs (bandCentreHz (nearest, config) - hz))
                nearest = b;

        EXPECT_LE (std::abs (loudest - nearest), 1) << hz;
        // The values are natural logs, so 8 means a magnitude ratio of about 3000. The band
        // compared is taken from the opposite half of the range.
        EXPECT_GT (at (mel, loudest, 50, frames), at (mel, loudest < 64 ? 120 : 5, 50, frames) + 8.0f) << hz;
    }
}

TEST (SpectralFrontEnd, FramesMatchTheSlowReference)
{
    // Frame 0 and the last frame reach past the ends of the signal; a
    // 5-sample signal makes every frame reflect many times over.
    const MelConfig config;
    const auto x = noise (3000);
    const auto tiny = noise (5, 7);
    const auto one = noise (1, 3);

    struct Case { const std::vector<float>* signal; int frame; };
    // Of the 19 frames of x, frame 9 covers samples 928 to 1951 and needs no reflection, while
    // frame 3 already starts at -32. The one-sample signal covers the case where reflection is
    // impossible.
    const Case cases[] = { { &x, 0 }, { &x, 3 }, { &x, 9 }, { &x, 18 }, { &tiny, 0 }, { &one, 0 } };

    for (const auto& c : cases)
    {
        const auto mel = logMel (c.signal->data(), c.signal->size(), config);
        const size_t frames = c.signal->size() / 160 + 1;
        const auto expected = referenceFrame (*c.signal, c.frame, config);

        for (int b = 0; b < config.bands; ++b)
            ASSERT_NEAR (at (mel, b, c.frame, frames), expected[static_cast<size_t> (b)], 1e-4)
                << c.signal->size() << " " << c.frame << " " << b;
    }
}

TEST (SpectralFrontEnd, FirstFrameMirrorsTheStart)
{
    // Prepending samples 640 .. 1 puts the signal's start at frame 4, whose
    // window then holds what reflection gives frame 0.
    const MelConfig config;
    const auto x = noise (4000);
    // The reverse range runs from x[640] down to x[1] and leaves out x[0], which the signal itself
    // supplies. 640 is four hops, which keeps the frames aligned, and more than the 512 samples
    // that frame 0 needs.
    std::vector<float> mirrored (x.rend() - 641, x.rend() - 1);
    mirrored.insert (mirrored.end(), x.begin(), x.end());

    const auto plain = logMel (x.data(), x.size(), config);
    const auto longer = logMel (mirrored.data(), mirrored.size(), config);

    for (int b = 0; b < config.bands; ++b)
        EXPECT_FLOAT_EQ (at (plain, b, 0, 26), at (longer, b, 4, 30)) << b;
}

TEST (SpectralFrontEnd, PollEvery1024Frames)
{
    const MelConfig config;
    // This makes 1025 frames, one more than a full block of 1024, hence the two calls expected.
    const auto x = noise (1024 * 160 + 5);
    int calls = 0;
    logMel (x.data(), x.size(), config, [&] { ++calls; });
    EXPECT_EQ (calls, 2);

    struct Stop {};
    // An exception from the callback must leave logMel unchanged; that is how a caller can stop
    // it.
    EXPECT_THROW (logMel (x.data(), x.size(), config, [] { throw Stop{}; }), Stop);
}

TEST (SpectralFrontEnd, GoldenFrames)
{
    // A fixed mixture of tones, a glide and noise; selected frames are kept
    // in a table in the source tree. VELMORA_REGENERATE_GOLDEN=1 rewrites it.
    const MelConfig config;
    std::vector<float> x (8000);
    const auto hiss = noise (x.size(), 2024);
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = static_cast<double> (i) / 16000.0;
        // The glide's phase grows with 500 t + 3000 t^2, so its frequency is 500 + 6000 t: it
        // climbs from 500 to 3500 Hz over the half second.
        x[i] = static_cast<float> (0.3 * std::sin (2 * std::numbers::pi * 196.0 * t)
                                   + 0.1 * std::sin (2 * std::numbers::pi * (500.0 + 3000.0 * t) * t)
                                   + 0.05 * hiss[i]);
    }

    const auto mel = logMel (x.data(), x.size(), config);
    const size_t frames = 51;
    const int chosen[] = { 0, 1, 17, 33, 50 };

    const auto file = goldenFile();
    ASSERT_FALSE (file.empty()) << "the golden folder was not found";

    if (const char* flag = std::getenv ("VELMORA_REGENERATE_GOLDEN"); flag != nullptr && std::string (flag) == "1")
    {
        std::ofstream out (file);
        out << "# frame band value: log-mel of the generated signal of SpectralFrontEnd.GoldenFrames\n";
        // Nine significant digits are enough to read a float back exactly.
        out.precision (9);
        for (int f : chosen)
            for (int b = 0; b < config.bands; ++b)
                out << f << ' ' << b << ' ' << at (mel, b, f, frames) << '\n';
        ASSERT_TRUE (out.good());
        // A regenerating run ends here, so it says nothing about whether the values are right.
        return;
    }

    std::ifstream in (file);
    ASSERT_TRUE (in.good()) << "missing " << file << " (regenerate with VELMORA_REGENERATE_GOLDEN=1)";

    std::string line;
    int checked = 0;
    while (std::getline (in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;

        std::istringstream fields (line);
        int f = 0, b = 0;
        float expected = 0.0f;
        ASSERT_TRUE (static_cast<bool> (fields >> f >> b >> expected)) << line;
        EXPECT_NEAR (at (mel, b, f, frames), expected, 1e-4f) << "frame " << f << " band " << b;
        ++checked;
    }
    // Without this count a truncated or empty table would pass.
    EXPECT_EQ (checked, 5 * config.bands);
}

TEST (SpectralFrontEnd, OnsetStrengthRisesAtAnOnset)
{
    // Half a second of silence, then noise: the rise is at frame 50.
    std::vector<float> x (16000, 0.0f);
    const auto loud = noise (8000);
    std::copy (loud.begin(), loud.end(), x.begin() + 8000);

    std::vector<double> times (100);
    for (size_t i = 0; i < times.size(); ++i)
        times[i] = static_cast<double> (i) * 0.01;

    const auto strength = onsetStrength (x.data(), static_cast<int> (x.size()), 16000.0, times.data(), 100, 0.01);
    ASSERT_EQ (strength.size(), 100u);
    EXPECT_EQ (strength[0], 0.0f);
    EXPECT_EQ (strength[1], 0.0f);

    int peak = 0;
    for (int i = 0; i < 100; ++i)
    {
        ASSERT_GE (strength[static_cast<size_t> (i)], 0.0f);
        if (strength[static_cast<size_t> (i)] > strength[static_cast<size_t> (peak)])
            peak = i;
    }
    EXPECT_NEAR (peak, 50, 1);
    EXPECT_GT (strength[static_cast<size_t> (peak)], 5.0f);
    EXPECT_LT (strength[80], 0.5f);

    // With fewer than three frames the strengths stay zero, even though these times, from 0.49 s,
    // straddle the onset.
    for (int frames = 0; frames < 3; ++frames)
        for (float v : onsetStrength (x.data(), static_cast<int> (x.size()), 16000.0, times.data() + 49, frames, 0.01))
            EXPECT_EQ (v, 0.0f);
}

TEST (SpectralFrontEnd, FrameRmsCountsOutsideAsSilence)
{
    const std::vector<float> x (16000, 0.5f);
    const auto rms = frameRms (x.data(), static_cast<int> (x.size()), 101, 160, 1024);
    ASSERT_EQ (rms.size(), 101u);
    // Frames 0 and 100 are centred on the two ends, so 512 of their 1024 samples are silence and
    // the mean square halves.
    EXPECT_NEAR (rms[0], 0.5 / std::sqrt (2.0), 1e-12);
    EXPECT_NEAR (rms[50], 0.5, 1e-12);
    EXPECT_NEAR (rms[100], 0.5 / std::sqrt (2.0), 1e-12);
    EXPECT_TRUE (frameRms (x.data(), 0, 2, 160, 1024) == (std::vector<double> { 0.0, 0.0 }));
}
