#include "retune/PitchFrames.h"
#include "retune/StereoSide.h"
#include "retune/TimeMap.h"
#include "RetuneFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace retune_fixtures;

namespace
{
std::vector<double> filled (const std::vector<float>& values, int maxGap = 3)
{
    std::vector<float> weights (values.size());
    for (size_t i = 0; i < values.size(); ++i)
        weights[i] = values[i] > 0.0f ? 1.0f : 0.0f;
    return fillVoicedGaps (values.data(), weights.data(), (int) values.size(), 0.5, maxGap);
}
} // namespace

TEST (PitchFrames, GapsUpToThreeFramesAreBridgedGeometrically)
{
    const auto three = filled ({ 100, 100, 100, 100, 0, 0, 0, 800, 800, 800, 800 });
    EXPECT_NEAR (three[4], 100.0 * std::pow (8.0, 0.25), 1e-9);
    EXPECT_NEAR (three[5], 100.0 * std::pow (8.0, 0.5), 1e-9);
    EXPECT_NEAR (three[6], 100.0 * std::pow (8.0, 0.75), 1e-9);

    const auto four = filled ({ 100, 100, 100, 100, 0, 0, 0, 0, 200, 200, 200, 200 });
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ (four[(size_t) i], 0.0);

    // Gaps at the ends stay; so does a weight under the threshold.
    const auto ends = filled ({ 0, 0, 150, 150, 150, 150, 0 });
    EXPECT_EQ (ends[0], 0.0);
    EXPECT_EQ (ends[6], 0.0);
    const float values[] = { 150, 150, 150, 150, 150 };
    const float weights[] = { 1, 1, 0.4f, 1, 1 };
    const auto weak = fillVoicedGaps (values, weights, 5, 0.5, 0); // no gap may be filled
    EXPECT_EQ (weak, (std::vector<double> { 0, 0, 0, 0, 0 }));     // and both islands are short
}

TEST (PitchFrames, VoicedIslandsUnderFourFramesAreRemoved)
{
    EXPECT_EQ (filled ({ 0, 0, 0, 0, 0, 200, 200, 200, 0, 0, 0, 0 }), std::vector<double> (12, 0.0));
    const auto kept = filled ({ 0, 0, 0, 0, 200, 200, 200, 200, 0, 0, 0, 0 });
    EXPECT_EQ (kept[4], 200.0);
    EXPECT_EQ (kept[7], 200.0);

    // A bridged gap joins two short runs into one that stays.
    const auto joined = filled ({ 0, 0, 0, 0, 200, 200, 0, 200, 200, 0, 0, 0, 0 });
    EXPECT_GT (joined[6], 0.0);

    // Values that are no pitch read as unvoiced.
    const auto odd = filled ({ 200, 200, 200, 200, std::nanf (""), 200, 200, 200, 200, -5 }, 0);
    EXPECT_EQ (odd[4], 0.0);
    EXPECT_EQ (odd[5], 200.0);
    EXPECT_EQ (odd[9], 0.0);
}

TEST (PitchFrames, FramesComeFromThePitchLineAndFromTheNearestSungFrameWhenMoved)
{
    auto r = resultWithNotes ({ { 0.5, 0.3 } }, 2.0);
    r.f0Hop = 0.01;
    r.f0Start = 0.02; // the line starts two frames in
    r.f0.write().assign (200, 0.0f);
    for (int i = 40; i < 90; ++i)
        r.f0.write()[(size_t) i] = (float) (200 + i); // voiced 0.42 s - 0.92 s, a rising line
    r.f0.write()[60] = 0.0f;                          // one unvoiced frame, bridged

    sungWhereTheyStand (r);
    const auto still = pitchFramesOf (r, 120);
    ASSERT_EQ (still.size(), 120u);
    EXPECT_EQ (still[41], 0.0);
    EXPECT_EQ (still[42], 240.0);
    EXPECT_NEAR (still[62], std::sqrt (259.0 * 261.0), 1e-9);
    EXPECT_EQ (still[91], 289.0);
    EXPECT_EQ (still[92], 0.0);

    // The note, sung at 0.5 - 0.8 s, now starts 0.1 s later and ends at 0.8 s.
    r.notes[0].start = 0.6;
    r.notes[0].duration = 0.2;
    const auto moved = pitchFramesOf (r, 120);
    const auto times = sourceTimes (r, 120);
    ASSERT_FALSE (times.empty());
    for (int j = 0; j < 120; ++j)
    {
        const auto index = (long) std::lround (times[(size_t) j] / 0.01);
        const double wanted = index >= 0 && index < 120 ? still[(size_t) index] : 0.0;
        EXPECT_EQ (moved[(size_t) j], wanted) << j;
    }
    EXPECT_EQ (moved[60], still[50]); // the note's start takes the sung start's frame
    EXPECT_EQ (moved[80], still[80]);

    EXPECT_TRUE (pitchFramesOf (r, 0).empty());
}

TEST (PitchFrames, LevelsAreMeanPowersAroundEachFrame)
{
    const double rate = 1000.0; // 10 samples a frame
    std::vector<float> samples (35, 0.0f);
    for (size_t i = 5; i < 15; ++i)
        samples[i] = 0.5f; // frame 1 exactly: samples 5 ... 14
    const auto levels = frameLevelsDb (samples, rate, 6);
    ASSERT_EQ (levels.size(), 6u);
    EXPECT_NEAR (levels[0], -120.0, 1e-9);                 // samples 0 ... 4, silent
    EXPECT_NEAR (levels[1], 10.0 * std::log10 (0.25 + 1e-12), 1e-9);
    EXPECT_NEAR (levels[3], -120.0, 1e-9);                 // samples 25 ... 34
    EXPECT_EQ (levels[4], -120.0);                         // beyond the samples
    EXPECT_EQ (levels[5], -120.0);
    EXPECT_EQ (frameLevelsDb (samples, rate, 6, [] { return false; }), levels);
    EXPECT_TRUE (frameLevelsDb (samples, rate, 6, [] { return true; }).empty());

    std::vector<float> half (10, 1.0f); // frame 0 covers only the first half frame
    half[0] = 0.0f;
    EXPECT_NEAR (frameLevelsDb (half, rate, 1)[0], 10.0 * std::log10 (4.0 / 5.0 + 1e-12), 1e-9);
    EXPECT_EQ (frameLevelsDb (half, 0.0, 2), (std::vector<double> { -120.0, -120.0 }));
}

TEST (StereoSide, KeptOnlyBesideAMainSignalWithEnergy)
{
    const std::vector<float> main (100, 0.5f), silent (100, 0.0f), faint (100, 0.0004f), strong (100, 0.01f);
    EXPECT_TRUE (hasStereoSide (main, strong));
    EXPECT_FALSE (hasStereoSide (main, faint)); // a ratio under a millionth
    EXPECT_FALSE (hasStereoSide (main, silent));
    EXPECT_FALSE (hasStereoSide (silent, strong)); // a silent main keeps no side
    EXPECT_FALSE (hasStereoSide (main, std::vector<float> (99, 0.1f)));
    EXPECT_FALSE (hasStereoSide ({}, {}));
}
