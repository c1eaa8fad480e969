/*
 * Replays gestures of the note view in small steps and compares the outcome with the same gesture
 * made in one go, or with an edit map worked out by hand. Each case puts editsBefore() into a
 * RecordedView on the shared take, makes the gesture by direct calls, mouse events or a key, then
 * reads the committed maps and the view's own edits. The drawn lines go through expectSameLines(),
 * which builds a fresh view from the expected map, so a line that the steps failed to refresh
 * shows up as a difference.
 */
#include <gtest/gtest.h>

#include "NoteViewRecorder.h"
#include "editor/SungTakes.h"

#include <cmath>
#include <limits>
#include <numeric>

// The gestures' steps change only what they reach; what they commit and
// what the view shows must be what the whole gesture made at once gives.
// The take: eight touching notes of one voiced legato run (0.5 ... 3.7 s),
// with vibrato.

namespace
{
using Points = std::vector<std::pair<double, double>>;

std::shared_ptr<const AnalysisResult> legato()
{
    // The static is made on the first call and later calls copy the same pointer, so two views
    // under comparison hold the very same analysis.
    static const auto take = legatoSungTake().result;
    return take;
}

NoteEdit centsOf (double cents)
{
    NoteEdit e;
    e.cents = cents;
    return e;
}

/** Some notes edited before the gesture: a pitch offset, a drawn line on
    note 2 reaching past its start, a neutral leftover on note 5. */
EditMap editsBefore()
{
    EditMap edits { { 0, centsOf (30.0) }, { 3, centsOf (-50.0) }, { 5, NoteEdit {} } };
    auto& drawn = edits[2];
    // The NaN is a gap in the line. Whole maps holding this edit are compared for equality below,
    // so NoteEdit's comparison has to match a gap with a gap, which a plain float comparison does
    // not.
    drawn.penLine = { 61.0f, 61.5f, std::numeric_limits<float>::quiet_NaN(), 62.0f };
    drawn.penFirstFrame = 128;
    drawn.speedLine = { 120.0f, 130.0f };
    drawn.speedFirstFrame = 132;
    return edits;
}

void expectSameLines (NoteView& shown, const EditMap& edits, const std::string& what)
{
    RecordedView whole (legato());
    whole.view.setEdits (edits);
    // Asks for the line over its whole length, not just around the edited notes, so a stale frame
    // anywhere counts as a failure.
    const auto wholeLine = [] (NoteView& view) { return view.retunedLineFor (0, (int64_t) view.retunedLine.size()); };
    EXPECT_EQ (wholeLine (shown), wholeLine (whole.view)) << what;
    EXPECT_EQ (shown.levelLine, whole.view.levelLine) << what;
    for (int i = 0; i < (int) legato()->notes.size(); ++i)
        EXPECT_DOUBLE_EQ (shown.editedPitch (i), whole.view.editedPitch (i)) << what << " note " << i;
}
} // namespace

TEST (GestureSteps, AStrokeDrawnPointByPointGivesWhatItGivesDrawnAtOnce)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        Points points;
        bool rubbing;
        NoteView::Curve curve;
        Points restartWith; // non-empty: the points then go back to these (not a continuation)
    };
    // A point is a time in seconds and a value of the chosen curve. Where restartWith is filled,
    // the points of the first list must leave no trace: the stroke ends up as 60 at 0.7 s to 59 at
    // 3.0 s, without the 63 and 64 drawn in between.
    const Case cases[] = {
        { "across the touching notes", { { 0.45, 60.0 }, { 1.0, 62.5 }, { 1.6, 64.0 }, { 2.4, 61.0 }, { 3.5, 66.0 } }, false, NoteView::Curve::pitch, {} },
        { "back over itself", { { 0.6, 60.0 }, { 2.2, 65.0 }, { 1.05, 63.0 }, { 1.07, 63.5 }, { 2.9, 58.0 } }, false, NoteView::Curve::pitch, {} },
        { "inside one frame, then on", { { 1.301, 61.0 }, { 1.302, 61.2 }, { 1.304, 61.4 }, { 1.5, 62.0 } }, false, NoteView::Curve::pitch, {} },
        { "rubbing out a drawn line", { { 1.0, 0.0 }, { 1.45, 0.0 }, { 2.0, 0.0 } }, true, NoteView::Curve::pitch, {} },
        { "the retune speed line", { { 1.2, 50.0 }, { 1.9, 300.0 }, { 3.0, 100.0 } }, false, NoteView::Curve::speed, {} },
        { "gaps and points outside the notes", { { 0.1, 60.0 }, { nan, 60.0 }, { 1.7, 62.0 }, { 1.8, 62.0 }, { 4.1, 65.0 } }, false, NoteView::Curve::pitch, {} },
        { "points taken back", { { 0.7, 60.0 }, { 1.5, 63.0 }, { 2.5, 64.0 } }, false, NoteView::Curve::pitch, { { 0.7, 60.0 }, { 3.0, 59.0 } } },
    };
    for (const auto& c : cases)
    {
        const auto& drawn = c.restartWith.empty() ? c.points : c.restartWith;

        RecordedView atOnce (legato());
        atOnce.view.setEdits (editsBefore());
        // applyCurve() is called here with no mouse press before it, so both views are given the
        // same drag mode by hand.
        atOnce.view.dragMode = 8;
        atOnce.view.applyCurve (drawn, c.rubbing, true, c.curve);
        const auto whole = atOnce.commits();
        ASSERT_EQ (whole.size(), 1u) << c.what;

        RecordedView stepped (legato());
        stepped.view.setEdits (editsBefore());
        stepped.view.dragMode = 8;
        // Each step hands over the whole stroke so far, not just the new point: the first call has
        // one point, the second two, and so on. The false leaves the stroke open, so nothing is
        // committed yet.
        for (size_t k = 1; k <= c.points.size(); ++k)
            stepped.view.applyCurve (Points (c.points.begin(), c.points.begin() + (std::ptrdiff_t) k), c.rubbing, false, c.curve);
        if (! c.restartWith.empty())
            stepped.view.applyCurve (c.restartWith, c.rubbing, false, c.curve);
        // A stroke writes into the view's edits while it is being drawn, so they equal the other
        // view's commit before this one has committed. A move of notes, tested below, leaves them
        // alone until the release.
        EXPECT_EQ (stepped.view.edits, whole[0]) << c.what;
        expectSameLines (stepped.view, whole[0], c.what);

        stepped.view.applyCurve (drawn, c.rubbing, true, c.curve);
        const auto commits = stepped.commits();
        // One commit in all: the steps before the last call must not have added any.
        ASSERT_EQ (commits.size(), 1u) << c.what;
        EXPECT_EQ (commits[0], whole[0]) << c.what;
        EXPECT_EQ (stepped.view.edits, whole[0]) << c.what;

        // Reverted, the stroke leaves the edits before it.
        stepped.view.finishDrag (true);
        // Reverting has to work from the edits held before the first step, even though the stroke
        // has been committed by now.
        EXPECT_EQ (stepped.view.edits, editsBefore()) << c.what;
    }
}

TEST (GestureSteps, AMoveOfTheSelectionPreviewsAndCommitsTheMovedEdits)
{
    struct Case
    {
        const char* what;
        std::vector<int> selection;
        int pressed;
        double semitones; // dragged up, with Alt: to the cent
    };
    std::vector<int> every (legato()->notes.size());
    std::iota (every.begin(), every.end(), 0);
    const Case cases[] = {
        { "every note", every, 1, 2.0 },
        { "two touching notes", { 2, 3 }, 3, -1.5 },
        { "one note with a neutral edit", { 5 }, 5, 0.25 },
    };
    for (const auto& c : cases)
    {
        RecordedView r (legato());
        r.view.setEdits (editsBefore());
        r.view.setSelection (c.selection);
        const auto& n = legato()->notes[(size_t) c.pressed];
        const auto from = r.at (n.start + n.duration / 2.0, std::floor (n.pitch));
        // Screen y grows downwards, so dragging up subtracts: 2 semitones end two semitone heights
        // above the press, and -1.5 ends below it.
        const auto to = from - juce::Point<float> (0.0f, (float) c.semitones * r.view.view.pixelsPerSemitone);
        const auto alt = juce::ModifierKeys (juce::ModifierKeys::altModifier);

        // The expected map starts from the earlier edits and adds to them. With every note up 2
        // semitones, note 0 goes from 30 to 230 cents and note 3 from -50 to 150; a note without
        // an edit gets a new entry.
        auto moved = editsBefore();
        for (const int i : c.selection)
            moved[i].cents += std::round (c.semitones * 100.0);

        r.press (from);
        // Two steps, of which only the last position may count: the move is measured from the
        // press, so the first 10 px must not be added to it.
        r.drag (from - juce::Point<float> (0.0f, 10.0f), alt);
        r.drag (to, alt);
        EXPECT_TRUE (r.editsSent.empty()) << c.what << ": a step sends no map";
        // During the drag the move lives in the shown lines only. The edits still hold the old map
        // while the lines already match the moved one.
        EXPECT_EQ (r.view.edits, editsBefore()) << c.what;
        expectSameLines (r.view, moved, c.what);

        r.release (to, alt);
        const auto commits = r.commits();
        ASSERT_EQ (commits.size(), 1u) << c.what;
        EXPECT_EQ (commits[0], moved) << c.what;
        EXPECT_EQ (r.view.edits, moved) << c.what;
        expectSameLines (r.view, moved, c.what);
    }
}

TEST (GestureSteps, UpDownAndBackAsSungChangeTheSelectedNotesInPlace)
{
    struct Case
    {
        const char* what;
        std::vector<int> selection;
        int key;
        int mods;
        double step; // cents; 0: the edits taken off
    };
    const Case cases[] = {
        { "Up on two notes", { 0, 4 }, juce::KeyPress::upKey, 0, 100.0 },
        { "Shift Down on three", { 1, 3, 5 }, juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, -10.0 },
        { "Back as sung", { 0, 2, 6 }, juce::KeyPress::backspaceKey, 0, 0.0 },
    };
    for (const auto& c : cases)
    {
        RecordedView r (legato());
        r.view.setEdits (editsBefore());
        r.view.setSelection (c.selection);
        auto expected = editsBefore();
        // Taking an edit off erases its entry instead of leaving a neutral one. Back as sung on 0,
        // 2 and 6 thus leaves notes 3 and 5, and note 6, which had no edit, is no error. Shift
        // Down takes note 3 from -50 to -60.
        for (const int i : c.selection)
            if (juce::exactlyEqual (c.step, 0.0))
                expected.erase (i);
            else
                expected[i].cents += c.step;

        ASSERT_TRUE (r.key (c.key, c.mods)) << c.what;
        const auto commits = r.commits();
        ASSERT_EQ (commits.size(), 1u) << c.what;
        EXPECT_EQ (commits[0], expected) << c.what;
        EXPECT_EQ (r.view.edits, expected) << c.what;
        expectSameLines (r.view, expected, c.what);
    }
}
