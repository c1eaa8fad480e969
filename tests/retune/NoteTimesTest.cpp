/*
 * Checks the times derived from a result's notes: where each was sung, its start in whole
 * milliseconds, and the nearest end before and start after it. Sung times come from optional lists
 * beside the notes, with the note's own times as the fallback.
 */
#include "retune/NoteTimes.h"
#include "RetuneFixtures.h"

#include <gtest/gtest.h>

using namespace retune_fixtures;

TEST (NoteTimes, SungTimesFallBackToTheNoteWhenTheListsDoNotFit)
{
    auto r = resultWithNotes ({ { 1.0, 0.5 }, { 2.0, 0.25 } });
    EXPECT_EQ (r.sungStart (1), 2.0);
    EXPECT_EQ (r.sungEnd (1), 2.25);

    r.sungStarts = { 0.9, 1.9 };
    r.sungEnds = { 1.3, 2.3 };
    EXPECT_EQ (r.sungStart (1), 1.9);
    EXPECT_EQ (r.sungEnd (0), 1.3);

    // sungEnds still has two entries here, yet the ends fall back too: a start list of the wrong
    // length rules out both lists.
    for (const auto& starts : { std::vector<double> { 0.9 }, std::vector<double> { 0.9, 1.9, 2.9 } })
    {
        r.sungStarts = starts;
        EXPECT_EQ (r.sungStart (0), 1.0);
        EXPECT_EQ (r.sungEnd (0), 1.5);
    }

    // A start list that fits beside an end list that does not: the end falls back alone.
    r.sungStarts = { 0.9, 1.9 };
    r.sungEnds = { 1.3 };
    // The short end list is still used for the index it covers.
    EXPECT_EQ (r.sungEnd (0), 1.3);
    EXPECT_EQ (r.sungEnd (1), 2.25);
}

TEST (NoteTimes, StartMillisecondsRoundTiesToEven)
{
    auto r = resultWithNotes ({ { 0.0, 0.1 }, { 0.0, 0.1 }, { 0.0, 0.1 } });
    r.sungStarts = { 0.0125, 0.0135, 1.2344 };
    r.sungEnds = { 0.1, 0.1, 0.1 };
    // 12.5 -> 12, 13.5 -> 14 (ties to even), 1234.4 -> 1234
    EXPECT_EQ (noteStartMs (r, 0), 12);
    EXPECT_EQ (noteStartMs (r, 1), 14);
    EXPECT_EQ (noteStartMs (r, 2), 1234);
}

TEST (NoteTimes, NeighboursFollowStartOrderAndTheLatestEnd)
{
    std::vector<double> prev, next;
    noteNeighbours (resultWithNotes ({ { 3.0, 1.0 } }), prev, next);
    // -1e9 and 1e18 stand for no note before and none after.
    EXPECT_EQ (prev, std::vector<double> { -1e9 });
    EXPECT_EQ (next, std::vector<double> { 1e18 });

    // List order is not start order; the long first note covers the second.
    noteNeighbours (resultWithNotes ({ { 4.0, 0.5 }, { 0.0, 2.0 }, { 1.0, 0.5 } }), prev, next);
    // The note at 1.0 gets 2.0, an end later than its own start, because the covering note is
    // still sounding.
    EXPECT_EQ (prev, (std::vector<double> { 2.0, -1e9, 2.0 }));
    EXPECT_EQ (next, (std::vector<double> { 1e18, 1.0, 4.0 }));

    // The vectors still hold three entries from the call above and have to be emptied.
    noteNeighbours (resultWithNotes ({}), prev, next);
    EXPECT_TRUE (prev.empty() && next.empty());
}
