/*
 * Checks time stretching on synthetic tones whose pitch, level and position are known, so the
 * output is measured instead of being compared with stored audio. A test supplies source times,
 * one per 10 ms output frame: entry j names the moment of the input to be heard at 0.01 j seconds.
 * stretchPlan turns these times and a pitch series into regions made of grains, and stretchRender
 * applies such a plan to samples. timeStretch and timeStretchStereo cover both steps in one call.
 * Samples outside the regions must stay identical to the input.
 */
#include <gtest/gtest.h>

#include "retune/TimeStretch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

using namespace voice::retune;

namespace
{
// At this rate 10 ms is exactly 441 samples, so frame times fall on whole samples and the expected
// positions need no rounding allowance.
constexpr double rate = 44100.0;

std::vector<double> identityTimes (int frames)
{
    // Each frame reads the source at its own time, so these times ask for no movement; other tests
    // start here and displace some frames.
    std::vector<double> t ((size_t) frames);
    for (int j = 0; j < frames; ++j)
        t[(size_t) j] = 0.01 * j;
    return t;
}

// A tone of hz between from and to seconds (10 ms ramps), silence elsewhere.
std::vector<float> toneBurst (double seconds, double hz, double from, double to, float amplitude = 0.5f)
{
    std::vector<float> x ((size_t) (seconds * rate));
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = (double) i / rate;
        if (t < from || t >= to)
            continue;
        // The nearer end decides the gain: 5 ms after the start the ramp is 0.5, from 10 ms on it
        // is 1. Abrupt edges would add clicks that disturb the level measurements.
        const double ramp = std::min ({ 1.0, (t - from) / 0.01, (to - t) / 0.01 });
        x[i] = (float) (amplitude * ramp * std::sin (2.0 * std::numbers::pi * hz * (t - from)));
    }
    return x;
}

double rms (const std::vector<float>& x, double from, double to)
{
    // The range must hold at least one sample and lie inside x, as neither is checked. A
    // full-level tone of amplitude 0.5 gives about 0.354.
    double sum = 0.0;
    const auto a = (size_t) (from * rate), b = (size_t) (to * rate);
    for (size_t i = a; i < b; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (b - a));
}

// Frequency from the upward zero crossings (linearly interpolated) in [from, to) seconds.
double crossingFrequency (const std::vector<float>& x, double from, double to)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (auto i = (size_t) (from * rate); i + 1 < (size_t) (to * rate); ++i)
        if (x[i] < 0.0f && x[i + 1] >= 0.0f)
        {
            // x[i] is negative here, so the quotient is the fraction of a sample up to the
            // crossing: -0.1 followed by 0.3 gives -0.1 / -0.4 = 0.25.
            const double t = ((double) i + x[i] / (double) (x[i] - x[i + 1])) / rate;
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    // n crossings enclose n - 1 periods. With fewer than two the quotient is not finite, which
    // makes the comparison in the calling test fail.
    return (crossings - 1) / (last - first);
}

// Positive means sharp. The 3 cents tolerated below are about 0.4 Hz at 220 Hz.
double cents (double hz, double reference) { return 1200.0 * std::log2 (hz / reference); }

// Source times that move the frames of each run by shift seconds.
std::vector<double> timesMoving (int frames, std::vector<std::pair<int, int>> runs, double shift)
{
    auto t = identityTimes (frames);
    // Runs are half open: { 100, 120 } shifts frames 100 ... 119.
    for (const auto& [s, e] : runs)
        for (int j = s; j < e; ++j)
            t[(size_t) j] += shift;
    return t;
}
} // namespace

TEST (TimeStretch, SizesFollowTheLowestPitchWithFloorAndCap)
{
    // The expected grain is two periods of the lowest positive pitch, held between 20 and 60 ms;
    // the hop is half of it. The radius is half a period and does not follow the grain's limits:
    // for 150 Hz the period is 294 samples, so 588 is raised to 882 while the radius stays 147.
    struct Case
    {
        double rate;
        std::vector<double> pitch;
        int32_t grain, hop, radius;
    };
    const Case cases[] = {
        { 44100.0, {}, 882, 441, 220 },                    // no pitched frame: a 10 ms period
        { 44100.0, { 0.0, -3.0 }, 882, 441, 220 },
        { 44100.0, { 100.0 }, 882, 441, 220 },
        { 44100.0, { 0.0, 200.0, 150.0, 300.0 }, 882, 441, 147 }, // 20 ms floor
        { 44100.0, { 30.0 }, 2646, 1323, 735 },            // 60 ms cap
        { 44100.0, { 60.0 }, 1470, 735, 367 },             // two periods between floor and cap
        { 48000.0, { 1000.0 }, 960, 480, 24 },
        { 8000.0, { 4000.0 }, 160, 80, 8 },                // radius at least 8
        { 22051.0, {}, 440, 220, 110 },                    // 441 rounded down to even
    };
    for (const auto& c : cases)
    {
        const auto s = stretchSizes (c.rate, c.pitch);
        EXPECT_EQ (s.grain, c.grain) << c.rate;
        EXPECT_EQ (s.hop, c.hop) << c.rate;
        EXPECT_EQ (s.radius, c.radius) << c.rate;
    }
}

TEST (TimeStretch, UnmovedTakeComesBackBitForBit)
{
    auto x = toneBurst (1.0, 220.0, 0.2, 0.8);
    // The smallest denormal would be lost by arithmetic as mild as halving, so finding it
    // unchanged shows that the samples were copied, not rebuilt.
    x[7] = std::numeric_limits<float>::denorm_min();
    const std::vector<double> pitch (101, 220.0);

    EXPECT_EQ (timeStretch (x.data(), (int64_t) x.size(), rate, identityTimes (101), pitch), x);
    // No source times, or a single one, also count as unmoved, even though 0.5 is far from frame
    // 0's own time.
    EXPECT_EQ (timeStretch (x.data(), (int64_t) x.size(), rate, {}, pitch), x);
    EXPECT_EQ (timeStretch (x.data(), (int64_t) x.size(), rate, { 0.5 }, pitch), x);

    // Sub-half-sample displacements do not count as moved.
    auto nearly = identityTimes (101);
    for (auto& t : nearly)
        t += 0.49 / rate;
    const auto plan = stretchPlan (x.data(), (int64_t) x.size(), rate, nearly, pitch);
    EXPECT_TRUE (plan.regions.empty());
    // A plan without regions still carries its sizes: two periods of 220 Hz are about 400 samples,
    // raised to the 20 ms floor. Empty input, below, leaves the grain at 0 instead.
    EXPECT_EQ (plan.grain, 882);

    EXPECT_TRUE (stretchPlan (x.data(), 0, rate, identityTimes (101), pitch).regions.empty());
    EXPECT_EQ (stretchPlan (x.data(), 0, rate, identityTimes (101), pitch).grain, 0);
}

TEST (TimeStretch, MovedNoteLandsAtItsNewTimeWithItsPitch)
{
    // A 220 Hz note sung at 0.5 ... 1.0 s is moved to 0.7 ... 1.2 s: the
    // silence before it is slowed down and the one after it sped up.
    const auto x = toneBurst (2.0, 220.0, 0.5, 1.0);
    const int frames = 201;
    std::vector<double> times ((size_t) frames);
    for (int j = 0; j < frames; ++j)
    {
        const double t = 0.01 * j;
        // Output 0.4 ... 0.7 s reads source 0.4 ... 0.5 at a third of the speed, 0.7 ... 1.2 reads
        // the note at normal speed, and 1.2 ... 1.4 reads 1.0 ... 1.4 at double speed. The pieces
        // join without jumps, and from 1.4 s on both times agree again.
        times[(size_t) j] = t < 0.4 ? t : t < 0.7 ? 0.4 + (t - 0.4) / 3.0 : t < 1.2 ? t - 0.2 : t < 1.4 ? 1.0 + (t - 1.2) * 2.0 : t;
    }
    std::vector<double> pitch ((size_t) frames, 0.0);
    for (int j = 50; j < 100; ++j)
        pitch[(size_t) j] = 220.0;

    const auto plan = stretchPlan (x.data(), (int64_t) x.size(), rate, times, pitch);
    ASSERT_EQ (plan.regions.size(), 1u);
    const auto& region = plan.regions[0];
    // A region begins two frames before its first moved frame, 41 - 2 = 39. Its end is exclusive:
    // the last moved frame is 139, so 139 + 1 + 2 = 142.
    EXPECT_EQ (region.first, (int64_t) std::llround (0.01 * 39 * rate)); // frame 41 is the first moved one
    EXPECT_EQ (region.end, (int64_t) std::llround (0.01 * 142 * rate));
    ASSERT_FALSE (region.grains.empty());
    // A grain spans two hops, so starting one hop early lets two grains overlap from the region's
    // first sample on. The last one must start before the end, with no room for another.
    EXPECT_EQ (region.grains.front().first, region.first - plan.hop);
    for (size_t g = 1; g < region.grains.size(); ++g)
        EXPECT_EQ (region.grains[g].first, region.grains[g - 1].first + plan.hop);
    EXPECT_LT (region.grains.back().first, region.end);
    EXPECT_GE (region.grains.back().first + plan.hop, region.end);

    const auto y = stretchRender (x.data(), (int64_t) x.size(), rate, plan);
    ASSERT_EQ (y.size(), x.size());
    for (int64_t i = 0; i < (int64_t) x.size(); ++i)
    {
        if (i < region.first || i >= region.end)
        {
            ASSERT_EQ (y[(size_t) i], x[(size_t) i]) << i;
        }
    }

    // The measuring windows keep clear of the note's edges at 0.7 and 1.2 s, where ramps and grain
    // overlap blur the level.
    EXPECT_LT (rms (y, 0.2, 0.66), 0.01);
    EXPECT_GT (rms (y, 0.75, 1.15), 0.3);
    EXPECT_LT (rms (y, 1.25, 1.9), 0.01);
    EXPECT_NEAR (cents (crossingFrequency (y, 0.75, 1.15), 220.0), 0.0, 3.0);
}

TEST (TimeStretch, LengthenedNoteKeepsItsPitchAndLevel)
{
    // 0.5 ... 1.0 s of a 210 Hz note sung over 0.5 ... 1.25 s: the grains
    // must be shifted to continue the waveform, or phases cancel.
    const auto x = toneBurst (2.0, 210.0, 0.3, 1.2);
    std::vector<double> times (201), pitch (201, 210.0);
    for (int j = 0; j < 201; ++j)
    {
        const double t = 0.01 * j;
        // The middle piece plays 0.5 s of source in 0.75 s, two thirds of the speed; the next one
        // catches up at double speed until 1.5 s.
        times[(size_t) j] = t < 0.5 ? t : t < 1.25 ? 0.5 + (t - 0.5) * 2.0 / 3.0 : t < 1.5 ? 1.0 + (t - 1.25) * 2.0 : t;
    }
    const auto y = timeStretch (x.data(), (int64_t) x.size(), rate, times, pitch);

    EXPECT_NEAR (cents (crossingFrequency (y, 0.55, 1.2), 210.0), 0.0, 3.0);
    // Windows of 20 ms, about four periods, expose a short dip from cancelling grains that one
    // long average would hide.
    for (double from = 0.55; from < 1.2; from += 0.02)
        EXPECT_NEAR (rms (y, from, from + 0.02), 0.5 / std::sqrt (2.0), 0.02) << from;
}

TEST (TimeStretch, RegionEdgesFadeLinearlyOverTenMilliseconds)
{
    // Grains that read only silence rebuild the region as zeros, so the
    // output shows the fade itself: x (1 - m).
    std::vector<float> x (150000, 0.0f);
    std::fill (x.begin(), x.begin() + 100000, 1.0f);
    StretchPlan plan;
    plan.grain = 882;
    plan.hop = 441;
    StretchRegion region { 44100, 88200, {} };
    // Each pair gives a grain's output start and its source start. Reading 882 samples from 120000
    // stays within the zeros, which begin at 100000.
    for (int64_t o = region.first - plan.hop; o < region.end; o += plan.hop)
        region.grains.emplace_back (o, 120000);
    plan.regions.push_back (region);

    const auto y = stretchRender (x.data(), (int64_t) x.size(), rate, plan);
    const double fade = 441.0;
    for (int64_t j = 0; j < 100000; ++j)
    {
        double m = 0.0;
        // Both the first and the last sample of the region have m = 0 and so keep the input. At j
        // = 44320, 220 samples in, m is 220 / 441, leaving about 0.501.
        if (j >= region.first && j < region.end)
            m = std::min ({ 1.0, (double) (j - region.first) / fade, (double) (region.end - j - 1) / fade });
        ASSERT_NEAR (y[(size_t) j], 1.0 - m, 1.0e-6) << j;
    }
}

TEST (TimeStretch, MovedRunsMergeByTheGapRule)
{
    const auto x = toneBurst (3.0, 150.0, 0.1, 2.9);
    const std::vector<double> pitch (301, 150.0);
    const auto frameSample = [] (int64_t frame) { return (int64_t) std::llround (0.01 * (double) frame * rate); };

    struct Case
    {
        std::vector<std::pair<int, int>> runs;
        std::vector<std::pair<int64_t, int64_t>> regionFrames;
        std::vector<double> pitch;
    };
    // Two margin frames are added on each side. Runs ending at 120 and starting at 124 both reach
    // 122 and merge; a start at 125 reaches only 123, so the regions stay apart. A lone moved
    // frame gives 5 frames or 2205 samples, which is kept only if longer than a grain.
    const Case cases[] = {
        { { { 100, 120 }, { 124, 144 } }, { { 98, 146 } }, pitch },           // 4 frames apart: one region
        { { { 100, 120 }, { 125, 145 } }, { { 98, 122 }, { 123, 147 } }, pitch }, // 5 apart: two
        { { { 0, 3 }, { 297, 301 } }, { { 0, 5 }, { 295, 301 } }, pitch },      // margins stop at the ends
        { { { 150, 151 } }, { { 148, 153 } }, pitch },                        // one frame: 5 frames > one grain
        { { { 150, 151 } }, {}, { 30.0 } },                                   // 5 frames <= a 2646-sample grain
    };
    for (const auto& c : cases)
    {
        const auto plan = stretchPlan (x.data(), (int64_t) x.size(), rate, timesMoving (301, c.runs, 0.003), c.pitch);
        ASSERT_EQ (plan.regions.size(), c.regionFrames.size()) << c.runs.front().first;
        for (size_t r = 0; r < plan.regions.size(); ++r)
        {
            EXPECT_EQ (plan.regions[r].first, frameSample (c.regionFrames[r].first));
            // Frame 301 would lie at sample 132741, beyond the 132300 samples of the take, so the
            // expected end is limited to the input's length.
            EXPECT_EQ (plan.regions[r].end, std::min<int64_t> (frameSample (c.regionFrames[r].second), (int64_t) x.size()));
        }
    }
}

TEST (TimeStretch, StereoChannelsShareOnePlan)
{
    const auto main = toneBurst (1.5, 180.0, 0.2, 1.3);
    std::vector<float> left (main.size()), right (main.size());
    for (size_t i = 0; i < main.size(); ++i)
    {
        // The left channel differs from main, so matching a render of the plan made from main
        // proves that the channels do not plan for themselves.
        left[i] = main[i] + 0.2f * std::sin ((float) i * 0.05f);
        right[i] = 0.5f * left[i];
    }
    const auto times = timesMoving (151, { { 60, 100 } }, 0.04);
    const std::vector<double> pitch (151, 180.0);

    const auto out = timeStretchStereo (main.data(), { left.data(), right.data() }, (int64_t) main.size(), rate, times, pitch);
    ASSERT_EQ (out.size(), 2u);
    const auto plan = stretchPlan (main.data(), (int64_t) main.size(), rate, times, pitch);
    EXPECT_EQ (out[0], stretchRender (left.data(), (int64_t) left.size(), rate, plan));
    ASSERT_EQ (out[1].size(), main.size());
    for (size_t i = 0; i < main.size(); ++i)
        ASSERT_EQ (out[1][i], 0.5f * out[0][i]) << i;
    // Guards against a plan that moves nothing, with which the checks above would pass trivially.
    EXPECT_NE (out[0], left);
}

TEST (TimeStretch, StopTestEndsTheWorkWithNothing)
{
    const auto x = toneBurst (1.5, 180.0, 0.2, 1.3);
    const auto times = timesMoving (151, { { 60, 100 } }, 0.04);
    const std::vector<double> pitch (151, 180.0);
    const auto count = (int64_t) x.size();

    for (const int answersTrueAfter : { 0, 5, 60 })
    {
        int asked = 0;
        // Answers true from call answersTrueAfter + 1 on, so 5 stops at the sixth question. The
        // value 60 also requires the work to keep asking at least 61 times.
        const StretchStop stop = [&] { return ++asked > answersTrueAfter; };
        EXPECT_TRUE (timeStretch (x.data(), count, rate, times, pitch, stop).empty()) << answersTrueAfter;
        asked = 0;
        EXPECT_TRUE (timeStretchStereo (x.data(), { x.data(), x.data() }, count, rate, times, pitch, stop).empty());
    }
    const auto plan = stretchPlan (x.data(), count, rate, times, pitch, [] { return true; });
    EXPECT_TRUE (plan.stopped);
    // An empty result marks a stopped job; an unmoved take returns its full input, so callers can
    // tell the two apart.
    EXPECT_TRUE (stretchRender (x.data(), count, rate, plan).empty());

    // A stop test that never answers true changes nothing.
    EXPECT_EQ (timeStretch (x.data(), count, rate, times, pitch, [] { return false; }),
               timeStretch (x.data(), count, rate, times, pitch));
}
