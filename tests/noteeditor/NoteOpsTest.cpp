/*
 * Checks the note operations on lists of noteops::Entry, which keep a note's sounding place and
 * its sung place side by side, with its edit, syllable and mark. entriesFrom() builds such a list
 * from a result. applyWarp() or one of the operations changes it in place and returns whether
 * anything changed, and apply() turns it into a new sorted result with edits, syllables and
 * selection keyed to the new order. Many tests build the entries by hand instead. The operations
 * also read a pitch line in Hz with one value per 10 ms, where 0 means unvoiced.
 */
#include <gtest/gtest.h>

#include "noteeditor/NoteOps.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using noteops::Entry;

namespace
{
constexpr double takeStart = 30.0; // where the take lies on the host timeline
constexpr double step = 0.01;

// A note sung from sungStart to sungEnd that now sounds at [start, start + duration).
Entry entry (double sungStart, double sungEnd, double start, double duration, juce::String syllable = {})
{
    // Pitch, velocity, edit and mark keep their defaults; tests that need them set them
    // afterwards.
    Entry e;
    e.sungStart = sungStart;
    e.sungEnd = sungEnd;
    e.note.start = start;
    e.note.duration = duration;
    e.syllable = syllable;
    return e;
}

// A note that still sounds where it was sung. Its duration comes from a subtraction, so it can
// differ in the last bit from the written decimal, which matters for exact comparisons.
Entry sungAt (double sungStart, double sungEnd, juce::String syllable = {})
{
    return entry (sungStart, sungEnd, sungStart, sungEnd - sungStart, syllable);
}

// A warp of frames values: take time t (frame t / step) goes to takeStart + to (t).
std::vector<double> warpOf (size_t frames, const std::function<double (double)>& to)
{
    // The values are host times, while note starts are take times, which is why applyWarp() is
    // also given takeStart. With the warp of later(), frame 100 holds 30 + 1.0 + 0.25 = 31.25.
    std::vector<double> warp (frames);
    for (size_t i = 0; i < frames; ++i)
        warp[i] = takeStart + to ((double) i * step);
    return warp;
}

const auto later = [] (double t) { return t + 0.25; };
} // namespace

TEST (NoteOpsDropShort, RemovesEntriesUnder30MillisecondsKeepingTheOrder)
{
    // The sounding length decides, not the sung one: e was sung for half a second but sounds for
    // no time at all, so it goes, as does b with its 20 ms.
    std::vector<Entry> entries { sungAt (0.0, 0.5, "a"), sungAt (1.0, 1.02, "b"), sungAt (2.0, 2.4, "c"),
                                 entry (3.0, 3.3, 3.0, 0.33 - 0.3, "d"), entry (4.0, 4.5, 4.0, 0.0, "e") };
    noteops::dropShort (entries);
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_EQ (entries[0].syllable, "a");
    EXPECT_EQ (entries[1].syllable, "c");
    EXPECT_EQ (entries[2].syllable, "d") << "30 ms made by arithmetic stays";
}

TEST (NoteOpsApplyWarp, FollowsTheWarpAndContinuesItWithSlopeOne)
{
    // Over its 0.1 s the warp runs twice as fast as the take.
    const auto warp = warpOf (11, [] (double t) { return 2.0 * t; });
    struct Case
    {
        double sung, warped;
    };
    // Before frame 0 and after frame 10 the warp goes on second for second. Sung at 1.0 is 0.9 s
    // after the last frame, which maps 0.1 to 0.2, so the note lands at 1.1. Between frames it is
    // interpolated: 0.055 lies half way between 0.10 and 0.12.
    for (const auto& c : { Case { -0.5, -0.5 }, Case { 0.0, 0.0 }, Case { 0.055, 0.11 }, Case { 0.1, 0.2 },
                           Case { 1.0, 1.1 } })
    {
        // The note sounds half a second after its sung place, so each case has something to change
        // and returns true, also where the warp maps the sung time to itself. It shows too that
        // the warp starts from the sung time and not from the present one.
        std::vector<Entry> entries { entry (c.sung, c.sung + 2.0, c.sung + 0.5, 1.0) };
        EXPECT_TRUE (noteops::applyWarp (entries, takeStart, warp, step, 1.0)) << "sung at " << c.sung;
        EXPECT_NEAR (entries[0].note.start, c.warped, 1e-9) << "sung at " << c.sung;
        EXPECT_EQ (entries[0].sungStart, c.sung) << "sung times stay";
    }
}

TEST (NoteOpsApplyWarp, StrengthZeroReturnsTheSungTimingAndStrengthsReplaceEachOther)
{
    const auto warp = warpOf (500, later);
    // The first note was moved and shortened, the second was sung for less than the 30 ms minimum,
    // and the third is already at its sung place.
    std::vector<Entry> moved { entry (1.0, 1.5, 1.3, 0.2), entry (2.0, 2.02, 2.5, 0.3), entry (3.0, 3.4, 3.0, 0.4) };
    EXPECT_TRUE (noteops::applyWarp (moved, takeStart, warp, step, 0.0));
    ASSERT_EQ (moved.size(), 3u);
    EXPECT_DOUBLE_EQ (moved[0].note.start, 1.0);
    EXPECT_DOUBLE_EQ (moved[0].note.duration, 0.5);
    EXPECT_DOUBLE_EQ (moved[1].note.start, 2.5) << "sung for only 20 ms: keeps where it is";
    EXPECT_DOUBLE_EQ (moved[1].note.duration, 0.3);
    EXPECT_DOUBLE_EQ (moved[2].note.start, 3.0);

    // Half way after all the way is half way from the sung times.
    std::vector<Entry> twice { sungAt (1.0, 1.5) }, once { sungAt (1.0, 1.5) };
    EXPECT_TRUE (noteops::applyWarp (twice, takeStart, warp, step, 1.0));
    EXPECT_NEAR (twice[0].note.start, 1.25, 1e-9);
    // The new strength counts from the sung time: 1.0 + 0.5 * 0.25 = 1.125. Counting from the
    // place reached at full strength would give another start, so the order in which strengths are
    // tried must not matter.
    EXPECT_TRUE (noteops::applyWarp (twice, takeStart, warp, step, 0.5));
    EXPECT_TRUE (noteops::applyWarp (once, takeStart, warp, step, 0.5));
    EXPECT_NEAR (twice[0].note.start, 1.125, 1e-9);
    EXPECT_DOUBLE_EQ (twice[0].note.start, once[0].note.start);
    EXPECT_DOUBLE_EQ (twice[0].note.duration, once[0].note.duration);

    // The return value says whether a note changed, not whether the input was usable, so repeating
    // the same strength gives false.
    EXPECT_FALSE (noteops::applyWarp (once, takeStart, warp, step, 0.5)) << "already there";
}

TEST (NoteOpsApplyWarp, KeepsNotesThatWouldGetTooShort)
{
    // The warp squeezes the take to half its length.
    const auto warp = warpOf (500, [] (double t) { return 0.5 * t; });
    // Halved, the 50 ms note would last 25 ms, under the 30 ms minimum, so it keeps its old place
    // and length. The long one goes from 2.0 to 1.0 and from 0.5 to 0.25 s, and so passes in front
    // of it.
    std::vector<Entry> entries { sungAt (1.5, 1.55, "short"), sungAt (2.0, 2.5, "long") };
    EXPECT_TRUE (noteops::applyWarp (entries, takeStart, warp, step, 1.0));
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries[0].syllable, "long");
    EXPECT_NEAR (entries[0].note.start, 1.0, 1e-9);
    EXPECT_NEAR (entries[0].note.duration, 0.25, 1e-9);
    EXPECT_EQ (entries[1].syllable, "short");
    EXPECT_DOUBLE_EQ (entries[1].note.start, 1.5);
    // The same subtraction as in sungAt(), so even an exact comparison holds when the duration was
    // left untouched.
    EXPECT_EQ (entries[1].note.duration, 1.55 - 1.5) << "as it was";
}

TEST (NoteOpsApplyWarp, SortsTrimsOverlapsAndDropsWhatGetsTooShort)
{
    const auto warp = warpOf (500, later);
    // All move by 0.25 s. a would run from 1.25 to 1.85 but b starts at 1.75, which leaves a 0.5
    // s. x starts at 2.45 and y at 2.47, so only 20 ms of x are left.
    std::vector<Entry> entries { sungAt (3.0, 3.5, "c"), sungAt (1.0, 1.6, "a"), sungAt (1.5, 2.0, "b"),
                                 sungAt (2.2, 2.9, "x"), sungAt (2.22, 2.6, "y") };
    // c is first in the list and last in the result, so anything tied to the index instead of the
    // entry would end up on a.
    entries[0].hasEdit = true;
    entries[0].edit.cents = 50.0;
    entries[0].note.pitch = 64.0;
    entries[0].marked = true;

    EXPECT_TRUE (noteops::applyWarp (entries, takeStart, warp, step, 1.0));
    ASSERT_EQ (entries.size(), 4u);
    EXPECT_EQ (entries[0].syllable, "a");
    EXPECT_NEAR (entries[0].note.start, 1.25, 1e-9);
    EXPECT_NEAR (entries[0].note.duration, 0.5, 1e-9) << "ends where b starts";
    EXPECT_EQ (entries[1].syllable, "b");
    EXPECT_NEAR (entries[1].note.duration, 0.5, 1e-9);
    EXPECT_EQ (entries[2].syllable, "y") << "x, cut to 20 ms by y, is dropped";
    EXPECT_EQ (entries[3].syllable, "c");
    EXPECT_TRUE (entries[3].hasEdit && entries[3].marked) << "the edit and marks move with the note";
    EXPECT_EQ (entries[3].edit.cents, 50.0);
    EXPECT_EQ (entries[3].note.pitch, 64.0);
}

TEST (NoteOpsApplyWarp, NothingToDoOrNothingSound)
{
    const auto warp = warpOf (500, later);
    std::vector<Entry> none;
    EXPECT_FALSE (noteops::applyWarp (none, takeStart, warp, step, 1.0));

    std::vector<Entry> entries { sungAt (1.0, 1.5) };
    // No warp, a step of 0 and a take start that is not a number each make the mapping impossible.
    // The call refuses them and leaves the notes as they were, which the last two checks confirm.
    EXPECT_FALSE (noteops::applyWarp (entries, takeStart, {}, step, 1.0));
    EXPECT_FALSE (noteops::applyWarp (entries, takeStart, warp, 0.0, 1.0));
    EXPECT_FALSE (noteops::applyWarp (entries, std::numeric_limits<double>::quiet_NaN(), warp, step, 1.0));
    EXPECT_DOUBLE_EQ (entries[0].note.start, 1.0);
    EXPECT_DOUBLE_EQ (entries[0].note.duration, 0.5);
}

TEST (NoteOpsConversion, EntriesCarryTheirEditSyllableAndSelectionThroughAnyChangeOfOrder)
{
    AnalysisResult r;
    r.id = 77;
    for (int i = 0; i < 4; ++i)
        r.notes.push_back ({ 1.0 * i, 0.5, 60 + i, 90, 60.0 + i, 1 });
    // The second note has \"-\" for a syllable and no word of its own, so its false in fromWords
    // has to travel with it as well.
    Syllables words;
    words.language = "en";
    words.text = "la di da";
    words.syllables = { "la", "-", "di", "da" };
    words.fromWords = { true, false, true, true };
    words.complete = true;
    EditMap edits;
    edits[1].cents = 50.0;
    edits[3].formant = 2.0;

    // Unchanged there and back: the same notes, edits, syllables and selection.
    auto entries = noteops::entriesFrom (r, &words, edits, { 1, 3, 9 });
    ASSERT_EQ (entries.size(), 4u);
    EXPECT_TRUE (entries[1].hasEdit);
    EXPECT_FALSE (entries[0].hasEdit);
    EXPECT_EQ (entries[2].syllable, "di");
    EXPECT_DOUBLE_EQ (entries[3].sungEnd, 3.5);
    // Nothing was changed, so the new result is not flagged as edited, and with each note at its
    // sung place no separate sung times are stored.
    auto same = noteops::apply (entries, r, &words);
    EXPECT_EQ (same.result->id, 77);
    EXPECT_FALSE (same.result->edited);
    EXPECT_FALSE (same.result->hasSungTimes());
    EXPECT_EQ (same.edits, edits);
    EXPECT_EQ (same.selection, (std::vector<int> { 1, 3 }));
    ASSERT_NE (same.syllables, nullptr);
    // The syllables have to point at the new result and not at r, since their indices are only
    // valid for the notes they were made with.
    EXPECT_EQ (same.syllables->result, same.result);
    EXPECT_EQ (same.syllables->syllables, words.syllables);
    EXPECT_EQ (same.syllables->text, "la di da");
    EXPECT_TRUE (same.syllables->complete);

    // The first note goes and the last moves to the front: everything moves with its entry.
    entries.erase (entries.begin());
    entries.back().note.start = -0.5;
    // The order is now the old notes 3, 1 and 2. Note 3 was sung at 3.0 but sounds at -0.5, so
    // this result has to store sung times.
    std::rotate (entries.begin(), entries.end() - 1, entries.end());
    const auto changed = noteops::apply (entries, r, &words);
    ASSERT_EQ (changed.result->notes.size(), 3u);
    EXPECT_TRUE (changed.result->edited);
    EXPECT_EQ (changed.result->notes[0].midiNote, 63);
    ASSERT_TRUE (changed.result->hasSungTimes()); // the moved note keeps where it was sung
    EXPECT_DOUBLE_EQ (changed.result->sungStart (0), 3.0);
    EXPECT_DOUBLE_EQ (changed.edits.at (0).formant, 2.0);
    EXPECT_DOUBLE_EQ (changed.edits.at (1).cents, 50.0);
    EXPECT_EQ (changed.edits.count (2), 0u);
    // The old notes 1 and 3 were selected and now stand at 1 and 0; the selection comes back in
    // ascending order.
    EXPECT_EQ (changed.selection, (std::vector<int> { 0, 1 }));
    EXPECT_EQ (changed.syllables->syllables, (std::vector<juce::String> { "da", "-", "di" }));
    EXPECT_EQ (changed.syllables->fromWords, (std::vector<bool> { true, false, true }));

    // Without words and syllables there are no syllables; syllables of another length are ignored.
    EXPECT_EQ (noteops::apply (noteops::entriesFrom (r, nullptr, {}, {}), r, nullptr).syllables, nullptr);
    // Three syllables for four notes can't be matched up, so none is used, not even for the first
    // note.
    words.syllables.pop_back();
    EXPECT_EQ (noteops::entriesFrom (r, &words, {}, {})[0].syllable, "");
}

// The six operations ----------------------------------------------------------

namespace
{
/** A pitch line of seconds: the sung pitch (MIDI) at take time t by at (t), 0 unvoiced. */
std::vector<double> lineOf (double seconds, const std::function<double (double)>& at)
{
    // Rounding instead of cutting off keeps a quotient just under a whole number from losing a
    // frame. 10 s make 1000 frames.
    std::vector<double> line ((size_t) std::lround (seconds / 0.01));
    // Frames without a pitch keep the 0 they were created with. The others are turned from MIDI to
    // Hz, where 69 gives 440.
    for (size_t i = 0; i < line.size(); ++i)
        if (const double midi = at ((double) i * 0.01); midi > 0.0)
            line[i] = 440.0 * std::pow (2.0, (midi - 69.0) / 12.0);
    return line;
}

// With no voiced frame in it, the operations have to fall back on the pitch they are given or the
// one the note already has.
const auto silent = lineOf (10.0, [] (double) { return 0.0; });

/** Where an entry sounds and was sung, and its syllable. */
struct Span
{
    double start, end, sungStart, sungEnd;
    juce::String syllable;
};

std::vector<Span> spansOf (const std::vector<Entry>& entries)
{
    std::vector<Span> out;
    for (const auto& e : entries)
        out.push_back ({ e.note.start, e.note.start + e.note.duration, e.sungStart, e.sungEnd, e.syllable });
    return out;
}

// Takes and returns a copy, so a marked entry can be written in the middle of a table.
Entry marked (Entry e)
{
    e.marked = true;
    return e;
}
} // namespace

TEST (NoteOps, TheOperationsTable)
{
    struct Case
    {
        const char* what;
        std::vector<Entry> before;
        noteops::Op op;
        bool changes;
        std::vector<Span> after; // sorted as the result will be
    };
    // An add cuts the sung range along with the sounding one, while a shift or a set range trims
    // only what sounds. The part behind an add gets \"-\" when its note also keeps a part in
    // front, but keeps its own syllable when only its head was cut. The stretched note is split
    // half way through its 0.5 s, so the sung times meet half way through the sung second, at 1.5.
    // The second joined run ends at 3.5 because d outlasts e. Marks on both sides of an unmarked
    // note don't make neighbours.
    const Case cases[] = {
        { "an add before the take's start starts at 0", {}, noteops::add (-0.5, 0.2, 60.0), true, { { 0.0, 0.2, 0.0, 0.2, "" } } },
        { "an add of 20 ms is refused", { sungAt (1.0, 2.0) }, noteops::add (3.0, 3.02, 60.0), false, {} },
        // Sung at [1, 2], now 1 s later: the part drawn in it is sung 1 s earlier.
        { "an add inside a moved note maps its sung times and cuts it in two",
          { entry (1.0, 2.0, 2.0, 1.0, "la") }, noteops::add (2.4, 2.6, 60.0), true,
          { { 2.0, 2.4, 1.0, 1.4, "la" }, { 2.4, 2.6, 1.4, 1.6, "" }, { 2.6, 3.0, 1.6, 2.0, "-" } } },
        { "an add over a tail, a head and a whole note",
          { sungAt (0.0, 1.0, "a"), sungAt (1.2, 1.4, "b"), sungAt (1.6, 2.6, "c") }, noteops::add (0.5, 2.0, 60.0), true,
          { { 0.0, 0.5, 0.0, 0.5, "a" }, { 0.5, 2.0, 0.5, 2.0, "" }, { 2.0, 2.6, 2.0, 2.6, "c" } } },
        { "a split 20 ms after the start is refused", { sungAt (1.0, 1.1, "a") }, noteops::split (0, 1.02), false, {} },
        { "a split of a stretched note meets at the interpolated sung time",
          { entry (1.0, 2.0, 1.0, 0.5, "a") }, noteops::split (0, 1.25), true,
          { { 1.0, 1.25, 1.0, 1.5, "a" }, { 1.25, 1.5, 1.5, 2.0, "-" } } },
        { "a split index outside the list is refused", { sungAt (1.0, 2.0) }, noteops::split (1, 1.5), false, {} },
        { "a shift clips the neighbours it reaches and sung times stay",
          { marked (sungAt (1.0, 2.0, "m")), sungAt (2.2, 3.0, "r"), sungAt (0.0, 0.9, "l") }, noteops::shift (0.5), true,
          { { 0.0, 0.9, 0.0, 0.9, "l" }, { 1.5, 2.5, 1.0, 2.0, "m" }, { 2.5, 3.0, 2.2, 3.0, "r" } } },
        { "a shift back keeps a neighbour's head",
          { sungAt (0.0, 0.9, "l"), marked (sungAt (1.0, 2.0, "m")) }, noteops::shift (-0.5), true,
          { { 0.0, 0.5, 0.0, 0.9, "l" }, { 0.5, 1.5, 1.0, 2.0, "m" } } },
        { "a shift over a shorter note leaves it under the moved one",
          { marked (sungAt (1.0, 2.0, "m")), sungAt (2.1, 2.3, "in") }, noteops::shift (0.5), true,
          { { 1.5, 2.5, 1.0, 2.0, "m" }, { 2.1, 2.3, 2.1, 2.3, "in" } } },
        { "a shift of 0.05 ms is refused", { marked (sungAt (1.0, 2.0)) }, noteops::shift (0.00005), false, {} },
        { "a shift with nothing marked is refused", { sungAt (1.0, 2.0) }, noteops::shift (0.5), false, {} },
        { "a set range clips its neighbours and removes what it covers",
          { sungAt (0.0, 1.0, "a"), sungAt (1.0, 1.5, "b"), sungAt (2.2, 2.4, "c"), sungAt (2.4, 3.0, "d") },
          noteops::setRange (1, 0.8, 2.5), true,
          { { 0.0, 0.8, 0.0, 1.0, "a" }, { 0.8, 2.5, 1.0, 1.5, "b" }, { 2.5, 3.0, 2.4, 3.0, "d" } } },
        { "a set range of 20 ms is refused", { sungAt (0.0, 1.0) }, noteops::setRange (0, 0.5, 0.52), false, {} },
        { "a remove takes the marked notes", { sungAt (0.0, 1.0, "a"), marked (sungAt (1.0, 2.0, "b")) },
          noteops::removeMarked(), true, { { 0.0, 1.0, 0.0, 1.0, "a" } } },
        { "a remove with nothing marked is refused", { sungAt (0.0, 1.0) }, noteops::removeMarked(), false, {} },
        { "a join of two marked runs", { marked (sungAt (0.0, 1.0, "a")), marked (sungAt (1.0, 1.5, "b")), sungAt (2.0, 2.5, "c"),
                                         marked (sungAt (3.0, 3.5, "d")), marked (sungAt (3.2, 3.4, "e")) },
          noteops::joinMarked(), true,
          { { 0.0, 1.5, 0.0, 1.5, "a" }, { 2.0, 2.5, 2.0, 2.5, "c" }, { 3.0, 3.5, 3.0, 3.5, "d" } } },
        { "a join without marked neighbours is refused", { marked (sungAt (0.0, 1.0)), sungAt (1.0, 2.0), marked (sungAt (2.0, 3.0)) },
          noteops::joinMarked(), false, {} },
    };
    for (const auto& c : cases)
    {
        // The operation works on a copy, so the list before it is still there to check a refusal
        // against.
        auto entries = c.before;
        ASSERT_EQ (c.op (entries, silent), c.changes) << c.what;
        if (! c.changes)
        {
            EXPECT_EQ (spansOf (entries).size(), c.before.size()) << c.what;
            for (size_t i = 0; i < entries.size(); ++i)
                EXPECT_EQ (entries[i].note.start, c.before[i].note.start) << c.what << ": a refusal changes nothing";
            continue;
        }
        // apply() supplies the notes and sung times for the comparison. The empty result and
        // missing words keep out anything that does not come from the entries.
        const auto applied = noteops::apply (entries, AnalysisResult {}, nullptr);
        const auto& notes = applied.result->notes;
        ASSERT_EQ (notes.size(), c.after.size()) << c.what;
        // The operation may leave the list out of order. The syllables are read from the entries
        // here, so these are sorted by start, with equal starts left in place, to match the notes
        // index by index.
        std::stable_sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) { return a.note.start < b.note.start; });
        const auto spans = spansOf (entries);
        for (size_t i = 0; i < notes.size(); ++i)
        {
            const auto& want = c.after[i];
            EXPECT_NEAR (notes[i].start, want.start, 1e-9) << c.what << ", note " << i;
            EXPECT_NEAR (notes[i].start + notes[i].duration, want.end, 1e-9) << c.what << ", note " << i;
            // These calls must answer for notes at their sung place too, where the result stores
            // no sung times and the note's own start and end are the answer.
            EXPECT_NEAR (applied.result->sungStart (i), want.sungStart, 1e-9) << c.what << ", note " << i;
            EXPECT_NEAR (applied.result->sungEnd (i), want.sungEnd, 1e-9) << c.what << ", note " << i;
            EXPECT_EQ (spans[i].syllable, want.syllable) << c.what << ", note " << i;
        }
    }
}

TEST (NoteOps, PitchesComeFromTheLineElseTheFallback)
{
    // Sung at 60 over [0, 1), 64 over [1, 1.5) with a 67 over its last 0.1 s, nothing after 2.
    const auto line = lineOf (3.0, [] (double t) { return t < 1.0 ? 60.0 : t < 1.4 ? 64.0 : t < 1.5 ? 67.0 : t < 2.0 ? 62.0 : 0.0; });

    auto entries = std::vector<Entry> { sungAt (2.2, 2.8) };
    // The new note takes 2.0 to 2.5 and the old one keeps 2.5 to 2.8, so two are left. The line is
    // unvoiced from 2.0 on, so the passed pitch is used as it is, and 61.7 rounds to MIDI note 62.
    ASSERT_TRUE (noteops::add (2.0, 2.5, 61.7) (entries, line));
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries[0].note.pitch, 61.7) << "nothing voiced: the pitch the view passed";
    EXPECT_EQ (entries[0].note.midiNote, 62);
    EXPECT_EQ (entries[0].note.velocity, 100);

    // Join three marked notes with their velocities, edits and syllables:
    // the pitch is that of the voiced frames over the whole span.
    std::vector<Entry> three { marked (sungAt (0.4, 1.0, "one")), marked (sungAt (1.0, 1.3, "two")), marked (sungAt (1.3, 1.5, "three")) };
    // The loudest is neither the first nor the last, so the 110 expected below can only be the
    // highest velocity. The edit and syllable, in contrast, come from the first note.
    three[0].note.velocity = 80;
    three[1].note.velocity = 110;
    three[2].note.velocity = 90;
    three[0].hasEdit = three[1].hasEdit = true;
    three[0].edit.cents = 10.0;
    three[1].edit.cents = 20.0;
    // A pitch that is nowhere in the line, so the joined pitch can't have been copied from the
    // first note.
    three[0].note.pitch = 50.0;
    ASSERT_TRUE (noteops::joinMarked() (three, line));
    ASSERT_EQ (three.size(), 1u);
    EXPECT_DOUBLE_EQ (three[0].note.duration, 1.1);
    EXPECT_DOUBLE_EQ (three[0].sungEnd, 1.5);
    EXPECT_EQ (three[0].note.velocity, 110);
    // The mean of these 110 frames would be about 62.1. The expected 60 is the middle value, so a
    // short slide at the end does not pull the note's pitch along.
    EXPECT_NEAR (three[0].note.pitch, 60.0, 1e-9) << "60 frames of 60, 40 of 64 and 10 of 67";
    EXPECT_EQ (three[0].edit.cents, 10.0);
    EXPECT_EQ (three[0].syllable, "one");
    EXPECT_TRUE (three[0].marked);

    // Splitting reads each part's own frames.
    std::vector<Entry> one { sungAt (0.5, 1.5) };
    one[0].hasEdit = true;
    one[0].edit.fadeInMs = 15.0;
    // The first part reads 50 frames of 60. The second reads 40 of 64 and 10 of 67 and comes out
    // as 64, again without being drawn up by the end.
    ASSERT_TRUE (noteops::split (0, 1.0) (one, line));
    EXPECT_NEAR (one[0].note.pitch, 60.0, 1e-9);
    EXPECT_NEAR (one[1].note.pitch, 64.0, 1e-9);
    EXPECT_EQ (one[1].note.midiNote, 64);
    // The first part now gets a fade out as well, so the next split has one fade at either end to
    // hand out.
    one[0].edit.fadeOutMs = 25.0;
    one[0].edit.cents = 5.0;
    one[0].hasEdit = true;
    std::vector<Entry> cut { one[0] };
    // Cuts 0.5 to 1.0 into two parts of 0.25 s. The fade in stays with the part that has the old
    // start and the fade out goes to the part that has the old end, so neither part fades where
    // they meet.
    ASSERT_TRUE (noteops::split (0, 0.75) (cut, line));
    EXPECT_EQ (cut[0].edit.fadeInMs, 15.0);
    EXPECT_EQ (cut[0].edit.fadeOutMs, 0.0) << "no fade at the cut";
    EXPECT_EQ (cut[1].edit.fadeInMs, 0.0);
    EXPECT_EQ (cut[1].edit.fadeOutMs, 25.0);
    EXPECT_EQ (cut[1].edit.cents, 5.0) << "the second part keeps the edit";
}

TEST (NoteOps, AnAddIntoAnEditedNoteClearsTheFadesAtTheCut)
{
    std::vector<Entry> entries { entry (1.0, 2.0, 2.0, 1.0, "la") };
    entries[0].hasEdit = true;
    entries[0].edit.fadeInMs = entries[0].edit.fadeOutMs = 40.0;
    entries[0].note.pitch = 57.0;
    // The note sounds from 2.0 to 3.0, so the add leaves a part on either side, at index 0 and 2,
    // with the new note at 1.
    ASSERT_TRUE (noteops::add (2.4, 2.6, 60.0) (entries, silent));
    const auto applied = noteops::apply (entries, AnalysisResult {}, nullptr);
    // Two edits and not three: both parts keep the edit of the cut note, and the new note starts
    // without one.
    ASSERT_EQ (applied.edits.size(), 2u);
    EXPECT_EQ (applied.edits.at (0).fadeInMs, 40.0);
    EXPECT_EQ (applied.edits.at (0).fadeOutMs, 0.0);
    EXPECT_EQ (applied.edits.at (2).fadeInMs, 0.0);
    EXPECT_EQ (applied.edits.at (2).fadeOutMs, 40.0);
    EXPECT_EQ (applied.result->notes[2].pitch, 57.0) << "no voiced frame: the cut note's pitch";
    EXPECT_EQ (applied.selection, std::vector<int> { 1 }) << "the new note is the one selected";
}

TEST (NoteOps, ApplySortsDropsNeutralEditsAndShortNotesAndForgetsSungTimesAtTheSungPlace)
{
    AnalysisResult r;
    r.id = 5;
    // Note 1 lasts only 50 ms, so a neighbour that reaches 30 ms into it leaves it under the
    // minimum length.
    r.notes = { { 0.0, 1.0, 60, 90, 60.0, 1 }, { 1.0, 0.05, 62, 90, 62.0, 1 }, { 1.5, 1.0, 64, 90, 64.0, 1 }, { 3.0, 1.0, 65, 90, 65.0, 1 } };
    r.sungStarts = { 0.0, 1.0, 1.02, 3.0 }; // note 2 sounds 0.48 s after it was sung
    r.sungEnds = { 1.0, 1.05, 2.05, 4.0 };
    Syllables words;
    words.syllables = { "a", "b", "c", "d" };
    words.fromWords = { true, true, true, true };
    EditMap edits;
    // Each note gets a different kind of edit, so the check below shows which edit went to which
    // note.
    edits[0].scale = 4; // an edit that changes nothing heard
    edits[1].cents = 30.0;
    edits[2].formant = 1.0;
    edits[3].levelDb = -3.0;

    // Note 2 set back where it was sung squeezes note 1 to 20 ms: it goes
    // with its edit, and the later notes' edits move down one.
    auto entries = noteops::entriesFrom (r, &words, edits, { 2 });
    // The new range is exactly the one note 2 was sung at, which removes the only difference
    // between sounding and sung times in this list.
    ASSERT_TRUE (noteops::setRange (2, 1.02, 2.05) (entries, silent));
    const auto applied = noteops::apply (std::move (entries), r, &words);
    ASSERT_EQ (applied.result->notes.size(), 3u);
    EXPECT_FALSE (applied.result->hasSungTimes()) << "every note sits where it was sung";
    EXPECT_TRUE (applied.result->sungStarts.empty() && applied.result->sungEnds.empty());
    EXPECT_EQ (applied.edits, (EditMap { { 1, edits[2] }, { 2, edits[3] } })) << "no neutral edit, re-keyed";
    ASSERT_NE (applied.syllables, nullptr);
    EXPECT_EQ (applied.syllables->syllables, (std::vector<juce::String> { "a", "c", "d" }));
    // The selected note was number 2 and is number 1 once the short note in front of it is gone.
    EXPECT_EQ (applied.selection, std::vector<int> { 1 });

    // Equal starts keep their order.
    const auto sorted = noteops::apply ({ sungAt (1.0, 2.0, "x"), sungAt (0.0, 0.5, "w"), sungAt (1.0, 1.5, "y") }, AnalysisResult {}, nullptr);
    // x and y both start at 1.0 and differ in length, so the durations tell which came first: x
    // with 1.0 s, then y with 0.5 s.
    EXPECT_EQ (sorted.result->notes[1].duration, 1.0);
    EXPECT_EQ (sorted.result->notes[2].duration, 0.5);

    // Syllables of another length give none; an empty list no sung times.
    words.syllables.pop_back();
    EXPECT_EQ (noteops::apply (noteops::entriesFrom (r, nullptr, {}, {}), r, &words).syllables, nullptr);
    EXPECT_TRUE (noteops::apply ({}, r, nullptr).result->sungStarts.empty());
}
