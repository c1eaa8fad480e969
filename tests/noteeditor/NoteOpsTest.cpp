#include <gtest/gtest.h>

#include "noteeditor/NoteOps.h"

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
    Entry e;
    e.sungStart = sungStart;
    e.sungEnd = sungEnd;
    e.note.start = start;
    e.note.duration = duration;
    e.syllable = syllable;
    return e;
}

Entry sungAt (double sungStart, double sungEnd, juce::String syllable = {})
{
    return entry (sungStart, sungEnd, sungStart, sungEnd - sungStart, syllable);
}

// A warp of frames values: take time t (frame t / step) goes to takeStart + to (t).
std::vector<double> warpOf (size_t frames, const std::function<double (double)>& to)
{
    std::vector<double> warp (frames);
    for (size_t i = 0; i < frames; ++i)
        warp[i] = takeStart + to ((double) i * step);
    return warp;
}

const auto later = [] (double t) { return t + 0.25; };
} // namespace

TEST (NoteOpsDropShort, RemovesEntriesUnder30MillisecondsKeepingTheOrder)
{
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
    for (const auto& c : { Case { -0.5, -0.5 }, Case { 0.0, 0.0 }, Case { 0.055, 0.11 }, Case { 0.1, 0.2 },
                           Case { 1.0, 1.1 } })
    {
        std::vector<Entry> entries { entry (c.sung, c.sung + 2.0, c.sung + 0.5, 1.0) };
        EXPECT_TRUE (noteops::applyWarp (entries, takeStart, warp, step, 1.0)) << "sung at " << c.sung;
        EXPECT_NEAR (entries[0].note.start, c.warped, 1e-9) << "sung at " << c.sung;
        EXPECT_EQ (entries[0].sungStart, c.sung) << "sung times stay";
    }
}

TEST (NoteOpsApplyWarp, StrengthZeroReturnsTheSungTimingAndStrengthsReplaceEachOther)
{
    const auto warp = warpOf (500, later);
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
    EXPECT_TRUE (noteops::applyWarp (twice, takeStart, warp, step, 0.5));
    EXPECT_TRUE (noteops::applyWarp (once, takeStart, warp, step, 0.5));
    EXPECT_NEAR (twice[0].note.start, 1.125, 1e-9);
    EXPECT_DOUBLE_EQ (twice[0].note.start, once[0].note.start);
    EXPECT_DOUBLE_EQ (twice[0].note.duration, once[0].note.duration);

    EXPECT_FALSE (noteops::applyWarp (once, takeStart, warp, step, 0.5)) << "already there";
}

TEST (NoteOpsApplyWarp, KeepsNotesThatWouldGetTooShort)
{
    // The warp squeezes the take to half its length.
    const auto warp = warpOf (500, [] (double t) { return 0.5 * t; });
    std::vector<Entry> entries { sungAt (1.5, 1.55, "short"), sungAt (2.0, 2.5, "long") };
    EXPECT_TRUE (noteops::applyWarp (entries, takeStart, warp, step, 1.0));
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries[0].syllable, "long");
    EXPECT_NEAR (entries[0].note.start, 1.0, 1e-9);
    EXPECT_NEAR (entries[0].note.duration, 0.25, 1e-9);
    EXPECT_EQ (entries[1].syllable, "short");
    EXPECT_DOUBLE_EQ (entries[1].note.start, 1.5);
    EXPECT_EQ (entries[1].note.duration, 1.55 - 1.5) << "as it was";
}

TEST (NoteOpsApplyWarp, SortsTrimsOverlapsAndDropsWhatGetsTooShort)
{
    const auto warp = warpOf (500, later);
    std::vector<Entry> entries { sungAt (3.0, 3.5, "c"), sungAt (1.0, 1.6, "a"), sungAt (1.5, 2.0, "b"),
                                 sungAt (2.2, 2.9, "x"), sungAt (2.22, 2.6, "y") };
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
    auto same = noteops::apply (entries, r, &words);
    EXPECT_EQ (same.result->id, 77);
    EXPECT_FALSE (same.result->edited);
    EXPECT_FALSE (same.result->hasSungTimes());
    EXPECT_EQ (same.edits, edits);
    EXPECT_EQ (same.selection, (std::vector<int> { 1, 3 }));
    ASSERT_NE (same.syllables, nullptr);
    EXPECT_EQ (same.syllables->result, same.result);
    EXPECT_EQ (same.syllables->syllables, words.syllables);
    EXPECT_EQ (same.syllables->text, "la di da");
    EXPECT_TRUE (same.syllables->complete);

    // The first note goes and the last moves to the front: everything moves with its entry.
    entries.erase (entries.begin());
    entries.back().note.start = -0.5;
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
    EXPECT_EQ (changed.selection, (std::vector<int> { 0, 1 }));
    EXPECT_EQ (changed.syllables->syllables, (std::vector<juce::String> { "da", "-", "di" }));
    EXPECT_EQ (changed.syllables->fromWords, (std::vector<bool> { true, false, true }));

    // Without words and syllables there are no syllables; syllables of another length are ignored.
    EXPECT_EQ (noteops::apply (noteops::entriesFrom (r, nullptr, {}, {}), r, nullptr).syllables, nullptr);
    words.syllables.pop_back();
    EXPECT_EQ (noteops::entriesFrom (r, &words, {}, {})[0].syllable, "");
}
