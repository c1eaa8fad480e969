/*
 * Checks a map that condenses a stream of host positions into tempo and metre segments. Points go
 * in through record, which stores them in slots of a tenth of a second; points and changeCount
 * show what the slots hold, and segments reduces them to the places where something changes. The
 * playRegions helper plays the host and notes where its regions really begin, so that segments can
 * be compared with it. The later tests feed segments back through restore and beatsAt, then check
 * that record allocates nothing and that reading is sound while other threads write.
 */
#include "core/TempoMap.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
// A steady host region: tempo and metre from 'start' on, bar lines counted
// from barOrigin (quarter notes).
struct Region
{
    double start, bpm;
    int numerator, denominator;
    double barOrigin;
};

/** Host points of blocks of 512 at 44.1 kHz over the regions, each region
    continuing the quarter-note line of the previous one. The first point of
    every region is returned in firstPoints. */
std::vector<TempoPoint> playRegions (const std::vector<Region>& regions, double end,
                                     std::vector<TempoPoint>* firstPoints = nullptr)
{
    std::vector<TempoPoint> out;
    double regionPpq = 0.0, regionTime = 0.0;
    size_t current = 0;
    bool first = true;

    for (int64_t block = 0;; ++block)
    {
        // Computed from the block number instead of summed up, so rounding errors do not grow over
        // a long run.
        const auto t = (double) (block * 512) / 44100.0;
        if (t >= end)
            break;

        // A region begins at the first block at or after its start: for 10.0 s that is block 862
        // at about 10.0078 s. Only one region is passed per block, so starts must lie at least a
        // block apart.
        if (current + 1 < regions.size() && t >= regions[current + 1].start)
        {
            // The beats up to t are added at the old tempo before current moves on, which keeps
            // the quarter-note line unbroken. At 120 bpm the first 10.0078 s add about 20.0156
            // quarter notes.
            regionPpq += (t - regionTime) * regions[current].bpm / 60.0;
            regionTime = t;
            ++current;
            first = true;
        }

        const auto& r = regions[current];
        const auto ppq = regionPpq + (t - regionTime) * r.bpm / 60.0;
        // In quarter notes: 4 for 4/4, 3 for 3/4 and 3.5 for 7/8.
        const auto barLength = r.numerator * 4.0 / r.denominator;
        // The 1e-9 covers a ppq that rounding left just below a bar line; without it floor would
        // give the start of the bar before. With origin 35, length 3 and ppq 35.01 the bar starts
        // at 35.
        const auto barStart = r.barOrigin + std::floor ((ppq - r.barOrigin) / barLength + 1e-9) * barLength;

        const TempoPoint p { t, ppq, r.bpm, barStart, r.numerator, r.denominator };
        out.push_back (p);
        if (first && firstPoints != nullptr)
            firstPoints->push_back (p);
        first = false;
    }

    return out;
}

void expectNear (const TempoPoint& a, const TempoPoint& b)
{
    EXPECT_NEAR (a.time, b.time, 1e-9);
    EXPECT_NEAR (a.ppq, b.ppq, 1e-9);
    EXPECT_DOUBLE_EQ (a.bpm, b.bpm);
    EXPECT_NEAR (a.barStartPpq, b.barStartPpq, 1e-9);
    EXPECT_EQ (a.numerator, b.numerator);
    EXPECT_EQ (a.denominator, b.denominator);
}
} // namespace

TEST (TempoMap, IgnoresPointsOutsideTheValidRanges)
{
    const TempoPoint valid { 5.0, 10.0, 120.0, 8.0, 4, 4 };
    struct Case
    {
        const char* what;
        TempoPoint p;
    };
    // Returns a copy of the valid point after one change, so a refused case has a single reason
    // for it.
    auto with = [&] (auto change)
    {
        auto p = valid;
        change (p);
        return p;
    };
    const Case cases[] = {
        { "negative time", with ([] (TempoPoint& p) { p.time = -0.01; }) },
        { "time 10,800 s", with ([] (TempoPoint& p) { p.time = 10800.0; }) },
        { "tempo 2,000", with ([] (TempoPoint& p) { p.bpm = 2000.0; }) },
        { "tempo 0", with ([] (TempoPoint& p) { p.bpm = 0.0; }) },
        { "tempo NaN", with ([] (TempoPoint& p) { p.bpm = std::nan (""); }) },
        { "ppq infinite", with ([] (TempoPoint& p) { p.ppq = INFINITY; }) },
        { "bar start NaN", with ([] (TempoPoint& p) { p.barStartPpq = std::nan (""); }) },
        { "signature 0/4", with ([] (TempoPoint& p) { p.numerator = 0; }) },
        { "signature 65/4", with ([] (TempoPoint& p) { p.numerator = 65; }) },
        { "signature 4/0", with ([] (TempoPoint& p) { p.denominator = 0; }) },
    };

    for (const auto& c : cases)
    {
        TempoMap map;
        map.record (c.p);
        EXPECT_EQ (map.changeCount(), 0) << c.what;
        EXPECT_TRUE (map.points().empty()) << c.what;
    }

    TempoMap map;
    // The accepted side of the limits: just under 10,800 s, and 64 for both signature numbers.
    map.record (with ([] (TempoPoint& p) { p.time = 10799.99; p.numerator = 64; p.denominator = 64; }));
    ASSERT_EQ (map.points().size(), 1u);
    EXPECT_EQ (map.points()[0].numerator, 64);
}

TEST (TempoMap, SlotKeepsOnlyPointsThatDoNotContinueIt)
{
    // All the points of this test fall into the slot from 1.0 to 1.1 s, so points() stays at one
    // entry while changeCount shows how often it was written.
    TempoMap map;
    map.record ({ 1.00, 2.0, 120.0, 0.0, 4, 4 });
    // 0.05 s at 120 bpm are 0.1 quarter notes, just what the stored point predicts, so that
    // earlier point stays.
    map.record ({ 1.05, 2.1, 120.0, 0.0, 4, 4 }); // same line, same slot
    EXPECT_EQ (map.changeCount(), 1);
    ASSERT_EQ (map.points().size(), 1u);
    EXPECT_DOUBLE_EQ (map.points()[0].time, 1.00);

    map.record ({ 1.08, 2.16, 90.0, 0.0, 4, 4 }); // tempo change inside the slot
    EXPECT_EQ (map.changeCount(), 2);
    ASSERT_EQ (map.points().size(), 1u);
    EXPECT_DOUBLE_EQ (map.points()[0].bpm, 90.0);

    // At 90 bpm the line from 1.08 s would reach 2.175 here, not 5.0.
    map.record ({ 1.09, 5.0, 90.0, 0.0, 4, 4 }); // a jump on the timeline (not the same line)
    // The ppq does continue the line, since 0.005 s at 90 bpm are 0.0075. Only the bar start, 1.0
    // against 0.0 in bars of 4, makes this a change.
    map.record ({ 1.095, 5.0075, 90.0, 1.0, 4, 4 }); // bar start moved off the bar grid
    EXPECT_EQ (map.changeCount(), 4);
    EXPECT_DOUBLE_EQ (map.points()[0].barStartPpq, 1.0);
}

TEST (TempoMap, SteadyHostGivesOneSegmentAndWritesEachSlotOnce)
{
    TempoMap map;
    for (const auto& p : playRegions ({ { 0.0, 120.0, 4, 4, 0.0 } }, 60.0))
        map.record (p);

    // 60 s are 600 slots but about 5168 blocks. The first block in a slot writes it and the others
    // continue its line, so the count equals the number of slots.
    EXPECT_EQ (map.changeCount(), 600);
    EXPECT_EQ (map.points().size(), 600u);

    const auto segments = map.segments();
    ASSERT_EQ (segments.size(), 1u);
    expectNear (segments[0], { 0.0, 0.0, 120.0, 0.0, 4, 4 });
}

TEST (TempoMap, TempoAndMetreChangesStartSegmentsAndRestoreRoundTrips)
{
    // 120 bpm 4/4, then 90 bpm 4/4, then 90 bpm 3/4 with its bars starting where
    // the change happens (the bar start moves off the 4/4 grid).
    std::vector<TempoPoint> expected;
    // The last region starts at ppq 35.01 or so. Bar origin 35 is no multiple of 4, which takes it
    // off the 4/4 grid.
    const auto played = playRegions ({ { 0.0, 120.0, 4, 4, 0.0 },
                                       { 10.0, 90.0, 4, 4, 0.0 },
                                       { 20.0, 90.0, 3, 4, 35.0 } },
                                     30.0, &expected);
    TempoMap map;
    for (const auto& p : played)
        map.record (p);

    const auto segments = map.segments();
    ASSERT_EQ (segments.size(), 3u);
    for (size_t i = 0; i < segments.size(); ++i)
        expectNear (segments[i], expected[i]);

    // A change of tempo alone is no change of metre as long as the bar starts share one grid.
    EXPECT_FALSE (segments[0].differsInMetre (segments[1]));
    EXPECT_TRUE (segments[1].differsInMetre (segments[2]));

    // The saved form brings back the same segments and nothing else.
    TempoMap restored;
    // It lies in a slot that none of the segments uses, so it would survive a restore that only
    // overwrote slots.
    restored.record ({ 100.0, 3.0, 60.0, 0.0, 7, 8 }); // replaced by the restore
    restored.restore (segments);
    EXPECT_EQ (restored.points(), segments);
    EXPECT_EQ (restored.segments(), segments);

    // beatsAt follows the segments.
    EXPECT_NEAR (TempoMap::beatsAt (segments, 25.0), segments[2].ppq + (25.0 - segments[2].time) * 1.5, 1e-9);
    EXPECT_NEAR (TempoMap::beatsAt (segments, 5.0), 10.0, 1e-9);

    restored.restore ({});
    EXPECT_EQ (restored.changeCount(), 0);
    EXPECT_TRUE (restored.points().empty());
}

TEST (TempoMap, BeatsAtAndBarPhase)
{
    // Without segments the beats run at 120 bpm from zero: 1.5 s times 2.
    EXPECT_DOUBLE_EQ (TempoMap::beatsAt ({}, 1.5), 3.0);

    const std::vector<TempoPoint> one { { 10.0, 20.0, 60.0, 0.0, 4, 4 } };
    EXPECT_DOUBLE_EQ (TempoMap::beatsAt (one, 12.0), 22.0);
    // 20 + (8 - 10) * 1 quarter note per second.
    EXPECT_DOUBLE_EQ (TempoMap::beatsAt (one, 8.0), 18.0); // before the first segment: extended back

    // The distance is two bars and 0.00005, within the tolerance. The next case falls the same
    // amount short of a bar line, so the comparison has to work from both sides.
    EXPECT_TRUE (sameBarPhase (8.0, 16.00005, 4.0));
    EXPECT_TRUE (sameBarPhase (8.0, 11.99995, 4.0));
    EXPECT_FALSE (sameBarPhase (8.0, 17.0, 4.0));

    const TempoPoint fourFour { 0, 0, 120, 0, 4, 4 };
    // Bar start 8 is two whole bars on, so the phase is the same; 2 in the next case is half a bar
    // off.
    EXPECT_FALSE (fourFour.differsInMetre ({ 1, 2, 90, 8, 4, 4 }));
    EXPECT_TRUE (fourFour.differsInMetre ({ 1, 2, 120, 2, 4, 4 }));
    EXPECT_TRUE (fourFour.differsInMetre ({ 0, 0, 120, 0, 3, 4 }));
    EXPECT_TRUE (fourFour.differsInMetre ({ 0, 0, 120, 0, 4, 8 }));
}

TEST (TempoMap, RecordDoesNotAllocate)
{
    // Built before the counting scope, as are the points, so only record itself is measured.
    TempoMap map;
    // 11.6 s give blocks 0 to 999, just the 1000 recorded below, and the region change at 5.0 s is
    // among them.
    const auto played = playRegions ({ { 0.0, 120.0, 4, 4, 0.0 }, { 5.0, 97.0, 7, 8, 0.0 } }, 11.6);
    ASSERT_GE (played.size(), 1000u);

    AllocationCounter::Scope scope;
    for (size_t i = 0; i < 1000; ++i)
        map.record (played[i]);
    EXPECT_EQ (scope.allocations(), 0u);
    EXPECT_EQ (scope.deallocations(), 0u);
}

// A writer rewrites the same slots with two alternating points whose fields
// all encode which one they are; readers must only ever see whole points.
TEST (TempoMap, ConcurrentReadersNeverSeeATornSlot)
{
    TempoMap map;
    constexpr int slotsUsed = 64;

    auto pointFor = [] (int slot, int variant)
    {
        // Variant 0 of slot 3 has ppq 3, 60 bpm, bar start 0 and 1/4; variant 1 has 1003, 61, 4
        // and 2/8. A mixture of the two equals neither.
        const auto v = (double) variant;
        // The times lie 0.02 or 0.05 s into the slot, clear of its edges, so the reader gets the
        // slot number back by dividing by 0.1.
        return TempoPoint { slot * 0.1 + 0.02 + 0.03 * variant, 1000.0 * v + slot, 60.0 + v, 4.0 * v,
                            variant + 1, variant == 0 ? 4 : 8 };
    };

    std::atomic<bool> stop { false }, restoring { false };
    std::thread writer ([&]
    {
        // Switching the variant each round makes a point break with the stored one, so record
        // keeps writing instead of skipping it.
        for (int round = 0; ! stop.load(); ++round)
            for (int slot = 0; slot < slotsUsed; ++slot)
                map.record (pointFor (slot, round % 2));
    });

    // A second writer in the second phase: restores race with the recording
    // (the recorder skips its points while a restore owns the slots).
    std::thread restorer ([&]
    {
        while (! stop.load())
        {
            // Restores only points that pointFor can make, so the reader's test holds for them
            // too.
            if (restoring.load())
                map.restore ({ pointFor (3, 0), pointFor (7, 1) });
            std::this_thread::yield();
        }
    });

    // Plain integers will do: readFor runs on the main thread alone.
    int torn = 0, seen = 0;
    auto readFor = [&] (int passes)
    {
        for (int pass = 0; pass < passes; ++pass)
            for (const auto& p : map.points())
            {
                ++seen;
                const auto slot = (int) (p.time / 0.1);
                if (p != pointFor (slot, 0) && p != pointFor (slot, 1))
                    ++torn;
            }
    };

    // The first round makes one change per slot, so reading starts once all 64 are filled.
    while (map.changeCount() < slotsUsed)
        std::this_thread::yield();
    readFor (100);
    // Taken before the restores begin, because they empty the other slots and make later counts
    // unpredictable.
    const auto seenWithOneWriter = seen;
    restoring = true;
    readFor (100);

    // Must come before the joins, since both loops run until they see it.
    stop = true;
    writer.join();
    restorer.join();

    // Half of 100 passes over 64 slots, 3200 points, must have been read, so that zero torn points
    // cannot come from empty reads.
    EXPECT_GT (seenWithOneWriter, 100 * slotsUsed / 2);
    EXPECT_EQ (torn, 0);
}
