#include <gtest/gtest.h>

#include "retune/NoiseFrames.h"
#include "words/NoisePhones.h"

#include <cmath>
#include <numbers>
#include <random>
#include <string>

using namespace voice::retune;

namespace
{
constexpr double rate = 44100.0;

/*  Frame measures written as a string, one character per frame:
    '.' quiet (the floor), 'b' dull noise 10 dB above it, 's' bright noise
    20 dB above it, 'h' bright noise only 9 dB above it (share 0.7), 'w' weak
    bright noise 5 dB above it (share 0.3), 'v' a sung frame. */
struct Frames
{
    NoiseMeasures measures;
    std::vector<double> pitch;
};

Frames framesOf (const std::string& text)
{
    Frames f;
    for (const char c : text)
    {
        const double db = c == 'b' ? 10.0 : c == 's' ? 20.0 : c == 'h' ? 9.0 : c == 'w' ? 5.0 : c == 'v' ? 30.0 : 0.0;
        const double share = c == 's' || c == 'h' ? 0.7 : c == 'w' ? 0.3 : 0.1;
        f.measures.levelDb.push_back (-80.0 + db);
        f.measures.highShare.push_back (share);
        f.pitch.push_back (c == 'v' ? 200.0 : 0.0);
    }
    return f;
}

// Classes as a string: '.' none, 's' sibilant, 'b' breath.
std::string classesOf (const std::vector<char>& classes)
{
    std::string s;
    for (const char c : classes)
        s += c == noiseclass::sibilant ? 's' : c == noiseclass::breath ? 'b' : '.';
    return s;
}

std::string classify (const std::string& text, const NoisePhones* phones = nullptr)
{
    const auto f = framesOf (text);
    return classesOf (noiseClasses (f.measures, f.pitch, phones));
}

std::string repeat (char c, size_t n) { return std::string (n, c); }

std::vector<float> noise (size_t count, uint32_t seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> normal;
    std::vector<float> x (count);
    for (auto& v : x)
        v = normal (random);
    return x;
}
} // namespace

TEST (NoiseFrames, BandEdgesFollowTheRate)
{
    struct Case
    {
        double rate;
        int64_t low, high;
    };
    for (const auto& c : { Case { 22050.0, 185, 491 }, Case { 44100.0, 92, 371 }, Case { 48000.0, 85, 341 } })
    {
        const auto bands = noiseBands (c.rate);
        EXPECT_EQ (bands.low, c.low) << c.rate;
        EXPECT_EQ (bands.high, c.high) << c.rate;
    }
}

TEST (NoiseFrames, FloorIsTheSecondPercentileOfTheAudibleLevels)
{
    std::vector<double> levels;
    for (int i = 0; i < 101; ++i)
        levels.push_back (-90.0 + i * 0.5); // -90 ... -40
    levels.push_back (-120.0);              // below -100: not counted
    EXPECT_NEAR (noiseFloorDb (levels), -89.0, 1.0e-9); // q = 2 exactly
    levels.push_back (-60.0);               // m = 102: q = 2.02
    EXPECT_NEAR (noiseFloorDb (levels), -89.0 + 0.02 * 0.5, 1.0e-9);
    EXPECT_NEAR (noiseFloorDb ({ -120.0, -110.0 }), -120.0 + 0.02 * 10.0, 1.0e-9); // none above -100: all count
}

TEST (NoiseFrames, RulesOfTheClasses)
{
    const auto quiet = repeat ('.', 60);
    struct Case
    {
        std::string frames, expected;
    };
    const Case cases[] = {
        // Candidates and minimum runs: 15 breath frames stay, 14 go; 3 sibilants stay, 2 go.
        { quiet + repeat ('b', 15) + quiet, quiet + repeat ('b', 15) + quiet },
        { quiet + repeat ('b', 14) + quiet, quiet + repeat ('.', 14) + quiet },
        { quiet + "sss" + quiet, quiet + "sss" + quiet },
        { quiet + "ss" + quiet, quiet + ".." + quiet },
        // 9 dB above the floor and bright: neither class.
        { quiet + "hhhh" + quiet, quiet + "...." + quiet },
        // Bridging: a breath frame between sibilants joins them, also with one frame more before the next.
        { quiet + "sbs" + quiet, quiet + "sss" + quiet },
        { quiet + "sbbs" + quiet, quiet + "ssss" + quiet },
        { quiet + "sbbbs" + quiet, quiet + "....." + quiet },
        // The 6 frames after singing lose their breath: a breath 3 frames
        // after a sung run keeps only what is past them.
        { quiet + "vvvv..." + repeat ('b', 18) + quiet, quiet + "......." + "..." + repeat ('b', 15) + quiet },
        { quiet + "vvvv..." + repeat ('b', 17) + quiet, quiet + "......." + repeat ('.', 17) + quiet },
        // Sung frames are never noise.
        { quiet + "vvvvvvv" + quiet, quiet + "......." + quiet },
    };
    for (const auto& c : cases)
        EXPECT_EQ (classify (c.frames), c.expected) << c.frames;
}

TEST (NoiseFrames, NoisePhonesRefineTheClasses)
{
    const auto quiet = repeat ('.', 60);
    const auto at = [] (double frame) { return frame * 0.01; };
    struct Case
    {
        std::string frames;
        NoisePhones phones;
        std::string expected;
    };
    const Case cases[] = {
        // A sibilant run needs a sibilant phone within 50 ms; an empty list removes every run.
        { quiet + "sss" + quiet, { { at (67.5) }, {} }, quiet + "sss" + quiet },
        { quiet + "sss" + quiet, { { at (68.5) }, {} }, quiet + "..." + quiet },
        { quiet + "sss" + quiet, { { at (55.5) }, {} }, quiet + "sss" + quiet },
        { quiet + "sss" + quiet, {}, quiet + "..." + quiet },
        // A sibilant phone brings in frames 3 dB above the floor with a share above 0.25 ...
        { quiet + "hhhh" + quiet, { { at (61) }, {} }, quiet + "ssss" + quiet },
        { quiet + "wwwwwwww" + quiet, { { at (58) }, {} }, quiet + "ssssssss" + quiet }, // found within 4, then grown
        { quiet + "hhhh" + quiet, { { at (55) }, {} }, quiet + "...." + quiet },          // none within 4 frames
        // ... but not where it already has sibilants near it, nor where nothing qualifies.
        { quiet + "sss....hh" + quiet, { { at (61), at (64) }, {} }, quiet + "sss......" + quiet },
        { quiet + "bbbb" + quiet, { { at (61) }, {} }, quiet + "...." + quiet },
        // A noise phone at least 6 frames inside a breath run removes it.
        { quiet + repeat ('b', 20) + quiet, { {}, { at (66) } }, quiet + repeat ('.', 20) + quiet },
        { quiet + repeat ('b', 20) + quiet, { {}, { at (74) } }, quiet + repeat ('.', 20) + quiet },
        { quiet + repeat ('b', 20) + quiet, { {}, { at (65), at (75.5) } }, quiet + repeat ('b', 20) + quiet },
        { quiet + repeat ('b', 20) + quiet, {}, quiet + repeat ('b', 20) + quiet },
    };
    for (const auto& c : cases)
        EXPECT_EQ (classify (c.frames, &c.phones), c.expected) << c.frames;

    // Phone times outside the take, or not numbers, add nothing.
    const NoisePhones odd { { -1.0, std::nan (""), 1.0e300 }, {} };
    EXPECT_EQ (classify (quiet + "hhhh" + quiet, &odd), quiet + "...." + quiet);
}

TEST (NoiseFrames, HissIsSibilantAndBreathNoiseIsBreath)
{
    // Two phrases at 200 Hz with a breath of low-passed noise and a burst of
    // high-passed hiss between them, over a faint noise floor.
    const size_t count = (size_t) (3.0 * rate);
    const auto white = noise (count, 11);
    const auto floorNoise = noise (count, 12);
    std::vector<float> x (count);
    std::vector<double> pitch (301, 0.0);
    float low = 0.0f;
    for (size_t i = 0; i < count; ++i)
    {
        const double t = (double) i / rate;
        low += 0.1f * (white[i] - low); // one pole near 750 Hz
        x[i] = 1.0e-4f * floorNoise[i];
        if ((t >= 0.2 && t < 0.8) || (t >= 2.0 && t < 2.6))
            x[i] += (float) (0.3 * std::sin (2.0 * std::numbers::pi * 200.0 * t));
        if (t >= 1.0 && t < 1.4)
            x[i] += 0.1f * low;
        if (t >= 1.6 && t < 1.7 && i > 0)
            x[i] += 0.05f * (white[i] - white[i - 1]); // a difference: mostly high frequencies
    }
    for (int j = 0; j < 301; ++j)
        if ((j >= 20 && j < 80) || (j >= 200 && j < 260))
            pitch[(size_t) j] = 200.0;

    const auto classes = classesOf (noiseFrames (x.data(), (int64_t) count, rate, pitch, nullptr, {}));
    EXPECT_EQ (classes.substr (102, 36), repeat ('b', 36)) << classes;
    EXPECT_EQ (classes.substr (162, 6), repeat ('s', 6)) << classes;
    EXPECT_EQ (classes.substr (0, 97), repeat ('.', 97)) << classes;
    EXPECT_EQ (classes.substr (172, 129), repeat ('.', 129)) << classes;
    EXPECT_EQ (classes.substr (143, 15), repeat ('.', 15)) << classes;

    // A sibilant phone on the hiss keeps it; an empty sibilant list removes it.
    NoisePhones phones { { 1.64 }, {} };
    EXPECT_EQ (classesOf (noiseFrames (x.data(), (int64_t) count, rate, pitch, &phones, {})), classes);
    phones.sibilants.clear();
    EXPECT_EQ (classesOf (noiseFrames (x.data(), (int64_t) count, rate, pitch, &phones, {})).substr (155, 20), repeat ('.', 20));
}

TEST (NoiseFrames, MeasuresSeeTheBandEdge)
{
    // At 48 kHz the high band starts at bin 85 (3984 Hz): a tone above it is
    // all high band, one below it all low band.
    const double r = 48000.0;
    for (const auto& [hz, high] : { std::pair { 4400.0, true }, std::pair { 3600.0, false } })
    {
        std::vector<float> x ((size_t) (0.2 * r));
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = (float) (0.5 * std::sin (2.0 * std::numbers::pi * hz * (double) i / r));
        const auto m = noiseMeasures (x.data(), (int64_t) x.size(), r, 21, {});
        ASSERT_EQ (m.highShare.size(), 21u);
        EXPECT_NEAR (m.highShare[10], high ? 1.0 : 0.0, 1.0e-3) << hz;
        EXPECT_NEAR (m.levelDb[10], 10.0 * std::log10 (0.125 * 0.375), 0.1) << hz; // sine power x Hann mean square
    }
}

TEST (NoiseFrames, StopTestAnsweringTrueGivesZeros)
{
    const double r = 8000.0;
    const auto x = noise ((size_t) (41.0 * r), 5);
    const std::vector<double> pitch (4100, 0.0);

    for (const int trueFrom : { 1, 2 }) // the stop test is asked at frames 0 and 4096
    {
        int asked = 0;
        const auto classes = noiseFrames (x.data(), (int64_t) x.size(), r, pitch, nullptr, [&] { return ++asked >= trueFrom; });
        EXPECT_EQ (classes, std::vector<char> (4100, noiseclass::none));
        EXPECT_EQ (asked, trueFrom);
    }
    int asked = 0;
    noiseFrames (x.data(), (int64_t) x.size(), r, pitch, nullptr, [&] { return ++asked > 2; });
    EXPECT_EQ (asked, 2);

    EXPECT_TRUE (noiseFrames (x.data(), (int64_t) x.size(), r, {}, nullptr, {}).empty());
    EXPECT_EQ (noiseFrames (x.data(), 0, r, pitch, nullptr, {}), std::vector<char> (4100, noiseclass::none));
}

TEST (NoiseFrames, ClassRunsAndShortRuns)
{
    std::vector<char> c { 1, 1, 0, 2, 2, 2, 1, 0, 1, 1, 1 };
    EXPECT_EQ (classRuns (c, 11, 1), (std::vector<std::pair<int64_t, int64_t>> { { 0, 2 }, { 6, 7 }, { 8, 11 } }));
    EXPECT_EQ (classRuns (c, 10, 1), (std::vector<std::pair<int64_t, int64_t>> { { 0, 2 }, { 6, 7 }, { 8, 10 } }));
    EXPECT_EQ (classRuns (c, 99, 2), (std::vector<std::pair<int64_t, int64_t>> { { 3, 6 } }));
    dropShortRuns (c, 1, 3);
    EXPECT_EQ (c, (std::vector<char> { 0, 0, 0, 2, 2, 2, 0, 0, 1, 1, 1 }));
}
