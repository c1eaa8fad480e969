#pragma once

#include <set>
#include <string>
#include <vector>

/*  Which note sings which syllable.

    A dynamic programme over (syllables used, notes used) with four moves:
    place a syllable on a note, carry the previous syllable onto a note (a
    melisma, written "-"), leave a note without a syllable, or give a
    syllable no note of its own (its text joins the syllable placed before
    it). Placing costs the distance between the syllable's estimated start
    and the note's start plus how well the syllable's onset matches the
    onset heard on the note.

    Design notes
    - The table lives in one flat array of costs and one flat array of
      one-byte move codes, row after row, addressed through the prefix sums
      of the row lengths.
    - Above `bandCells` cells each syllable row is cut to the notes within
      `bandSeconds` of its estimated start, widened so that neighbouring
      rows overlap and the bounds never go backwards; a three-hour take
      then needs a few megabytes instead of gigabytes.
    - Onsets are interned to small numbers before the fill, so the inner
      loop compares integers and looks similar pairs up in a bit mask.
    - Pure; any thread. */

/** One heard word as the alignment sees it. */
struct WordSyllables
{
    double start = 0.0; // seconds
    double end = 0.0;
    double probability = 0.0;
    std::vector<std::string> syllables; // written syllables, UTF-8
    std::vector<std::string> onsets;    // one per syllable, or empty: the written onsets are used
};

/** The costs of the moves; the defaults are those of the fitting. */
struct AlignCosts
{
    double timeScale = 1.0;          // seconds between syllable and note start that cost 1
    double melismaCost = 0.8;        // carrying onto a note with a heard onset
    double mismatchCost = 1.0;       // placing on a note whose onset differs
    double skipNoteCost = 1.2;       // a note without a syllable
    double dropSyllableCost = 1.6;   // a syllable of a confident word without a note
    double gapCost = 1.0;            // extra for carrying across more than 0.15 s of silence
    double bareMelismaCost = 0.3;    // carrying onto a note without a heard onset
    double similarFactor = 0.4;      // on mismatchCost for similar onsets
    double bandSeconds = 30.0;       // half-width of the band
    double bandCells = 4'000'000.0;  // table size above which the band is used
};

/** The 15 unordered pairs of onsets that count as similar (t and d, m and
    n, p and b, w and V, ...), each as a set of its two onsets. */
const std::set<std::set<std::string>>& similarOnsets();

/** One string per note: a syllable (followed by the syllables that got no
    note of their own), "-" for a melisma, or empty. Note starts in time
    order; noteOnsets and noteEnds are indexed like them. */
std::vector<std::string> alignSyllables (const std::vector<WordSyllables>& words, const std::vector<double>& noteStarts,
                                         const std::vector<std::string>& noteOnsets, const std::vector<double>& noteEnds,
                                         const AlignCosts& costs);
