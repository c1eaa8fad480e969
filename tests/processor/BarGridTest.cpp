#include <gtest/gtest.h>

#include "processor/BarGrid.h"
#include "processor/VelmoraVocalProcessor.h"

#include <cmath>

namespace
{
/** A take at start on the timeline with one note; a tempo when bpm > 0. */
std::shared_ptr<AnalysisResult> take (double start, double bpm, std::vector<double> beats = {}, double downbeat = 0.0)
{
    auto r = std::make_shared<AnalysisResult>();
    r->startTime = start;
    r->duration = 10.0;
    r->notes = { Note { 0.75, 0.5, 60, 100, 60.0, 1 } };
    if (bpm > 0.0)
        r->tempo = { bpm, 4, 4, downbeat, true };
    r->beats = std::move (beats);
    return r;
}

void publish (VelmoraVocalProcessor& p, std::shared_ptr<AnalysisResult> r)
{
    const std::lock_guard<std::mutex> lock (p.analysis.mutex);
    p.analysis.currentResult = std::move (r);
}

void expectBars (const std::vector<BarMark>& bars, const std::vector<BarMark>& expected)
{
    ASSERT_EQ (bars.size(), expected.size());
    for (size_t i = 0; i < bars.size(); ++i)
    {
        EXPECT_NEAR (bars[i].start, expected[i].start, 1e-9) << "bar " << i;
        EXPECT_NEAR (bars[i].length, expected[i].length, 1e-9) << "bar " << i;
        EXPECT_EQ (bars[i].number, expected[i].number) << "bar " << i;
        EXPECT_EQ (bars[i].beatsPerBar, expected[i].beatsPerBar) << "bar " << i;
    }
}
} // namespace

TEST (BarGrid, BarsFromSingingBeginAtTheBeatNearestTheDownbeat)
{
    // Bar 1 begins at beat 1 (1.0 s, nearest to 1.02 s); the bar before it
    // starts three beats before the first beat, on the continued spacing.
    const auto r = take (10.0, 120.0, { 0.5, 1.0, 1.5, 2.0, 2.5 }, 1.02);
    expectBars (barsFromSinging (*r, 4), { { 9.0, 2.0, 0, 4 }, { 11.0, 2.0, 1, 4 } });

    // Without beats a bar of its own the analysis' count holds; the beat
    // after the last continues the last spacing.
    r->tempo.beatsPerBar = 2;
    expectBars (barsFromSinging (*r, 0), { { 10.0, 1.0, 0, 2 }, { 11.0, 1.0, 1, 2 }, { 12.0, 1.0, 2, 2 } });

    // Ties go to the first beat; too few beats or no tempo give no bars.
    r->tempo.downbeat = 1.25;
    EXPECT_EQ (barsFromSinging (*r, 4).front().number, 0);
    EXPECT_NEAR (barsFromSinging (*r, 4)[1].start, 11.0, 1e-9);
    EXPECT_TRUE (barsFromSinging (*take (0.0, 120.0, { 0.5, 1.0, 1.5 }), 4).empty());
    EXPECT_TRUE (barsFromSinging (*take (0.0, 0.0, { 0.5, 1.0, 1.5, 2.0 }), 4).empty());
}

TEST (BarGrid, TempoPointsLayBarsAndRestartThemAtANewMetre)
{
    // Steady 4/4 at 120 bpm with bar 1 at 0 s.
    const TempoPoint steady { 0.0, 0.0, 120.0, 0.0, 4, 4 };
    const auto grid = barsFromTempoPoints ({ steady }, 7.0);
    EXPECT_TRUE (grid.on);
    EXPECT_DOUBLE_EQ (grid.origin, 0.0);
    EXPECT_DOUBLE_EQ (grid.beatLength, 0.5);
    EXPECT_EQ (grid.beatsPerBar, 4);
    expectBars (grid.bars, { { 0.0, 2.0, 1, 4 }, { 2.0, 2.0, 2, 4 }, { 4.0, 2.0, 3, 4 }, { 6.0, 2.0, 4, 4 } });

    // At 5 s the DAW goes to 3/4 with a bar start (quarter 9) that is no
    // whole 4/4 bar after 0: the bar at 4 s ends there at 4.5 s.
    const TempoPoint waltz { 5.0, 10.0, 120.0, 9.0, 3, 4 };
    expectBars (barsFromTempoPoints ({ steady, waltz }, 7.0).bars,
                { { 0.0, 2.0, 1, 4 }, { 2.0, 2.0, 2, 4 }, { 4.0, 0.5, 3, 4 }, { 4.5, 1.5, 4, 3 }, { 6.0, 1.5, 5, 3 } });

    // The bar before the song's start counts 0, and the origin is bar 1's start.
    const auto late = barsFromTempoPoints ({ { 3.0, 0.0, 120.0, 0.0, 4, 4 } }, 4.0);
    expectBars (late.bars, { { 1.0, 2.0, 0, 4 }, { 3.0, 2.0, 1, 4 } });
    EXPECT_DOUBLE_EQ (late.origin, 3.0);
    EXPECT_FALSE (barsFromTempoPoints ({}, 10.0).on);
}

TEST (BarGrid, TempoPointsThatCannotBeDividedByAreSkipped)
{
    // A tempo of 0 or less, a beat unit below 1 or no beats to a bar would
    // divide by zero: such points lay no bars, the others lay theirs.
    const TempoPoint steady { 0.0, 0.0, 120.0, 0.0, 4, 4 };
    const std::vector<TempoPoint> broken { { 2.0, 4.0, 0.0, 4.0, 4, 4 }, { 2.5, 5.0, -60.0, 4.0, 4, 4 },
                                           { 3.0, 6.0, 120.0, 4.0, 4, 0 }, { 3.5, 7.0, 120.0, 4.0, 0, 4 } };
    auto points = broken;
    points.insert (points.begin(), steady);
    EXPECT_EQ (barsFromTempoPoints (points, 30.0), barsFromTempoPoints ({ steady }, 30.0));
    EXPECT_FALSE (barsFromTempoPoints (broken, 30.0).on);

    // A recorded map of such points only: the host's tempo instead.
    VelmoraVocalProcessor p;
    publish (p, take (0.0, 0.0));
    p.tempoMap.record (broken.front());
    p.metreKnown = true;
    p.hostBpm = 0.0;
    p.barStart = 1.0;
    BarGridCache cache;
    EXPECT_EQ (barGrid (p, cache), (BarGrid { true, 1.0, 0.5, 4, {} }));
}

TEST (BarGrid, EachModeFindsItsSourceOrFallsBack)
{
    VelmoraVocalProcessor p;
    const auto singing = take (2.0, 100.0, { 0.0, 0.6, 1.2, 1.8, 2.4 }, 0.0);
    publish (p, singing);

    // The singing: 0.6 s beats from the downbeat, with its bars.
    p.tempoMode = 1;
    auto grid = barGrid (p);
    EXPECT_TRUE (grid.on);
    EXPECT_DOUBLE_EQ (grid.origin, 2.0);
    EXPECT_NEAR (grid.beatLength, 0.6, 1e-12);
    EXPECT_EQ (grid.beatsPerBar, 4);
    EXPECT_EQ (grid.bars, barsFromSinging (*singing, 4));

    // The DAW's tempo in the standalone program reads the singing too.
    p.tempoMode = 0;
    p.standalone = true;
    p.metreKnown = true;
    EXPECT_EQ (barGrid (p), grid);

    // A plug-in without recorded positions takes the host's tempo and metre.
    p.standalone = false;
    p.hostBpm = 100.0;
    p.barStart = 1.5;
    p.beatsPerBar = 3; // the user's count is for the singing and a fixed tempo only
    EXPECT_EQ (barGrid (p), (BarGrid { true, 1.5, 0.6, 4, {} }));
    p.hostBpm = 0.0;
    p.metreNumerator = 6;
    p.metreDenominator = 8;
    EXPECT_EQ (barGrid (p), (BarGrid { true, 1.5, 0.25, 6, {} }));

    // A fixed tempo: at least 20 bpm, from the downbeat, or from the first
    // note without a tempo; no grid without notes.
    p.tempoMode = 2;
    p.manualBpm = 10.0;
    EXPECT_EQ (barGrid (p), (BarGrid { true, 2.0, 3.0, 3, {} }));
    p.beatsPerBar = 0;
    p.manualBpm = 150.0;
    publish (p, take (2.0, 0.0));
    EXPECT_EQ (barGrid (p), (BarGrid { true, 2.75, 0.4, 4, {} }));
    // At most 400 bpm; one that is not finite counts as 120.
    for (const auto& [bpm, beat] : { std::pair { 1e308, 0.15 }, { std::nan (""), 0.5 }, { HUGE_VAL, 0.5 }, { -HUGE_VAL, 0.5 } })
    {
        p.manualBpm = bpm;
        EXPECT_DOUBLE_EQ (barGrid (p).beatLength, beat) << bpm;
    }
    auto silent = take (2.0, 0.0);
    silent->notes.clear();
    publish (p, silent);
    EXPECT_FALSE (barGrid (p).on);

    // The singing without a tempo, or without an analysis, has no grid;
    // with fewer than four beats it is steady.
    p.tempoMode = 1;
    publish (p, take (2.0, 0.0));
    EXPECT_FALSE (barGrid (p).on);
    publish (p, nullptr);
    EXPECT_FALSE (barGrid (p).on);
    publish (p, take (2.0, 120.0, { 0.0, 0.5 }, 0.25));
    EXPECT_EQ (barGrid (p), (BarGrid { true, 2.25, 0.5, 4, {} }));
}

TEST (BarGrid, TheTempoMapGridIsLaidAgainOnlyWhenStale)
{
    VelmoraVocalProcessor p;
    publish (p, take (0.0, 0.0));
    p.tempoMap.record ({ 0.0, 0.0, 120.0, 0.0, 4, 4 });

    BarGridCache cache;
    const auto grid = barGrid (p, cache);
    ASSERT_TRUE (grid.on);
    EXPECT_EQ (grid.bars.front(), (BarMark { 0.0, 2.0, 1, 4 }));
    EXPECT_EQ (cache.tempoMapCountSeen, p.tempoMap.changeCount());
    EXPECT_DOUBLE_EQ (cache.gridValidUntil, 10.0 + 120.0 + 600.0);
    EXPECT_GE (grid.bars.back().start + grid.bars.back().length, 730.0);
    EXPECT_LE (grid.bars.back().start, 730.0);

    // An unchanged map within the horizon: the cache as it stands.
    cache.grid.bars.resize (1);
    EXPECT_EQ (barGrid (p, cache).bars.size(), 1u);

    // A playhead past the horizon, or a newly recorded point, lays it again.
    p.playhead = 700.0;
    EXPECT_GT (barGrid (p, cache).bars.size(), 1u);
    EXPECT_DOUBLE_EQ (cache.gridValidUntil, 700.0 + 720.0);
    p.tempoMap.record ({ 8.0, 16.0, 60.0, 16.0, 4, 4 });
    const auto slower = barGrid (p, cache);
    EXPECT_EQ (cache.tempoMapCountSeen, p.tempoMap.changeCount());
    EXPECT_EQ (slower.bars[4], (BarMark { 8.0, 4.0, 5, 4 }));
}
