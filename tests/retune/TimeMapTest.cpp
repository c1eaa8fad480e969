/*
 * Checks the map between edited and sung time that is built from notes that stand elsewhere than
 * they were sung. Each test sets the edited notes and the lists of sung starts and ends, builds
 * the map and reads it at chosen times. Where the frame-wise source times are read as well, they
 * must agree with the map. An empty map means that time is unchanged, and the knots must rise in
 * both times even when notes overlap or change places.
 */
#include "retune/TimeMap.h"
#include "RetuneFixtures.h"

#include <gtest/gtest.h>

using namespace retune_fixtures;

namespace
{
// Two knots at the same time on either axis would leave no finite slope between them in one
// direction. An empty map passes too, so a test that needs knots has to ask for them itself.
void expectStrictlyRising (const TimeMap& map)
{
    for (size_t k = 1; k < map.knots.size(); ++k)
    {
        EXPECT_GT (map.knots[k].edited - map.knots[k - 1].edited, 1e-9) << "knot " << k;
        EXPECT_GT (map.knots[k].sung - map.knots[k - 1].sung, 1e-9) << "knot " << k;
    }
}
} // namespace

TEST (TimeMap, EmptyWhenNothingMovedOrTheListsDoNotFit)
{
    auto r = resultWithNotes ({ { 1.0, 0.5 }, { 2.0, 0.5 } });
    EXPECT_TRUE (timeMapOf (r).knots.empty()); // no sung lists

    sungWhereTheyStand (r);
    r.sungStarts[1] += 0.9e-6; // within the tolerance
    EXPECT_TRUE (timeMapOf (r).knots.empty());
    EXPECT_TRUE (sourceTimes (r, 100).empty());

    r.sungEnds.pop_back();
    // Moved far enough to call for a map, so the empty result comes from the list of ends being
    // one entry short.
    r.sungStarts[1] += 0.1;
    EXPECT_TRUE (timeMapOf (r).knots.empty());

    const TimeMap identity;
    EXPECT_EQ (identity.sungTime (3.25), 3.25);
    EXPECT_EQ (identity.editedTime (-1.5), -1.5);
}

TEST (TimeMap, OneMovedNoteMapsLinearlyWithSlopeOneOutside)
{
    // Sung at 1.0 - 2.0, moved to 1.5 - 2.0 (its start later, squeezed).
    auto r = resultWithNotes ({ { 1.5, 0.5 } }, 4.0);
    r.sungStarts = { 1.0 };
    r.sungEnds = { 2.0 };
    const auto map = timeMapOf (r);
    // The note's start, its end and the end of the take. Inside the note 0.5 s edited covers 1 s
    // sung, a slope of 2: edited 1.75 gives 1.0 + 2 x 0.25 = 1.5.
    ASSERT_EQ (map.knots.size(), 3u);
    EXPECT_EQ (map.knots[0].edited, 1.5);
    EXPECT_EQ (map.knots[0].sung, 1.0);
    EXPECT_EQ (map.knots[2].edited, 4.0);
    EXPECT_EQ (map.knots[2].sung, 4.0);

    const std::pair<double, double> editedToSung[] = {
        { 0.5, 0.0 },  // slope 1 before the first knot
        { 1.5, 1.0 },  { 1.75, 1.5 }, { 2.0, 2.0 }, { 3.0, 3.0 },
        { 5.0, 5.0 },  // slope 1 after the last knot
    };
    for (const auto& [e, s] : editedToSung)
    {
        EXPECT_NEAR (map.sungTime (e), s, 1e-12) << e;
        EXPECT_NEAR (map.editedTime (s), e, 1e-12) << s;
    }

    const auto times = sourceTimes (r, 500);
    // One entry for each frame asked for. The 500 frames run past the 4 s take, so the slope after
    // the last knot is tested here as well.
    ASSERT_EQ (times.size(), 500u);
    for (int j = 0; j < 500; j += 7)
        EXPECT_NEAR (times[(size_t) j], map.sungTime (j * 0.01), 1e-12) << j;
}

TEST (TimeMap, StaysStrictlyRisingWhenAMovedNoteIsDraggedOverItsNeighbour)
{
    // The second note (sung 2.0 - 3.0) is dragged to 0.5 - 1.5, before the
    // first (sung and standing at 1.0 - 1.8): its sung times would run back.
    auto r = resultWithNotes ({ { 1.0, 0.8 }, { 0.5, 1.0 }, { 3.0, 0.5 } }, 5.0);
    r.sungStarts = { 1.0, 2.0, 3.0 };
    r.sungEnds = { 1.8, 3.0, 3.5 };
    const auto map = timeMapOf (r);
    ASSERT_GE (map.knots.size(), 2u);
    expectStrictlyRising (map);
    // The earliest knot comes from the second note in the list, so the order follows edited time
    // and not the position in the list.
    EXPECT_EQ (map.knots.front().edited, 0.5); // the first knot is always kept
    EXPECT_EQ (map.knots.back().edited, 5.0);

    for (double t = -1.0; t < 6.0; t += 0.01)
        EXPECT_LE (map.sungTime (t), map.sungTime (t + 0.01) + 1e-12);

    // Equal edited times keep the first knot of the pair.
    auto same = resultWithNotes ({ { 1.0, 1.0 }, { 2.0, 1.0 } }, 4.0);
    // The first note ends at edited 2.0 with sung 1.9, and the second starts there with sung 2.0.
    // Keeping the first knot means that 1.9 is expected.
    same.sungStarts = { 1.2, 2.0 };
    same.sungEnds = { 1.9, 3.0 };
    const auto joined = timeMapOf (same);
    expectStrictlyRising (joined);
    EXPECT_NEAR (joined.sungTime (2.0), 1.9, 1e-12);
}

TEST (TimeMap, AMovedNoteSoundsFromItsNewStartWithItsLength)
{
    // Touching notes, as the analysis gives them: a note's sung start is its
    // neighbour's sung end, so a moved note's sung time stands still where
    // the gap it leaves (or the gap before it) begins.
    struct Case
    {
        const char* what;
        std::vector<NoteSpec> notes; // edited
        std::vector<double> sungStarts, sungEnds;
        std::vector<std::pair<double, double>> editedToSung;
    };
    // Where a moved note runs into another, the one that starts later in edited time takes over at
    // its start. In the third case the middle note stands at 1.7 to 2.2, but from 2.0 on the third
    // is heard, so edited 2.0 gives sung 2.0.
    const Case cases[] = {
        { "the second moved 0.2 s later",
          { { 1.0, 0.5 }, { 1.7, 0.5 } }, { 1.0, 1.5 }, { 1.5, 2.0 },
          { { 1.25, 1.25 }, { 1.5, 1.5 }, { 1.7, 1.5 }, { 1.95, 1.75 }, { 2.2, 2.0 } } },
        { "the first moved 0.2 s earlier",
          { { 0.8, 0.5 }, { 1.5, 0.5 } }, { 1.0, 1.5 }, { 1.5, 2.0 },
          { { 0.8, 1.0 }, { 1.05, 1.25 }, { 1.3, 1.5 }, { 1.5, 1.5 }, { 1.75, 1.75 }, { 2.0, 2.0 } } },
        { "the middle one moved 0.2 s later, into the third",
          { { 1.0, 0.5 }, { 1.7, 0.5 }, { 2.0, 0.5 } }, { 1.0, 1.5, 2.0 }, { 1.5, 2.0, 2.5 },
          { { 1.5, 1.5 }, { 1.7, 1.5 }, { 2.0, 2.0 }, { 2.25, 2.25 }, { 2.5, 2.5 } } },
        { "the second moved 0.2 s earlier, over the first",
          { { 1.0, 0.5 }, { 1.3, 0.5 } }, { 1.0, 1.5 }, { 1.5, 2.0 },
          { { 1.0, 1.0 }, { 1.3, 1.5 }, { 1.55, 1.75 }, { 1.8, 2.0 } } },
        { "the first moved 0.2 s later, over the second",
          { { 1.2, 0.5 }, { 1.5, 0.5 } }, { 1.0, 1.5 }, { 1.5, 2.0 },
          { { 1.2, 1.0 }, { 1.5, 1.5 }, { 1.75, 1.75 }, { 2.0, 2.0 } } },
        { "the second moved later, its sung start a rounding below the first's end",
          { { 0.07, 0.05 }, { 0.32, 0.3 } }, { 0.07, 0.12 }, { 0.07 + 0.05, 0.42 },
          { { 0.12, 0.12 }, { 0.32, 0.12 }, { 0.47, 0.27 }, { 0.62, 0.42 } } },
    };
    for (const auto& c : cases)
    {
        auto r = resultWithNotes ({}, 4.0);
        for (const auto& n : c.notes)
            r.notes.push_back (noteAt (n.start, n.duration, n.pitch));
        r.sungStarts = c.sungStarts;
        r.sungEnds = c.sungEnds;
        const auto map = timeMapOf (r);
        // Sung time that stands still must still rise by a trace from knot to knot. The tolerance
        // of 1e-6 below leaves room for that.
        expectStrictlyRising (map);
        const auto times = sourceTimes (r, 400);
        ASSERT_EQ (times.size(), 400u) << c.what;
        for (const auto& [e, s] : c.editedToSung)
        {
            EXPECT_NEAR (map.sungTime (e), s, 1e-6) << c.what << ", edited " << e;
            // Rounded to the nearest frame, since a product such as 1.05 x 100 need not be exact
            // and cutting it off could pick the frame before.
            EXPECT_NEAR (times[(size_t) std::lround (e * 100.0)], s, 1e-6) << c.what << ", frame of " << e;
        }
    }
}
