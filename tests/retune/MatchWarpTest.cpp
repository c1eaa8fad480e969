/*
 * Checks how a sung track is lined up in time with a lead: spectrogram bytes become features per
 * frame, the frames of both takes are matched, and the matches become a warp that holds a time on
 * the lead's timeline for each track frame. Two rows of 200 bytes make one frame of 10 ms, and a
 * take's place in time comes from its startTime alone. Where a take is cut from sungSpectrogram,
 * the frame it begins at tells which warp is right. The step from matches to warp is also tested
 * by itself, with sums and counts made by hand.
 */
#include <gtest/gtest.h>

#include "core/AnalysisResult.h"
#include "noteeditor/NoteOps.h"
#include "retune/MatchWarp.h"
#include "SungSpectrogram.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace voice::retune;
using retune_fixtures::sungSpectrogram;

namespace
{
// Not zero, so a warp counted from the lead's start instead of given as an absolute time fails the
// checks.
constexpr double leadStart = 12.5;

AnalysisResult takeWith (std::vector<uint8_t> bytes, double startTime)
{
    AnalysisResult r;
    r.startTime = startTime;
    r.spectrum = std::make_shared<std::vector<uint8_t>> (std::move (bytes));
    return r;
}

// A take of frames frames, singing from frame firstFrame, placed where that frame of the lead lies.
AnalysisResult takeOf (int64_t frames, int64_t firstFrame)
{
    return takeWith (sungSpectrogram (frames, firstFrame), leadStart + 0.01 * (double) firstFrame);
}
} // namespace

TEST (TimbreBands, BoundsOfTheThirdOctaveBands)
{
    struct Case
    {
        int band, lo, hi;
    };
    // The upper bound is exclusive: band 23 runs from 199 to 200 and so holds just bin 199, the
    // last of a row.
    for (const auto& c : { Case { 0, 16, 24 }, Case { 1, 24, 32 }, Case { 7, 72, 79 }, Case { 22, 191, 199 },
                           Case { 23, 199, 200 } })
    {
        const auto bounds = timbreBand (c.band);
        EXPECT_EQ (bounds.lo, c.lo) << "band " << c.band;
        EXPECT_EQ (bounds.hi, c.hi) << "band " << c.band;
    }
    for (int j = 1; j < 24; ++j)
        EXPECT_EQ (timbreBand (j).lo, timbreBand (j - 1).hi) << "bands " << j - 1 << " and " << j << " meet";
}

TEST (TimbreFeatures, FramesAreRowPairsOfTheSpectrogram)
{
    // A frame needs 400 bytes, so 399 give none. An empty spectrum and a null pointer are separate
    // cases, and both must end in an empty result.
    EXPECT_TRUE (timbreFeatures (takeWith ({}, 0.0)).empty());
    EXPECT_TRUE (timbreFeatures (takeWith (std::vector<uint8_t> (399), 0.0)).empty());
    AnalysisResult noSpectrum;
    noSpectrum.spectrum.reset();
    EXPECT_TRUE (timbreFeatures (noSpectrum).empty());

    // With one frame the spread over the take is zero, so normalising must yield 0 and not the NaN
    // of 0 / 0.
    const auto one = timbreFeatures (takeWith (std::vector<uint8_t> (400, 90), 0.0));
    ASSERT_EQ (one.size(), 1u);
    ASSERT_EQ (one[0].size(), 13u);
    for (const float v : one[0])
        EXPECT_EQ (v, 0.0f) << "a single frame is its own mean";

    EXPECT_EQ (timbreFeatures (takeWith (std::vector<uint8_t> (1399), 0.0)).size(), 3u)
        << "6 rows, the partial one dropped";
}

TEST (TimbreFeatures, LoudnessAndTiltAreNormalisedOverTheTake)
{
    // Frame 0 flat at 100; frame 1 as loud on average, all of it in the lower bands.
    std::vector<uint8_t> bytes (800, 100);
    // Halves the 24 bands: twelve at 200 and twelve at 0 average 100, the level of frame 0. The
    // mean is over bands, so the bins below 16, which belong to no band, do not count.
    const int split = timbreBand (12).lo;
    for (int row = 2; row < 4; ++row)
        for (int b = 0; b < 200; ++b)
            bytes[(size_t) (row * 200 + b)] = b < split ? 200 : 0;
    const auto two = timbreFeatures (takeWith (bytes, 0.0));
    ASSERT_EQ (two.size(), 2u);
    EXPECT_EQ (two[0][0], 0.0f);
    EXPECT_EQ (two[1][0], 0.0f);
    // Two differing values divided by their population deviation become -1 and 1 whatever their
    // distance. The frame with the stronger lower bands gets the positive tilt.
    EXPECT_NEAR (two[0][1], -1.0f, 1e-5);
    EXPECT_NEAR (two[1][1], 1.0f, 1e-5);

    // Louder by the same amount in every band: only the loudness moves.
    std::vector<uint8_t> louder (800, 20);
    std::fill (louder.begin() + 400, louder.end(), (uint8_t) 120);
    const auto level = timbreFeatures (takeWith (louder, 0.0));
    // Levels 20 and 120 have the mean 70 and the deviation 50, hence -1 and 1.
    EXPECT_NEAR (level[0][0], -1.0f, 1e-5);
    EXPECT_NEAR (level[1][0], 1.0f, 1e-5);
}

TEST (MatchWarp, IdenticalTakesGiveTheDiagonalAndMoveNothing)
{
    const auto take = takeOf (300, 0);
    const auto warp = matchWarp (take, take);
    ASSERT_EQ (warp.size(), 300u);
    for (size_t k = 0; k < warp.size(); ++k)
        ASSERT_NEAR (warp[k], leadStart + 0.01 * (double) k, 1e-9) << "frame " << k;

    std::vector<noteops::Entry> entries (2);
    entries[0].note.start = entries[0].sungStart = 0.4;
    entries[0].note.duration = 0.5;
    entries[0].sungEnd = 0.9;
    entries[1].note.start = entries[1].sungStart = 1.2;
    entries[1].note.duration = 0.8;
    entries[1].sungEnd = 2.0;
    // A false result means that no note moved. Frame 40, 0.4 s into the take, maps to 12.9 s,
    // which is the take's start plus 0.4 s again.
    EXPECT_FALSE (noteops::applyWarp (entries, take.startTime, warp, 0.01, 1.0));
    EXPECT_NEAR (entries[0].note.start, 0.4, 1e-9);
    EXPECT_NEAR (entries[1].note.duration, 0.8, 1e-9);
}

TEST (MatchWarp, ATrackPlacedAfterTheLeadMapsByItsOffset)
{
    for (const int64_t offset : { 20, 7, 33 })
    {
        // Start times and sound agree here, so the warp is the plain placement: with offset 20,
        // track frame 0 maps to 12.7 s. Even with offset 33 the track ends at frame 333, inside
        // the lead's 400.
        const auto lead = takeOf (400, 0);
        const auto track = takeOf (300, offset);
        const auto warp = matchWarp (track, lead);
        ASSERT_EQ (warp.size(), 300u) << "offset " << offset;
        for (size_t k = 0; k < warp.size(); ++k)
            ASSERT_NEAR (warp[k], leadStart + 0.01 * (double) ((int64_t) k + offset), 1e-9)
                << "offset " << offset << ", frame " << k;
    }
}

TEST (MatchWarp, TheLeadSingingLaterPullsTheTrackThere)
{
    // The track sings frame for frame what the lead sings 12 frames later.
    const auto lead = takeOf (400, 0);
    auto track = takeOf (300, 12);
    // Replaces the 12.62 s set by takeOf, so the placement claims no offset and only the sound
    // reveals the 12 frames: track frame 5 must map to 12.67 s.
    track.startTime = leadStart;
    const auto warp = matchWarp (track, lead);
    ASSERT_EQ (warp.size(), 300u);
    for (size_t k = 5; k + 5 < warp.size(); ++k)
        ASSERT_NEAR (warp[k], leadStart + 0.01 * (double) (k + 12), 1e-9) << "frame " << k;
}

TEST (MatchWarp, ASlowerTrackFollowsTheLead)
{
    // The track sings the lead's singing at 0.9 of its speed: its row r is the lead's row floor (0.9 r).
    const auto leadBytes = sungSpectrogram (400, 0);
    std::vector<uint8_t> slower (300 * 2 * 200);
    // The product r * 9 / 10 is rounded down before it is multiplied by 200, so each copy starts
    // on a whole row. Rows 0 and 1 both take lead row 0, and row 599 takes lead row 539.
    for (size_t r = 0; r < 600; ++r)
        std::copy_n (leadBytes.begin() + (std::ptrdiff_t) (r * 9 / 10 * 200), 200,
                     slower.begin() + (std::ptrdiff_t) (r * 200));
    const auto warp = matchWarp (takeWith (slower, leadStart), takeWith (leadBytes, leadStart));
    ASSERT_EQ (warp.size(), 300u);
    // A track frame advances 0.9 lead frames, or 9 ms, so frame 100 maps to about 13.4 s. The
    // tolerance is one and a half frames, since rows were rounded down.
    for (size_t k = 0; k < warp.size(); ++k)
        ASSERT_NEAR (warp[k], leadStart + 0.009 * (double) k, 0.015) << "frame " << k;
}

TEST (MatchWarp, NoAlignmentGivesAnEmptyWarp)
{
    const auto lead = takeOf (100, 0);
    // An empty warp is how failure is reported. The second case has the short spectrum on the
    // lead's side.
    EXPECT_TRUE (matchWarp (takeWith ({}, leadStart), lead).empty());
    EXPECT_TRUE (matchWarp (lead, takeWith (std::vector<uint8_t> (399, 50), leadStart)).empty());
    EXPECT_TRUE (matchWarp (takeWith (std::vector<uint8_t> (400, 50), leadStart), lead).empty()) << "one frame";

    // Ten frames of the track within reach of the lead are enough, nine are not.
    const auto at = [] (double start) { return takeWith (sungSpectrogram (50, 0), start); };
    // These starts fit a reach of 40 frames past the lead's last frame, 99: a track from frame 130
    // has frames 130 to 139 within it, one from frame 131 has nine.
    EXPECT_EQ (matchWarp (at (leadStart + 1.30), lead).size(), 50u);
    EXPECT_TRUE (matchWarp (at (leadStart + 1.31), lead).empty());
    EXPECT_TRUE (matchWarp (at (leadStart - 0.9), lead).empty()) << "the track ends before the lead is in reach";
    EXPECT_TRUE (matchWarp (at (leadStart + 1.0e7), lead).empty());
    // NaN and infinity have no frame number, and converting them to an integer is undefined in
    // C++, so they must be caught before that.
    EXPECT_TRUE (matchWarp (at (std::numeric_limits<double>::quiet_NaN()), lead).empty());
    EXPECT_TRUE (matchWarp (at (std::numeric_limits<double>::infinity()), lead).empty());
}

TEST (MatchWarp, UntrustedFramesTakeInterpolatedOffsets)
{
    // Per track frame the offset its matched lead frame lies off the plain
    // placement; NaN: no match.
    constexpr int64_t placement = 5;
    const double none = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> matched (60, none);
    matched[0] = 40.0;                // untrusted before the first trusted frame
    for (size_t k = 1; k < 10; ++k)
        matched[k] = 2.0;
    for (size_t k = 10; k < 30; ++k)
        matched[k] = k % 2 == 0 ? 38.0 : -35.0; // 35 frames or more off
    for (size_t k = 30; k < 40; ++k)
        matched[k] = 12.0;
    // A single trusted frame is enough to end one slope and to set the value held after it.
    matched[50] = -3.0;

    std::vector<double> sum (matched.size(), 0.0);
    std::vector<int32_t> count (matched.size(), 0);
    for (size_t k = 0; k < matched.size(); ++k)
        if (! std::isnan (matched[k]))
        {
            // The function gets sums and divides by the count. For frame 0 the sum is 2 * (5 + 0 +
            // 40) = 90 and the mean 45, which lies 40 off the placement. Frames with count 0 have
            // no mean.
            count[k] = 2;
            sum[k] = 2.0 * ((double) placement + (double) k + matched[k]);
        }

    const auto warp = warpFromMatches (sum, count, placement, leadStart);
    ASSERT_EQ (warp.size(), matched.size());
    const auto expect = [&] (size_t k, double offset)
    {
        EXPECT_NEAR (warp[k], leadStart + 0.01 * ((double) placement + (double) k + offset), 1e-9) << "frame " << k;
    };
    // Frames next to a bend in the curve, such as 8 to 10 around frame 9, are not checked.
    for (size_t k = 0; k <= 7; ++k)
        expect (k, 2.0); // frame 0 holds the first trusted offset
    for (size_t k = 11; k <= 28; ++k)
        expect (k, 2.0 + 10.0 * (double) (k - 9) / 21.0); // linear from frame 9 to frame 30
    for (size_t k = 32; k <= 37; ++k)
        expect (k, 12.0);
    for (size_t k = 42; k <= 48; ++k)
        expect (k, 12.0 - 15.0 * (double) (k - 39) / 11.0); // across the frames with no match
    for (size_t k = 52; k < matched.size(); ++k)
        expect (k, -3.0); // held after the last trusted frame

    // Nothing trusted: the plain placement.
    std::vector<double> offSum { 2.0 * (placement + 35.0), 2.0 * (placement + 1.0 - 35.0) };
    // The sums are 80 and -58, the means 40 and -29, and the offsets from frames 5 and 6 are 35
    // and -35. Exactly 35 is already untrusted, either way.
    const auto plain = warpFromMatches (offSum, { 2, 2 }, placement, leadStart);
    ASSERT_EQ (plain.size(), 2u);
    EXPECT_NEAR (plain[0], leadStart + 0.05, 1e-9);
    EXPECT_NEAR (plain[1], leadStart + 0.06, 1e-9);
}
