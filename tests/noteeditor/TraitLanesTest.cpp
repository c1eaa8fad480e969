// The voice lanes of a take from synthetic pitch frames, traits vectors and
// log-mel columns.

#include <gtest/gtest.h>

#include "noteeditor/TraitLanes.h"

#include <cmath>
#include <random>

namespace
{
constexpr float nanF = std::numeric_limits<float>::quiet_NaN();

/** smoothLane as the two passes read, gathering every window afresh. */
std::vector<float> smoothedByHand (const std::vector<float>& v, int medianRadius, int minCount, int meanRadius)
{
    const int n = (int) v.size();
    std::vector<float> medians ((size_t) n, nanF), out ((size_t) n, nanF);
    for (int i = 0; i < n; ++i)
    {
        if (std::isnan (v[(size_t) i]))
            continue;
        std::vector<float> gathered;
        for (int j = std::max (0, i - medianRadius); j <= std::min (n - 1, i + medianRadius); ++j)
            if (! std::isnan (v[(size_t) j]))
                gathered.push_back (v[(size_t) j]);
        if ((int) gathered.size() < minCount)
            continue;
        std::sort (gathered.begin(), gathered.end());
        medians[(size_t) i] = gathered[gathered.size() / 2];
    }
    for (int i = 0; i < n; ++i)
    {
        if (std::isnan (medians[(size_t) i]))
            continue;
        double sum = 0.0;
        int count = 0;
        for (int j = std::max (0, i - meanRadius); j <= std::min (n - 1, i + meanRadius); ++j)
            if (! std::isnan (medians[(size_t) j]))
            {
                sum += medians[(size_t) j];
                ++count;
            }
        out[(size_t) i] = (float) (sum / count);
    }
    return out;
}

/** A take whose pitch frames are cents(i) (NaN: unvoiced), starting t0 into the take. */
AnalysisResult takeOfCents (const std::vector<double>& cents, double t0 = 0.0)
{
    AnalysisResult r;
    r.f0Start = t0;
    r.f0Hop = 0.01;
    for (const double c : cents)
        r.f0.write().push_back (std::isnan (c) ? 0.0f : (float) (440.0 * std::pow (2.0, c / 1200.0)));
    r.duration = t0 + (double) cents.size() * 0.01;
    return r;
}

/** A sung line at 200 cents with a sinusoidal vibrato. */
std::vector<double> vibratoCents (int frames, double rateHz, double depthCents)
{
    std::vector<double> c;
    for (int i = 0; i < frames; ++i)
        c.push_back (200.0 + depthCents * std::sin (2.0 * juce::MathConstants<double>::pi * rateHz * i * 0.01));
    return c;
}

TraitLanes lanesOf (const AnalysisResult& r, size_t traitFrames = 0)
{
    const std::vector<float> t (traitFrames, 0.5f);
    return measureTraitLanes (r, t, t, t, t);
}
} // namespace

TEST (TraitLanes, SmoothLaneMatchesTheTwoPassesReadPlainly)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> value (-3.0f, 3.0f);
    std::vector<float> lane (700);
    for (size_t i = 0; i < lane.size(); ++i)
        lane[i] = (i % 7 == 3 || (i > 300 && i < 340)) ? nanF : value (random);

    struct Case
    {
        int medianRadius, minCount, meanRadius;
    };
    for (const auto c : { Case { 20, 10, 50 }, Case { 20, 10, 0 }, Case { 0, 1, 50 }, Case { 3, 7, 2 }, Case { 1, 1, 1 } })
    {
        SCOPED_TRACE (testing::Message() << c.medianRadius << " " << c.minCount << " " << c.meanRadius);
        const auto got = smoothLane (lane, c.medianRadius, c.minCount, c.meanRadius);
        const auto want = smoothedByHand (lane, c.medianRadius, c.minCount, c.meanRadius);
        ASSERT_EQ (got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            ASSERT_EQ (std::isnan (got[i]), std::isnan (want[i])) << i;
            if (! std::isnan (want[i]))
            {
                ASSERT_NEAR (got[i], want[i], 1e-5) << i;
            }
        }
    }
    EXPECT_TRUE (smoothLane ({}, 20, 10, 50).empty());
    // The upper of the two middle values of an even count.
    EXPECT_FLOAT_EQ (smoothLane ({ 1.0f, 4.0f, 2.0f, 3.0f }, 3, 1, 0)[0], 3.0f);
}

TEST (TraitLanes, AKnownVibratoIsMeasuredBackFromTheLaneOffsetOn)
{
    // 4 Hz (a 25-frame period) of 40 cents, beginning 0.25 s into the take.
    const auto r = takeOfCents (vibratoCents (300, 4.0, 40.0), 0.25);
    const auto lanes = lanesOf (r);
    ASSERT_EQ (lanes.vibratoRateLane.size(), 325u);
    EXPECT_TRUE (std::isnan (lanes.vibratoRateLane[24]));
    ASSERT_FALSE (std::isnan (lanes.vibratoRateLane[25]));
    EXPECT_NEAR (lanes.vibratoRateLane[25], 4.0, 0.1);
    EXPECT_NEAR (lanes.vibratoDepthLane[324], 40.0, 2.0);
    EXPECT_NEAR (lanes.meanVibratoDepth, 40.0, 2.0);

    // A steady line has no vibrato.
    const auto flat = lanesOf (takeOfCents (std::vector<double> (300, 100.0)));
    EXPECT_TRUE (std::isnan (flat.meanVibratoDepth));
    EXPECT_TRUE (std::isnan (flat.vibratoRateLane[100]));
}

TEST (TraitLanes, VibratoNeedsRunsOfSixtyFramesAndFortyDetrendedValues)
{
    // 8.33 Hz (a 12-frame period): runs of 59 and 64 voiced frames between gaps.
    const double rate = 100.0 / 12.0;
    auto cents = vibratoCents (59, rate, 30.0);
    cents.push_back (std::numeric_limits<double>::quiet_NaN());
    const auto second = vibratoCents (64, rate, 30.0);
    cents.insert (cents.end(), second.begin(), second.end());
    const auto lanes = lanesOf (takeOfCents (cents));

    for (int k = 0; k < 60; ++k)
        ASSERT_TRUE (std::isnan (lanes.vibratoRateLane[(size_t) k])) << k;
    EXPECT_NEAR (lanes.vibratoRateLane[60], rate, 0.01);
    EXPECT_NEAR (lanes.vibratoRateLane[123], rate, 0.01);
}

TEST (TraitLanes, LanesTakeEachTraitVectorOnlyAsFarAsItGoes)
{
    // T1 (clarity) is the longest; T2 (ring), T3 (brightness) and T4 (effort) are shorter.
    AnalysisResult r;
    std::vector<float> t1 (500, 0.25f), t2 (30, 1.0f), t3, t4 (20, 2.0f);
    t2[3] = nanF;
    const auto lanes = measureTraitLanes (r, t1, t2, t3, t4);
    for (const auto& lane : lanes.lanes)
        ASSERT_EQ (lane.size(), 500u);
    EXPECT_FLOAT_EQ (lanes.lanes[0][29], 1.0f);
    EXPECT_TRUE (std::isnan (lanes.lanes[0][3]));
    EXPECT_TRUE (std::isnan (lanes.lanes[0][30]));
    EXPECT_FLOAT_EQ (lanes.lanes[1][19], 2.0f);
    EXPECT_TRUE (std::isnan (lanes.lanes[1][20]));
    EXPECT_FLOAT_EQ (lanes.lanes[2][499], 0.25f);
    EXPECT_TRUE (std::isnan (lanes.lanes[3][0]));

    // The means of the smoothed lanes, NaN for the empty one.
    EXPECT_NEAR (lanes.takeToneRing, 1.0, 1e-6);
    EXPECT_NEAR (lanes.takeEffort, 2.0, 1e-6);
    EXPECT_NEAR (lanes.takeToneClarity, 0.25, 1e-6);
    EXPECT_TRUE (std::isnan (lanes.takeToneBright));
    EXPECT_TRUE (std::isnan (lanes.takeSteady)); // no pitch frames, no curvature
}

TEST (TraitLanes, SteadinessComesFromTheCurvatureOfPitchAndOfTheVoiceBandsLevel)
{
    // A steady pitch on 80 frames; the log-mel level alternates frame by
    // frame either below 100 Hz (band 10, outside the level's bands) or at
    // 1 kHz (band 104).
    const auto steadiness = [] (int band) {
        auto r = takeOfCents (std::vector<double> (80, 0.0));
        r.spectrum = std::make_shared<std::vector<uint8_t>> (160 * kLogMelBands, (uint8_t) 128);
        for (int m = 0; m < 160; m += 4) // the columns of every second pitch frame
            (*r.spectrum)[(size_t) m * kLogMelBands + (size_t) band] = 255;
        return lanesOf (r);
    };
    const double still = -2.0 * std::log (0.001);

    const auto quiet = steadiness (10);
    ASSERT_LT (bandCentreHz (10), 100.0);
    EXPECT_NEAR (quiet.lanes[4][40], still, 1e-4);
    EXPECT_NEAR (quiet.takeSteady, still, 1e-4);
    EXPECT_NEAR (quiet.pitchCurvature[40], 0.0, 1e-3);

    const auto moving = steadiness (104);
    ASSERT_GT (bandCentreHz (104), 100.0);
    EXPECT_GT (moving.levelCurvature[40], 0.1);
    EXPECT_LT (moving.lanes[4][40], still - 1.0);
    EXPECT_TRUE (std::isnan (moving.lanes[4][0])); // the first frame has no neighbour before it
}

TEST (TraitLanes, SmallMeasures)
{
    EXPECT_EQ (meanOfFinite ({}), -1.0);
    EXPECT_EQ (meanOfFinite ({ nanF, nanF }), -1.0);
    EXPECT_DOUBLE_EQ (meanOfFinite ({ 1.0f, nanF, 2.0f }), 1.5);

    EXPECT_TRUE (std::isnan (meanVibrato ({ { 5.0, 7.9 }, { 5.5, 2.0 } })));
    EXPECT_TRUE (std::isnan (meanVibrato ({ { 0.0, 30.0 } })));
    EXPECT_DOUBLE_EQ (meanVibrato ({ { 5.0, 8.0 }, { 0.0, 50.0 }, { 6.0, 20.0 } }), 14.0);

    const char* names[] = { "", "a", "e", "i", "o", "u", "" };
    for (int v = 0; v <= 6; ++v)
        EXPECT_EQ (vowelName (v), juce::String (names[v]));
    EXPECT_EQ (vowelName (-1), "");

    std::vector<uint8_t> column (kLogMelBands, 0);
    column[5] = 255;
    EXPECT_NEAR (meanPowerDb (column.data(), 5, 5), 1.0, 1e-12);
    EXPECT_NEAR (meanPowerDb (column.data(), 4, 5), (1.0 + 1.0e-6) / 2.0, 1e-12);

    const auto air = airLaneOf ({ 26.0f, 6.0f, 16.0f, nanF, 40.0f, -10.0f });
    EXPECT_FLOAT_EQ (air[0], 0.0f);
    EXPECT_FLOAT_EQ (air[1], 1.0f);
    EXPECT_FLOAT_EQ (air[2], 0.5f);
    EXPECT_TRUE (std::isnan (air[3]));
    EXPECT_FLOAT_EQ (air[4], 0.0f);
    EXPECT_FLOAT_EQ (air[5], 1.0f);
}
