#include "words/SyllableAlignment.h"

#include <gtest/gtest.h>

namespace
{
using Strings = std::vector<std::string>;

WordSyllables word (double start, double end, Strings syllables, double probability = 0.9, Strings onsets = {})
{
    return { start, end, probability, std::move (syllables), std::move (onsets) };
}

/** Notes of 0.2 s each (no gaps when they start 0.2 s apart). */
struct Notes
{
    std::vector<double> starts;
    Strings onsets;
    std::vector<double> ends;

    Notes (std::vector<double> s, Strings o, double length = 0.2) : starts (std::move (s)), onsets (std::move (o))
    {
        for (const double start : starts)
            ends.push_back (start + length);
    }
};

Strings align (const std::vector<WordSyllables>& words, const Notes& notes, const AlignCosts& costs = {})
{
    return alignSyllables (words, notes.starts, notes.onsets, notes.ends, costs);
}
} // namespace

TEST (SyllableAlignment, NothingToAlign)
{
    EXPECT_EQ (align ({}, Notes ({ 0.0, 0.5, 1.0 }, { "", "t", "V" })), (Strings { "", "", "" }));
    EXPECT_TRUE (align ({ word (0.0, 0.5, { "la" }) }, Notes ({}, {})).empty());
    EXPECT_EQ (align ({ word (0.0, 0.5, {}) }, Notes ({ 0.0 }, { "" })), (Strings { "" })); // a word without syllables
}

TEST (SyllableAlignment, MelismasGiveWayToConsonantOnsetsAndGaps)
{
    const auto la = word (0.0, 0.5, { "la" });
    struct Case
    {
        const char* name;
        const char* secondOnset;
        double secondStart;
        Strings sung;
    };
    const std::vector<Case> cases {
        { "no onset heard", "", 0.2, { "la", "-" } },
        { "a vowel onset", "V", 0.2, { "la", "-" } },
        { "a consonant onset", "t", 0.2, { "la", "" } },
        { "a gap of more than 0.15 s", "", 0.4, { "la", "" } },
        { "a gap of 0.1 s", "", 0.3, { "la", "-" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (align ({ la }, Notes ({ 0.0, c.secondStart }, { "", c.secondOnset })), c.sung) << c.name;
}

TEST (SyllableAlignment, SyllablesWithoutANoteJoinTheOneBefore)
{
    const Notes one ({ 0.0 }, { "" });

    // Three syllables of a confident word on one note, then a second word.
    EXPECT_EQ (align ({ word (0.0, 0.6, { "beau", "ti", "ful" }) }, one), (Strings { "beautiful" }));
    EXPECT_EQ (align ({ word (0.0, 0.6, { "beau", "ti", "ful" }), word (0.6, 0.8, { "day" }) }, one),
               (Strings { "beautiful day" }));

    // The syllables of a word the recogniser was unsure of are dropped.
    EXPECT_EQ (align ({ word (0.0, 0.6, { "beau", "ti", "ful" }, 0.2) }, one), (Strings { "beau" }));
    EXPECT_EQ (align ({ word (0.0, 0.6, { "beau", "ti", "ful" }, 0.3) }, one), (Strings { "beautiful" })); // 0.3 is trusted

    // Syllables dropped before the first placed one are lost.
    EXPECT_EQ (align ({ word (0.0, 0.2, { "oh" }), word (5.0, 5.2, { "la" }) }, Notes ({ 5.0 }, { "" })), (Strings { "la" }));
}

TEST (SyllableAlignment, OnsetsDecideBetweenNotes)
{
    // A syllable half a second from each of two notes, a gap between them:
    // it goes where the heard onset is closest to its own.
    const std::vector<WordSyllables> ta { word (0.5, 0.7, { "ta" }) };
    const auto sung = [&] (const char* first, const char* second)
    {
        return align (ta, Notes ({ 0.0, 1.0 }, { first, second }, 0.1));
    };
    EXPECT_EQ (sung ("k", "d"), (Strings { "", "ta" })); // d is similar to t, k is not
    EXPECT_EQ (sung ("d", "k"), (Strings { "ta", "" }));
    EXPECT_EQ (sung ("d", "t"), (Strings { "", "ta" })); // the same onset beats a similar one
    EXPECT_EQ (sung ("k", ""), (Strings { "", "ta" }));  // nothing heard beats a mismatch

    // The word's own onsets take the place of the written ones.
    const std::vector<WordSyllables> spoken { word (0.5, 0.7, { "ta" }, 0.9, { "k" }) };
    EXPECT_EQ (align (spoken, Notes ({ 0.0, 1.0 }, { "k", "d" }, 0.1)), (Strings { "ta", "" }));

    EXPECT_EQ (similarOnsets().size(), 15u);
    EXPECT_EQ (similarOnsets().count ({ "d", "t" }), 1u);
    EXPECT_EQ (similarOnsets().count ({ "V", "h" }), 1u);
    EXPECT_EQ (similarOnsets().count ({ "t", "k" }), 0u);
}

TEST (SyllableAlignment, TheBandSwitchesOnJustAboveTheCellLimit)
{
    // Unbanded, the best is to drop the unsure "ka" and put "la" (half a
    // second late, matching onset) on the note. A band of 0.1 s around "la"
    // forbids having dropped a syllable before using any note, so "ka"
    // takes the note. The table has 2 x 3 = 6 cells.
    const std::vector<WordSyllables> words { word (0.0, 0.1, { "ka" }, 0.2), word (0.5, 0.6, { "la" }, 0.2) };
    const Notes note ({ 0.0 }, { "l" }, 1.0);

    AlignCosts costs;
    costs.bandSeconds = 0.1;
    costs.bandCells = 6.0;
    EXPECT_EQ (align (words, note, costs), (Strings { "la" }));
    costs.bandCells = 5.999;
    EXPECT_EQ (align (words, note, costs), (Strings { "ka" }));
}

TEST (SyllableAlignment, ABandedLongTakeMatchesTheFullTable)
{
    // Two syllable words on a steady line of notes: the band changes nothing
    // when words and notes agree.
    std::vector<WordSyllables> words;
    std::vector<double> starts;
    Strings onsets;
    for (int k = 0; k < 400; ++k)
    {
        words.push_back (word (k * 1.0, k * 1.0 + 0.5, { "la", "di" }));
        for (const auto& [offset, onset] : { std::pair { 0.0, "l" }, std::pair { 0.25, "d" }, std::pair { 0.5, "" } })
        {
            starts.push_back (k * 1.0 + offset);
            onsets.push_back (onset);
        }
    }
    Notes notes (starts, onsets, 0.2);

    AlignCosts banded;
    banded.bandCells = 1000.0;
    banded.bandSeconds = 5.0;
    const auto full = align (words, notes);
    EXPECT_EQ (align (words, notes, banded), full);
    EXPECT_EQ (full[0], "la");
    EXPECT_EQ (full[1], "di");
    EXPECT_EQ (full[2], "-");
}
