/*
 * Decides which syllable each note sings by finding the cheapest path through a table. Cell (j, i)
 * holds the lowest cost of having dealt with the first j syllables and the first i notes.
 * alignSyllables flattens the words into timed syllables, prices the notes, has rowsOf choose the
 * cells to store, fills them row by row, and follows the recorded moves back from the end. A
 * placed syllable writes its text, a carried note gets "-", and a skipped note stays empty.
 */
#include "words/SyllableAlignment.h"
#include "words/SyllablePhones.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace
{
constexpr double lowConfidence = 0.3;      // a word below this probability is not trusted
constexpr double lowConfidenceDrop = 0.2;  // dropping one of its syllables
// Beyond this, distance costs nothing more, so a syllable with a badly wrong time can still be
// placed.
constexpr double maxTimeCost = 3.0;
// A missing onset is no evidence against a match, yet it costs more than an exact one.
constexpr double unknownOnsetCost = 0.2;   // either onset empty
constexpr double consonantCarryCost = 0.6; // carrying onto a consonant onset rather than "V"
// Carrying onto a note after a longer silence than this adds gapCost.
constexpr double gapSeconds = 0.15;

// One byte per cell in the move table. noMove marks a cell that no path has reached.
enum Move : uint8_t
{
    noMove = 0,
    place = 1,
    carry = 2,
    skipNote = 3,
    dropSyllable = 4,
};

/** The onsets that take part in a similar pair, each with one bit. */
const std::vector<std::string>& similarLabels()
{
    // The pairs name 21 different onsets. Each needs its own bit in a uint32_t, so there is room
    // for 32 at most.
    static const auto labels = []
    {
        std::vector<std::string> names;
        for (const auto& pair : similarOnsets())
            for (const auto& onset : pair)
                if (std::find (names.begin(), names.end(), onset) == names.end())
                    names.push_back (onset);
        return names;
    }();
    return labels;
}

uint32_t similarBit (const std::string& onset)
{
    const auto& labels = similarLabels();
    const auto at = std::find (labels.begin(), labels.end(), onset);
    // An onset in no pair gets no bit and is therefore similar to nothing.
    return at == labels.end() ? 0u : 1u << (uint32_t) (at - labels.begin());
}

/** Onsets as small numbers; two numbers are equal exactly when their
    onsets are, and similar pairs are found through bit masks. */
class OnsetCodes
{
public:
    static constexpr int unknown = -1;

    int code (const std::string& onset)
    {
        if (onset.empty())
            return unknown;

        // The new code is the index its masks are about to take, so codes and masks must grow
        // together.
        const auto [at, added] = codes.try_emplace (onset, (int) masks.size());
        if (added)
        {
            Masks m { similarBit (onset), 0 };
            // Collects the bits of all onsets paired with this one: for "t" those of "d" and "th".
            for (const auto& pair : similarOnsets())
                if (pair.count (onset) != 0)
                    for (const auto& other : pair)
                        if (other != onset)
                            m.partners |= similarBit (other);
            masks.push_back (m);
        }
        return at->second;
    }

    // Both codes must be known, since unknown is -1 and would index outside masks.
    bool similar (int a, int b) const noexcept { return (masks[(size_t) a].partners & masks[(size_t) b].own) != 0; }

private:
    struct Masks
    {
        uint32_t own = 0;
        uint32_t partners = 0;
    };

    std::unordered_map<std::string, int> codes;
    std::vector<Masks> masks;
};

struct FlatSyllable
{
    // Points into the caller's words, which must stay unchanged during the alignment.
    const std::string* text = nullptr;
    bool firstOfWord = false;
    bool lowConfidence = false;
    double start = 0.0; // estimated, seconds
    int onset = OnsetCodes::unknown;
};

/** The cells of the table: row j (j syllables used) spans the notes
    lo[j]..hi[j], stored from offset[j] on. */
struct Rows
{
    // offset has one entry more than there are rows; the last is the total number of cells.
    std::vector<size_t> lo, hi, offset;

    bool holds (size_t j, size_t i) const noexcept { return i >= lo[j] && i <= hi[j]; }
    size_t cell (size_t j, size_t i) const noexcept { return offset[j] + (i - lo[j]); }
};

// Keeps the full table while it has at most bandCells cells. Above that, each row covers only the
// notes within bandSeconds of its syllable's estimated start, so that long takes need less memory
// and time.
Rows rowsOf (const std::vector<FlatSyllable>& syllables, const std::vector<double>& noteStarts, const AlignCosts& costs)
{
    const size_t S = syllables.size();
    const size_t N = noteStarts.size();
    Rows rows;
    rows.lo.assign (S + 1, 0);
    rows.hi.assign (S + 1, N);

    // Multiplied as double, so large counts cannot wrap around.
    if ((double) (N + 1) * (double) (S + 1) > costs.bandCells && S > 0)
    {
        for (size_t j = 0; j <= S; ++j)
        {
            // The final row has no next syllable and borrows the time of the last one. The binary
            // searches below need noteStarts in ascending order.
            const double t = syllables[std::min (j, S - 1)].start;
            rows.lo[j] = (size_t) (std::lower_bound (noteStarts.begin(), noteStarts.end(), t - costs.bandSeconds) - noteStarts.begin());
            rows.hi[j] = (size_t) (std::upper_bound (noteStarts.begin(), noteStarts.end(), t + costs.bandSeconds) - noteStarts.begin());
        }
        // The path begins at (0, 0) and ends at (S, N), so both corners must be stored. As it
        // never goes back a note, the next two loops make lo and hi non-decreasing from row to
        // row.
        rows.lo[0] = 0;
        rows.hi[S] = N;
        for (size_t j = S; j-- > 0;)
            rows.lo[j] = std::min (rows.lo[j], rows.lo[j + 1]);
        for (size_t j = 1; j <= S; ++j)
            rows.hi[j] = std::max (rows.hi[j], rows.hi[j - 1]);
        // Neighbouring rows must share a column, or no path could pass between them. If one row
        // spans 0..3 and the next 6..9, the first is stretched to 6: notes are skipped up to
        // there, and a dropped syllable leads down.
        for (size_t j = 0; j < S; ++j)
            rows.hi[j] = std::max (rows.hi[j], rows.lo[j + 1]);
    }

    rows.offset.resize (S + 2);
    rows.offset[0] = 0;
    for (size_t j = 0; j <= S; ++j)
        rows.offset[j + 1] = rows.offset[j] + (rows.hi[j] - rows.lo[j] + 1);
    return rows;
}
} // namespace

const std::set<std::set<std::string>>& similarOnsets()
{
    static const std::set<std::set<std::string>> pairs {
        { "t", "d" },  { "th", "d" }, { "th", "t" }, { "m", "w" }, { "m", "n" },
        { "n", "ng" }, { "ch", "j" }, { "sh", "ch" }, { "p", "b" }, { "k", "g" },
        { "s", "z" },  { "f", "v" },  { "w", "V" },  { "y", "V" }, { "h", "V" },
    };
    return pairs;
}

std::vector<std::string> alignSyllables (const std::vector<WordSyllables>& words, const std::vector<double>& noteStarts,
                                         const std::vector<std::string>& noteOnsets, const std::vector<double>& noteEnds,
                                         const AlignCosts& costs)
{
    const size_t N = noteStarts.size();
    std::vector<std::string> sung (N);
    if (N == 0)
        return sung;

    OnsetCodes onsetCodes;

    // The syllables word by word, each word's syllables sharing its span.
    std::vector<FlatSyllable> syllables;
    for (const auto& word : words)
    {
        const size_t n = word.syllables.size();
        for (size_t j = 0; j < n; ++j)
        {
            const auto& text = word.syllables[j];
            // Onsets given with the word take precedence; a missing one is derived from the
            // spelling.
            const auto onset = j < word.onsets.size() ? word.onsets[j] : writtenOnset (text);
            // Start times are spread evenly over the word: three syllables from 2.0 to 2.6 s start
            // at 2.0, 2.2 and 2.4 s.
            syllables.push_back ({ &text, j == 0, word.probability < lowConfidence,
                                   word.start + (word.end - word.start) * (double) j / (double) n, onsetCodes.code (onset) });
        }
    }
    const size_t S = syllables.size();

    // What placing on, carrying onto and skipping each note costs apart
    // from the syllable.
    std::vector<int> noteOnset (N);
    std::vector<double> carryCost (N);
    const std::string empty;
    for (size_t i = 0; i < N; ++i)
    {
        const auto& onset = i < noteOnsets.size() ? noteOnsets[i] : empty;
        noteOnset[i] = onsetCodes.code (onset);

        // The silence between the previous note's end and this start; a missing end counts as no
        // silence.
        const double gap = i > 0 && i - 1 < noteEnds.size() ? noteStarts[i] - noteEnds[i - 1] : 0.0;
        carryCost[i] = (onset.empty() ? costs.bareMelismaCost : costs.melismaCost + (onset == "V" ? 0.0 : consonantCarryCost))
                       + (gap > gapSeconds ? costs.gapCost : 0.0);
    }

    const auto onsetCost = [&] (int syllable, int note)
    {
        // Tested first, because similar() must not be given an unknown code.
        if (syllable == OnsetCodes::unknown || note == OnsetCodes::unknown)
            return unknownOnsetCost;
        if (syllable == note)
            return 0.0;
        return onsetCodes.similar (syllable, note) ? costs.similarFactor * costs.mismatchCost : costs.mismatchCost;
    };

    const Rows rows = rowsOf (syllables, noteStarts, costs);
    // Infinity means not reached; only the starting corner begins at zero.
    std::vector<double> cost (rows.offset[S + 1], std::numeric_limits<double>::infinity());
    std::vector<uint8_t> move (rows.offset[S + 1], noMove);
    cost[rows.cell (0, 0)] = 0.0;

    const auto relax = [&] (size_t cell, double value, Move m)
    {
        // Strictly less, so on equal cost the move tried first stays; carrying is therefore
        // preferred to skipping.
        if (value < cost[cell])
        {
            cost[cell] = value;
            move[cell] = m;
        }
    };

    // A cell is reached only from the row before or from the note before in its own row, so in
    // this order its cost is final when it is read.
    for (size_t j = 0; j <= S; ++j)
    {
        // Cells are addressed as base + i (wrapping arithmetic: base may
        // lie below zero when the row starts at a later note).
        const size_t lo = rows.lo[j], hi = rows.hi[j];
        const size_t base = rows.offset[j] - lo;
        const bool lastRow = j == S;
        const size_t nextLo = lastRow ? 1 : rows.lo[j + 1];
        const size_t nextHi = lastRow ? 0 : rows.hi[j + 1];
        const size_t nextBase = lastRow ? 0 : rows.offset[j + 1] - nextLo;
        const FlatSyllable* syllable = lastRow ? nullptr : &syllables[j];
        // Dropping a syllable of a doubtful word has its own fixed price, whatever costs says.
        const double drop = lastRow ? 0.0 : (syllable->lowConfidence ? lowConfidenceDrop : costs.dropSyllableCost);

        for (size_t i = lo; i <= hi; ++i)
        {
            const double c = cost[base + i];
            if (std::isinf (c))
                continue;

            if (! lastRow)
            {
                if (i >= nextLo && i <= nextHi)
                    relax (nextBase + i, c + drop, dropSyllable);

                // Placing uses up one syllable and one note, so the target is one row down and one
                // column on, and must lie within that row's span.
                if (i < N && i + 1 >= nextLo && i + 1 <= nextHi)
                {
                    // A syllable two time scales from the note costs 2; one five away costs the
                    // cap of 3.
                    const double time = std::min (std::abs (noteStarts[i] - syllable->start) / costs.timeScale, maxTimeCost);
                    relax (nextBase + i + 1, c + time + onsetCost (syllable->onset, noteOnset[i]), place);
                }
            }

            if (i < N && i < hi)
            {
                // Carrying prolongs an earlier syllable, so in row 0, where none is used yet,
                // notes can only be skipped.
                if (j > 0)
                    relax (base + i + 1, c + carryCost[i], carry);
                relax (base + i + 1, c + costs.skipNoteCost, skipNote);
            }
        }
    }

    // Back from the end; dropped syllables wait for the syllable placed
    // before them.
    std::vector<std::string> pending; // latest first
    size_t j = S, i = N;
    while (j > 0 || i > 0)
    {
        if (! rows.holds (j, i))
            break;

        // The move tells how this cell was reached. Column i counts the notes used, so the note
        // concerned is i - 1.
        const auto m = move[rows.cell (j, i)];
        if (m == place)
        {
            // pending was filled backwards, so reading it in reverse restores the word order:
            // "hel" placed with "lo" and "you" dropped gives "hello you". Carried or skipped notes
            // in between leave pending as it is.
            auto text = *syllables[j - 1].text;
            for (auto p = pending.rbegin(); p != pending.rend(); ++p)
                text += *p;
            pending.clear();
            sung[i - 1] = std::move (text);
            --j;
            --i;
        }
        else if (m == carry)
        {
            sung[--i] = "-";
        }
        else if (m == skipNote)
        {
            --i;
        }
        else if (m == dropSyllable)
        {
            const auto& syllable = syllables[--j];
            // A dropped syllable of a doubtful word disappears; others keep their text, with a
            // space before a new word.
            if (! syllable.lowConfidence)
                pending.push_back (syllable.firstOfWord ? " " + *syllable.text : *syllable.text);
        }
        else
        {
            break;
        }
    }
    return sung;
}
