#include <gtest/gtest.h>

#include "OnScreen.h"
#include "editor/TakeBuilder.h"
#include "editor/WidgetTesting.h"
#include "noteeditor/NoteView.h"

#include <cmath>

namespace
{
/** One note, C4 from 1 s to 1.5 s of a take that starts at 1 s on the host timeline. */
std::shared_ptr<const AnalysisResult> oneNoteTake()
{
    auto result = std::make_shared<AnalysisResult>();
    result->startTime = 1.0;
    result->duration = 4.0;
    Note note;
    note.start = 1.0;
    note.duration = 0.5;
    note.midiNote = 60;
    note.pitch = 60.0;
    result->notes.push_back (note);
    return result;
}

/** Runs one step of the view's easing, as its 8 ms timer would. */
void easingStep (NoteView& view)
{
    static_cast<juce::Timer&> (view).timerCallback();
}

juce::MouseWheelDetails wheelStep (float deltaY, bool smooth = false)
{
    return { 0.0f, deltaY, false, smooth, false };
}

const juce::ModifierKeys ctrl { juce::ModifierKeys::ctrlModifier };
const juce::ModifierKeys alt { juce::ModifierKeys::altModifier };
} // namespace

//==============================================================================
TEST (NoteView, ClampKeepsTheTopPitchAndTheStartInTheRoll)
{
    struct Case
    {
        int height;
        float pixelsPerSemitone;
        double top, start;
        double clampedTop, clampedStart;
    };
    const Case cases[] = {
        { 326, 12.0f, 120.0, 0.0, 109.0, 0.0 },   // above MIDI 109
        { 326, 12.0f, 30.0, 2.5, 49.0, 2.5 },     // lowest row would fall below MIDI 24: 24 + 300 / 12
        { 326, 12.0f, 84.0, -5.0, 84.0, -1.0 },   // before -1 s
        { 1226, 12.0f, 80.0, -1.0, 109.0, -1.0 }, // taller than the range: the top wins
    };
    for (const auto& c : cases)
    {
        NoteView view;
        view.setSize (800, c.height);
        view.view.pixelsPerSemitone = c.pixelsPerSemitone;
        view.view.topPitch = c.top;
        view.view.viewStart = c.start;
        view.clampView();
        EXPECT_DOUBLE_EQ (view.view.topPitch, c.clampedTop) << c.top;
        EXPECT_DOUBLE_EQ (view.view.viewStart, c.clampedStart) << c.start;
    }
}

TEST (NoteView, PointerTimeAndNoteFollowThePointerAndResetWhenItLeaves)
{
    NoteView view;
    view.setSize (800, 400);
    view.analysis = oneNoteTake();
    int heard = 0;
    view.onHoverChanged = [&] { ++heard; };

    // Default view: start 0, 80 px/s, top pitch 84 at 12 px a semitone. The
    // note spans x 216 ... 256 (host 2 s ... 2.5 s) and y 303 ... 313.
    view.mouseMove (mouseAt (view, { 236.0f, 308.0f }));
    EXPECT_DOUBLE_EQ (view.pointerTime(), 2.25);
    EXPECT_EQ (view.pointerNote(), 0);

    view.mouseMove (mouseAt (view, { 236.0f, 290.0f })); // a semitone above: no note
    EXPECT_EQ (view.pointerNote(), -1);

    view.mouseMove (mouseAt (view, { 40.0f, 308.0f })); // over the keyboard
    EXPECT_DOUBLE_EQ (view.pointerTime(), -1.0);

    // An edit that raises the note by a semitone moves it under the pointer.
    EditMap edits;
    edits[0].cents = 100.0;
    view.setEdits (edits);
    view.mouseMove (mouseAt (view, { 236.0f, 296.0f }));
    EXPECT_EQ (view.pointerNote(), 0);
    EXPECT_DOUBLE_EQ (view.pointerTime(), 2.25);

    view.mouseExit (mouseAt (view, { 900.0f, 296.0f }));
    EXPECT_DOUBLE_EQ (view.pointerTime(), -1.0);
    EXPECT_EQ (view.pointerNote(), -1);
    EXPECT_EQ (heard, 5);
}

TEST (NoteView, HintLastsTwoPointTwoSecondsAcrossTheCounterWrap)
{
    for (const juce::uint32 start : { 1000u, 0xffffff00u })
    {
        NoteView view;
        juce::uint32 now = start;
        view.clock = [&] { return now; };
        EXPECT_FALSE (view.hintShowing());

        view.showHint ("Dropped back on itself: nothing replaced");
        EXPECT_EQ (view.hintText, "Dropped back on itself: nothing replaced");
        now = start + 2199u;
        EXPECT_TRUE (view.hintShowing()) << start;
        now = start + 2200u;
        EXPECT_FALSE (view.hintShowing()) << start;
    }
}

TEST (NoteView, SelectionIsSortedWithoutRepeatsAndAnnouncedOnlyWhenItChanges)
{
    NoteView view;
    int heard = 0;
    view.onSelectionChanged = [&] { ++heard; };

    view.setSelection ({ 4, 1, 4, 2 });
    EXPECT_EQ (view.selection, (std::vector<int> { 1, 2, 4 }));
    view.setSelection ({ 2, 1, 4 });
    EXPECT_EQ (heard, 1);
}

TEST (NoteView, ShowNoteMovesTheTargetOnlyWhenTheNoteIsOutOfView)
{
    NoteView view;
    view.setSize (856, 326); // 10 s and 25 semitones at the default zooms
    view.analysis = oneNoteTake();

    view.showNote (0); // host 2 s, C4: in view
    EXPECT_EQ (view.target, NoteView::ViewState {});

    view.target.viewStart = 5.0;
    view.target.topPitch = 100.0;
    view.showNote (0);
    EXPECT_DOUBLE_EQ (view.target.viewStart, 2.0 - 0.3 * 10.0);
    EXPECT_DOUBLE_EQ (view.target.topPitch, 60.0 + 25.0 / 2.0);
    EXPECT_TRUE (view.isTimerRunning());

    view.stopViewAnimation();
    EXPECT_EQ (view.target, view.view);
    EXPECT_FALSE (view.isTimerRunning());

    NoteView narrow; // no roll to show it in
    narrow.setSize (56, 326);
    narrow.analysis = oneNoteTake();
    narrow.target.viewStart = 5.0;
    narrow.showNote (0);
    EXPECT_DOUBLE_EQ (narrow.target.viewStart, 5.0);
}

TEST (NoteView, UnchangedFoundNotesPlayRangeAndToolRepaintNothing)
{
    NoteView view;
    OnScreen screen (view, { 0, 0, 400, 200 }, view.paintCount);
    int tools = 0;
    view.onToolChanged = [&] (int) { ++tools; };
    const auto paintsAfter = [&] (auto&& change) { return screen.paintsAfter (change); };

    EXPECT_GT (paintsAfter ([&] { view.setFoundNotes ({ 3, 4 }); }), 0);
    EXPECT_EQ (paintsAfter ([&] { view.setFoundNotes ({ 3, 4 }); }), 0);
    EXPECT_GT (paintsAfter ([&] { view.setPlayRange (1.0, 2.0, true, false); }), 0);
    EXPECT_EQ (paintsAfter ([&] { view.setPlayRange (1.0, 2.0, true, false); }), 0);
    EXPECT_GT (paintsAfter ([&] { view.setTool (2); }), 0);
    EXPECT_EQ (paintsAfter ([&] { view.setTool (2); }), 0);
    EXPECT_EQ (tools, 1);
}

//==============================================================================
TEST (NoteView, ZoomsStayInTheirRangesAndAFitInSixToTwentyTwo)
{
    struct Case
    {
        const char* what;
        std::function<void (NoteView&)> zoom;
        double pixelsPerSecond;
        float pixelsPerSemitone;
    };
    const Case cases[] = {
        { "zoom in", [] (NoteView& v) { v.zoomTime (1.0e6, 400.0f); }, 2000.0, 12.0f },
        { "zoom out", [] (NoteView& v) { v.zoomTime (1.0e-6); }, 4.0, 12.0f },
        { "wheel in", [] (NoteView& v) { v.mouseWheelMove (mouseAt (v, { 400.0f, 200.0f }, ctrl), wheelStep (50.0f)); }, 2000.0, 12.0f },
        { "pitch wheel in", [] (NoteView& v) { v.mouseWheelMove (mouseAt (v, { 400.0f, 200.0f }, alt), wheelStep (50.0f)); }, 80.0, 64.0f },
        { "pitch wheel out", [] (NoteView& v) { v.mouseWheelMove (mouseAt (v, { 20.0f, 200.0f }), wheelStep (-50.0f)); }, 80.0, 5.0f },
        { "smooth wheel in", [] (NoteView& v) { v.mouseWheelMove (mouseAt (v, { 400.0f, 10.0f }), wheelStep (50.0f, true)); }, 2000.0, 12.0f },
        { "magnify in", [] (NoteView& v) { v.mouseMagnify (mouseAt (v, { 400.0f, 200.0f }), 1000.0f); }, 2000.0, 64.0f },
        { "magnify out", [] (NoteView& v) { v.mouseMagnify (mouseAt (v, { 400.0f, 200.0f }), 1.0e-4f); }, 4.0, 5.0f },
    };
    for (const auto& c : cases)
    {
        NoteView view;
        view.setSize (856, 326);
        c.zoom (view);
        EXPECT_DOUBLE_EQ (view.target.pixelsPerSecond, c.pixelsPerSecond) << c.what;
        EXPECT_FLOAT_EQ (view.target.pixelsPerSemitone, c.pixelsPerSemitone) << c.what;
    }

    // One note fitted into a tall and a short roll: 24 semitones at least.
    for (const auto& [height, pixelsPerSemitone] : { std::pair { 2026, 22.0f }, std::pair { 100, 6.0f } })
    {
        NoteView view;
        view.setSize (856, height);
        view.analysis = oneNoteTake();
        view.fitAll();
        EXPECT_FLOAT_EQ (view.view.pixelsPerSemitone, pixelsPerSemitone) << height;
        EXPECT_EQ (view.view, view.target);
    }
}

TEST (NoteView, FitShowsEveryNoteAndTheMiddlePitches)
{
    // Forty notes over 10 ... 30 s of take time, C4 ... G4 but for one low
    // and one high outlier, which the 5 % at either end leave out.
    TakeBuilder take;
    take.startingAt (2.0);
    for (int i = 0; i < 40; ++i)
        take.note (10.0 + 0.5 * i, 0.5, i == 3 ? 30.0 : i == 7 ? 100.0 : 60.0 + i % 8);
    NoteView view;
    view.setSize (1096, 426); // a roll of 1040 x 400 px
    view.analysis = take.build();
    int changes = 0;
    view.onViewChanged = [&] { ++changes; };

    view.fitAll();
    EXPECT_DOUBLE_EQ (view.view.pixelsPerSecond, 1040.0 / (20.0 * 1.04));
    EXPECT_DOUBLE_EQ (view.view.viewStart, 12.0 - 20.0 * 0.02);
    EXPECT_FLOAT_EQ (view.view.pixelsPerSemitone, 400.0f / 24.0f); // pitches 60 ... 67 and 8 around: 24 at least
    EXPECT_NEAR (view.view.topPitch, 63.5 + 12.0, 1.0e-4);
    EXPECT_FALSE (view.isTimerRunning());
    EXPECT_EQ (changes, 0); // the strips follow on the editor's tick

    // Eased, the target goes there and the view follows.
    view.view = {};
    view.target = {};
    view.fitAll (false);
    EXPECT_DOUBLE_EQ (view.target.pixelsPerSecond, 1040.0 / (20.0 * 1.04));
    EXPECT_TRUE (view.isTimerRunning());

    view.showTimeRange (40.0, 50.0);
    EXPECT_DOUBLE_EQ (view.view.pixelsPerSecond, 104.0);
    EXPECT_DOUBLE_EQ (view.view.viewStart, 40.0);
    EXPECT_FALSE (view.isTimerRunning());
    view.showTimeRange (50.0, 40.0);
    view.showTimeRange (40.0, std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ (view.view.viewStart, 40.0);
}

TEST (NoteView, PanScrollAndZoomKeepTheRollInsideTheRange)
{
    NoteView view;
    view.setSize (856, 326); // 25 semitones at 12 px
    const juce::Point<float> press { 400.0f, 200.0f };

    view.panView (view.view, press, press + juce::Point<float> (2000.0f, 5000.0f)); // far down and back in time
    EXPECT_DOUBLE_EQ (view.view.topPitch, 109.0);
    EXPECT_DOUBLE_EQ (view.view.viewStart, -1.0);

    view.panView (view.view, press, press - juce::Point<float> (0.0f, 5000.0f));
    EXPECT_DOUBLE_EQ (view.view.topPitch, 24.0 + 300.0 / 12.0);

    view.mouseWheelMove (mouseAt (view, press), { 0.0f, 10.0f, false, true, false }); // a smooth scroll up
    EXPECT_DOUBLE_EQ (view.view.topPitch, 109.0);

    // Zoomed out about a pointer near the top: the top stays at 109.
    view.mouseMagnify (mouseAt (view, press), 0.1f);
    EXPECT_FLOAT_EQ (view.view.pixelsPerSemitone, 5.0f);
    EXPECT_DOUBLE_EQ (view.view.topPitch, 109.0);
}

TEST (NoteView, ANarrowViewIgnoresZoomAndFit)
{
    NoteView view;
    view.setSize (56, 326);
    view.analysis = oneNoteTake();
    view.zoomTime (2.0);
    view.zoomPitch (2.0, 100.0f);
    view.fitAll();
    view.showTimeRange (1.0, 2.0);
    view.mouseWheelMove (mouseAt (view, { 30.0f, 10.0f }, ctrl), wheelStep (1.0f));
    view.mouseMagnify (mouseAt (view, { 30.0f, 100.0f }), 2.0f);
    EXPECT_EQ (view.view, NoteView::ViewState {});
    EXPECT_EQ (view.target, NoteView::ViewState {});
    EXPECT_FALSE (view.isTimerRunning());
}

TEST (NoteView, SteppedWheelZoomKeepsThePointersTimeAndEndsOnTheTarget)
{
    NoteView view;
    view.setSize (856, 326);
    double now = 1000.0;
    view.easingClock = [&] { return now; };
    view.view.viewStart = view.target.viewStart = 3.0;
    const juce::Point<float> pointer { 456.0f, 200.0f };
    const double held = view.xToTime (pointer.x);

    view.mouseWheelMove (mouseAt (view, pointer, ctrl), wheelStep (0.25f));
    const double goal = 80.0 * std::exp (0.25 * 1.5);
    EXPECT_DOUBLE_EQ (view.target.pixelsPerSecond, goal);

    int steps = 0;
    for (; steps < 500 && view.isTimerRunning(); ++steps)
    {
        now += 8.0;
        easingStep (view);
        EXPECT_NEAR (view.xToTime (pointer.x), held, 1.0e-9) << steps;
        if (steps == 3) // a second wheel step, half a pixel away: the anchor stays
        {
            view.mouseWheelMove (mouseAt (view, pointer + juce::Point<float> (0.5f, 0.0f), ctrl), wheelStep (0.25f));
            EXPECT_DOUBLE_EQ (view.target.pixelsPerSecond, goal * std::exp (0.25 * 1.5));
        }
    }
    EXPECT_GT (steps, 10);
    EXPECT_FALSE (view.isTimerRunning());
    EXPECT_EQ (view.view, view.target);
    EXPECT_DOUBLE_EQ (view.view.pixelsPerSecond, goal * std::exp (0.25 * 1.5));
    EXPECT_NEAR (view.xToTime (pointer.x), held, 1.0e-9);
    EXPECT_FLOAT_EQ (view.anchorX, -1.0f);

    // The pitch under the pointer holds through a pitch zoom the same way.
    const double pitch = view.view.topPitch - (pointer.y - 26.0) / view.view.pixelsPerSemitone;
    view.mouseWheelMove (mouseAt (view, pointer, alt), wheelStep (-0.25f));
    for (steps = 0; steps < 500 && view.isTimerRunning(); ++steps)
    {
        now += 8.0;
        easingStep (view);
        EXPECT_NEAR (view.view.topPitch - (pointer.y - 26.0) / view.view.pixelsPerSemitone, pitch, 1.0e-4) << steps;
    }
    EXPECT_EQ (view.view, view.target);
}

//==============================================================================
TEST (NoteView, HitTestsFindEdgesGhostNotesAndMarks)
{
    static_assert (isBlackKey (61) && isBlackKey (-2) && ! isBlackKey (60) && ! isBlackKey (64) && isBlackKey (70));

    NoteView view;
    view.setSize (800, 400);
    // Host 2 ... 2.5 s at C4 (x 216 ... 256, y 303 ... 313) and a short one at host 3 ... 3.2 s.
    view.analysis = TakeBuilder().startingAt (1.0).note (1.0, 0.5, 60.0).note (2.0, 0.2, 60.0).lasting (4.0).build();

    EXPECT_EQ (view.noteEdgeAt ({ 218.0f, 308.0f }), NoteView::NoteEdge {}); // no one to tell
    view.onSetNoteRange = [] (int, double, double) {};
    EXPECT_EQ (view.noteEdgeAt ({ 218.0f, 308.0f }), (NoteView::NoteEdge { 0, false }));
    EXPECT_EQ (view.noteEdgeAt ({ 260.0f, 301.5f }), (NoteView::NoteEdge { 0, true }));
    EXPECT_EQ (view.noteEdgeAt ({ 236.0f, 308.0f }), NoteView::NoteEdge {});
    EXPECT_EQ (view.noteEdgeAt ({ 218.0f, 300.0f }), NoteView::NoteEdge {}); // 3 px above
    EXPECT_EQ (view.noteEdgeAt ({ 297.0f, 308.0f }), NoteView::NoteEdge {}); // the 15 px note has no edges

    // Previews: a move of the selected note, an edge drag.
    view.setSelection ({ 0 });
    view.dragMode = 3;
    view.moveSeconds = 0.5;
    view.moveCents = 100.0;
    EXPECT_EQ (view.noteBounds (0), (juce::Rectangle<float> (256.0f, 291.0f, 39.0f, 10.0f)));
    view.dragMode = 6;
    view.edgeNote = 0;
    view.edgeStart = 1.25;
    view.edgeEnd = 1.5;
    EXPECT_EQ (view.noteBounds (0), (juce::Rectangle<float> (236.0f, 303.0f, 19.0f, 10.0f)));
    view.finishDrag (false);

    view.otherNotes = ghostTrack ("Piano", { { 2.0, 2.5, 60.0 }, { 2.2, 3.0, 60.0 } });
    EXPECT_EQ (view.otherNoteAt ({ 220.0f, 308.0f }), 0);
    EXPECT_EQ (view.otherNoteAt ({ 240.0f, 308.0f }), 1); // the last one drawn wins
    EXPECT_EQ (view.otherNoteAt ({ 240.0f, 20.0f }), -1);
    EXPECT_EQ (view.otherNoteAt ({ 40.0f, 308.0f }), -1);

    EXPECT_EQ (view.harmonyNoteBounds ({ 1.0, 1.5, 64.0, 0, 0 }, 64.0), (juce::Rectangle<float> (216.0f, 255.0f, 39.0f, 10.0f)));

    // A sibilant over frames 100 ... 120 of C4: 3.33 px high along the note's bottom.
    const auto mark = view.noiseMarkBounds ({ 100, 120, 1, 0 });
    EXPECT_FLOAT_EQ (mark.getX(), 216.0f);
    EXPECT_FLOAT_EQ (mark.getWidth(), 16.0f);
    EXPECT_FLOAT_EQ (mark.getHeight(), 10.0f / 3.0f);
    EXPECT_FLOAT_EQ (mark.getBottom(), 313.0f);
    EXPECT_TRUE (view.noiseMarkBounds ({ 100, 120, 1, 7 }).isEmpty());

    const auto strip = view.speedStripBounds();
    EXPECT_FLOAT_EQ (strip.getX(), 56.0f);
    EXPECT_FLOAT_EQ (strip.getWidth(), 744.0f);
    EXPECT_FLOAT_EQ (strip.getHeight(), 374.0f * 0.22f);
    EXPECT_FLOAT_EQ (strip.getBottom(), 400.0f);
}

namespace
{
/** The note under p as every note's rectangle tells it, the last one first. */
int noteAtByEveryNote (const NoteView& view, juce::Point<float> p)
{
    for (int i = (int) view.analysis->notes.size(); --i >= 0;)
        if (view.noteBounds (i).expanded (1.0f).contains (p))
            return i;
    return -1;
}

/** The note edge under p as every note's rectangle tells it. */
NoteView::NoteEdge noteEdgeAtByEveryNote (const NoteView& view, juce::Point<float> p)
{
    for (int i = (int) view.analysis->notes.size(); --i >= 0;)
    {
        const auto r = view.noteBounds (i);
        if (r.getWidth() < 20.0f || p.y < r.getY() - 2.0f || p.y > r.getBottom() + 2.0f)
            continue;
        if (std::abs (p.x - r.getX()) <= 7.0f)
            return { i, false };
        if (std::abs (p.x - r.getRight()) <= 7.0f)
            return { i, true };
    }
    return {};
}
} // namespace

TEST (NoteView, HitTestsAnswerAsTheWalkOverEveryNoteDoes)
{
    // In start order: a very long note under the others, touching notes,
    // overlapping ones, one of no length, a short one, and an edited one.
    const auto inOrder = TakeBuilder()
                             .startingAt (1.0)
                             .note (0.2, 5.8, 62.0)
                             .note (0.5, 0.5, 60.0)
                             .note (1.0, 0.5, 60.0)
                             .note (1.2, 0.6, 60.0)
                             .note (1.2, 0.0, 61.0)
                             .note (2.5, 0.15, 60.3)
                             .note (3.0, 1.0, 62.0)
                             .note (4.5, 0.3, 60.0)
                             .lasting (7.0)
                             .build();
    // The same notes out of start order: every note is looked at.
    auto shuffled = std::make_shared<AnalysisResult> (*inOrder);
    std::swap (shuffled->notes[1], shuffled->notes[6]);

    struct Case
    {
        const char* what;
        std::shared_ptr<const AnalysisResult> take;
        double pixelsPerSecond;
        int dragMode;
        double moveSeconds;
        int edgeNote;
        double edgeStart, edgeEnd;
    };
    const Case cases[] = {
        { "at rest", inOrder, 80.0, 0, 0.0, -1, 0.0, 0.0 },
        { "zoomed in", inOrder, 400.0, 0, 0.0, -1, 0.0, 0.0 },
        { "zoomed out", inOrder, 4.0, 0, 0.0, -1, 0.0, 0.0 },
        { "moved later", inOrder, 80.0, 3, 2.0, -1, 0.0, 0.0 },
        { "moved earlier", inOrder, 80.0, 3, -0.7, -1, 0.0, 0.0 },
        { "edge dragged far", inOrder, 80.0, 6, 0.0, 7, 0.1, 0.4 },
        { "edge dragged long", inOrder, 80.0, 6, 0.0, 1, 0.5, 5.5 },
        { "out of order", shuffled, 80.0, 0, 0.0, -1, 0.0, 0.0 },
        { "out of order, moved", shuffled, 80.0, 3, 1.5, -1, 0.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        NoteView view;
        view.setSize (800, 400);
        view.onSetNoteRange = [] (int, double, double) {};
        view.analysis = c.take;
        EditMap edits;
        edits[5].cents = 70.0;
        view.setEdits (edits);
        view.view.pixelsPerSecond = c.pixelsPerSecond;
        view.setSelection ({ 1, 3 });
        view.dragMode = c.dragMode;
        view.moveSeconds = c.moveSeconds;
        view.edgeNote = c.edgeNote;
        view.edgeStart = c.edgeStart;
        view.edgeEnd = c.edgeEnd;

        int hits = 0, mismatches = 0;
        for (float x = 50.0f; x < 800.0f; x += 0.75f)
            for (float y = (float) view.pitchToY (64.5); y < (float) view.pitchToY (58.5); y += 1.25f)
            {
                const juce::Point<float> p (x, y);
                const int note = view.noteAt (p);
                const auto edge = view.noteEdgeAt (p);
                hits += (note >= 0) + (edge.note >= 0);
                if (note != noteAtByEveryNote (view, p) || ! (edge == noteEdgeAtByEveryNote (view, p)))
                    if (mismatches++ == 0)
                        ADD_FAILURE() << c.what << ": at " << x << ", " << y << " note " << note << " edge " << edge.note;
            }
        EXPECT_EQ (mismatches, 0) << c.what;
        EXPECT_GT (hits, 100) << c.what;
    }
}

TEST (NoteView, SnapTimeFollowsTheBeatsOfTheGrid)
{
    NoteView view;
    EXPECT_DOUBLE_EQ (view.snapTime (1.2345), 1.2345); // the grid is off

    BarGrid steady { true, 0.1, 0.5, 4, {} };
    view.setBeatGrid (steady);
    EXPECT_DOUBLE_EQ (view.snapTime (1.37), 1.6);
    EXPECT_DOUBLE_EQ (view.snapTime (-0.2), 0.1 - 0.5);

    // A 4/4 bar of 2 s, then a 3/4 bar of 1.5 s; past the bars the steady beat from the origin.
    BarGrid explicitBars { true, 0.1, 0.4, 4, { { 0.0, 2.0, 1, 4 }, { 2.0, 1.5, 2, 3 } } };
    view.setBeatGrid (explicitBars);
    EXPECT_DOUBLE_EQ (view.snapTime (2.6), 2.5);
    EXPECT_DOUBLE_EQ (view.snapTime (2.2), 2.0); // the first bar's half beat past its end still holds it
    EXPECT_DOUBLE_EQ (view.snapTime (10.2), 10.1);

    explicitBars.beatLength = 0.0;
    view.setBeatGrid (explicitBars);
    EXPECT_DOUBLE_EQ (view.snapTime (2.6), 2.6);
}

TEST (NoteView, BarsInCoverTheSpanAndStopAtTheCap)
{
    const BarGrid steady { true, 1.0, 0.5, 4, {} };
    const auto bars = steady.barsIn (4.5, 7.0);
    ASSERT_EQ (bars.size(), 5u); // bars 1 ... 5: one before 4.5's bar, one after 7's
    EXPECT_EQ (bars.front(), (BarMark { 1.0, 2.0, 1, 4 }));
    EXPECT_EQ (bars.back(), (BarMark { 9.0, 2.0, 5, 4 }));

    const BarGrid dense { true, 0.0, 0.001, 4, {} };
    const auto many = dense.barsIn (0.0, 1000.0);
    ASSERT_EQ (many.size(), BarGrid::mostBarsIn);
    EXPECT_EQ (many.front().number, 0);
    EXPECT_TRUE (BarGrid ({ true, 0.0, 0.0, 4, {} }).barsIn (0.0, 10.0).empty());
    EXPECT_TRUE (dense.barsIn (0.0, 1.0e300).size() <= BarGrid::mostBarsIn);

    BarGrid listed { true, 0.0, 0.5, 4, {} };
    for (int i = 0; i < 5; ++i)
        listed.bars.push_back ({ 2.0 * i, 2.0, i + 1, 4 });
    EXPECT_EQ (listed.barsIn (5.0, 6.5).size(), 5u); // from two before bar 3 up to bar 5
    const auto late = listed.barsIn (7.0, 7.0);
    ASSERT_EQ (late.size(), 4u);
    EXPECT_EQ (late.front().number, 2);
}

//==============================================================================
TEST (NoteView, EditedCentsPullTowardsTheScaleByTheCorrection)
{
    struct Case
    {
        double cents, correction;
        int scale;
        double expected;
    };
    const Case cases[] = {
        { 0.0, 1.0, 0, 70.0 },   // F#4 + 30 c under C major: onto G4
        { 0.0, 0.5, 0, 35.0 },   // half of the way
        { 0.0, 1.0, -1, -30.0 }, // chromatic: onto F#4
        { 100.0, 0.0, 0, 100.0 },
    };
    NoteView view;
    view.analysis = TakeBuilder().note (0.0, 0.5, 66.3).build();
    for (const auto& c : cases)
    {
        EditMap edits;
        edits[0].cents = c.cents;
        edits[0].correction = c.correction;
        edits[0].scale = c.scale;
        view.setEdits (edits);
        EXPECT_NEAR (view.editedCents (0), c.expected, 1.0e-9) << c.correction << " " << c.scale;
        EXPECT_NEAR (view.editedPitch (0), 66.3 + c.expected / 100.0, 1.0e-9);
    }

    // A move of the selected note previews its offset on the edit at the press.
    view.editsAtPress = { { 0, {} } };
    view.editsAtPress[0].cents = 20.0;
    view.setSelection ({ 0 });
    view.dragMode = 3;
    view.moveCents = 50.0;
    EXPECT_NEAR (view.editedCents (0), 70.0, 1.0e-9);
    EXPECT_DOUBLE_EQ (view.editedPitch (5), 0.0);
}

TEST (NoteView, ClashLabelsNameTheIntervalAndTheTrack)
{
    struct Case
    {
        const char* what;
        std::vector<NoteView::OtherTrackNote> others;
        double leadCents;
        juce::String label;
    };
    // The lead note: host 1 ... 1.5 s at C4.
    const Case cases[] = {
        { "minor second", ghostTrack ("Piano", { { 1.2, 1.7, 61.0 } }), 0.0, "a minor second against Piano" },
        { "no name", ghostTrack ("", { { 1.2, 1.7, 61.2 } }), 0.0, "a minor second against another track" },
        { "tritone below", ghostTrack ("Bass", { { 1.0, 1.5, 42.0 } }), 0.0, "a tritone against Bass" },
        { "major seventh", ghostTrack ("Bass", { { 0.5, 1.3, 71.0 } }), 0.0, "a major seventh against Bass" },
        { "0.2 s overlap", ghostTrack ("Piano", { { 1.3, 1.8, 61.0 } }), 0.0, "" },
        { "octave", ghostTrack ("Piano", { { 1.2, 1.7, 72.0 } }), 0.0, "" },
        { "fifth", ghostTrack ("Piano", { { 1.2, 1.7, 67.0 } }), 0.0, "" },
        { "not the chosen track", ghostTrack ("Piano", { { 1.2, 1.7, 61.0 } }, false), 0.0, "" },
        { "edited into unison", ghostTrack ("Piano", { { 1.2, 1.7, 61.0 } }), 100.0, "" },
        { "edited into a clash", ghostTrack ("Piano", { { 1.2, 1.7, 62.0 } }), 100.0, "a minor second against Piano" },
    };
    for (const auto& c : cases)
    {
        NoteView view;
        view.analysis = TakeBuilder().startingAt (1.0).note (0.0, 0.5, 60.0).build();
        view.otherNotes = c.others;
        EditMap edits;
        if (c.leadCents != 0.0)
            edits[0].cents = c.leadCents;
        view.setEdits (edits);
        ASSERT_EQ (view.clashLabels.size(), 1u);
        EXPECT_EQ (view.clashLabels[0], c.label) << c.what;
    }

    // Below half the shorter note: 0.3 s of a 1 s note (the second note is in unison).
    NoteView view;
    view.analysis = TakeBuilder().note (1.0, 1.0, 60.0).note (3.0, 0.5, 61.0).build();
    view.otherNotes = ghostTrack ("Piano", { { 1.7, 4.0, 61.0 } });
    view.findClashes();
    EXPECT_EQ (view.clashLabels, (std::vector<juce::String> { "", "" }));

    // Of several clashing notes the first in the list wins, not the earliest;
    // a note that overlaps without clashing is passed over.
    auto others = ghostTrack ("Octave", { { 1.0, 2.0, 72.0 } });
    for (auto& n : ghostTrack ("Later", { { 1.5, 2.5, 61.0 } }))
        others.push_back (n);
    for (auto& n : ghostTrack ("Earlier", { { 1.0, 2.0, 66.0 } }))
        others.push_back (n);
    view.otherNotes = others;
    view.findClashes();
    EXPECT_EQ (view.clashLabels[0], "a minor second against Later");
}

TEST (NoteView, PendingFlagsFollowTheRenderAndItsRangesLeft)
{
    // Notes at take 0 ... 0.5, 1 ... 1.5 and 2 ... 2.5 s; the render counts 1000 samples a second.
    const auto take = TakeBuilder().note (0.0, 0.5, 60.0).note (1.0, 0.5, 62.0).note (2.0, 0.5, 64.0).build();
    EditMap edits;
    edits[1].cents = 50.0;
    const auto flagsOf = [&] (std::shared_ptr<const Retuned> render, const EditMap& now) {
        NoteView view;
        view.analysis = take;
        view.edits = now;
        view.latestRender = std::move (render);
        return view.editedNoteFlags();
    };
    using Flags = std::vector<uint8_t>;
    auto changed = edits;
    changed[1].cents = 60.0;
    auto more = edits;
    more[2].cents = 10.0;
    const auto otherTake = TakeBuilder().note (0.0, 0.5, 60.0).build();

    EXPECT_EQ (flagsOf (nullptr, {}), Flags {});
    EXPECT_EQ (flagsOf (nullptr, edits), (Flags { 0, 1, 0 }));
    EXPECT_EQ (flagsOf (renderOf (take, edits, {}, {}, 1000.0), edits), Flags {});
    EXPECT_EQ (flagsOf (renderOf (take, edits, {}, {}, 1000.0), changed), (Flags { 0, 1, 0 }));
    EXPECT_EQ (flagsOf (renderOf (take, edits, {}, {}, 1000.0), more), (Flags { 0, 0, 1 }));
    EXPECT_EQ (flagsOf (renderOf (take, more, {}, {}, 1000.0), edits), (Flags { 0, 0, 1 })); // an edit taken off
    EXPECT_EQ (flagsOf (renderOf (otherTake, edits, {}, {}, 1000.0), edits), (Flags { 0, 1, 0 }));
    EXPECT_EQ (flagsOf (makeRetuned(), edits), Flags {}); // the engine's empty first render

    // Stretches still to render: an edited note with any of it, an unedited one with half of it.
    EXPECT_EQ (flagsOf (renderOf (take, edits, { { 1400, 1410 } }, {}, 1000.0), edits), (Flags { 0, 1, 0 }));
    EXPECT_EQ (flagsOf (renderOf (take, edits, { { 1500, 2000 } }, {}, 1000.0), edits), Flags {});
    EXPECT_EQ (flagsOf (renderOf (take, edits, { { 100, 300 }, { 2000, 2250 } }, {}, 1000.0), edits), (Flags { 0, 0, 1 }));
    EXPECT_EQ (flagsOf (renderOf (take, edits, { { 100, 200 }, { 2300, 2600 } }, {}, 1000.0), edits), Flags {});
    EXPECT_EQ (flagsOf (renderOf (take, edits, { { 0, 3000 } }, {}, 1000.0), edits), (Flags { 1, 1, 1 }));
}

TEST (NoteView, LinesAreRebuiltOnlyForANewMapAndClearedWithoutEdits)
{
    NoteView view;
    view.analysis = TakeBuilder().note (0.5, 1.0, 60.0).note (2.0, 1.0, 64.0).lasting (4.0).build();
    int commits = 0;
    view.onEditsChanged = [&] (const EditMap&, bool commit) { commits += commit ? 1 : 0; };

    EditMap edits;
    edits[0].cents = 100.0;
    edits[1].levelDb = -6.0;
    view.setEdits (edits);
    EXPECT_EQ (view.lineBuilds, 1);
    EXPECT_TRUE (view.linesBuilt);
    ASSERT_EQ (view.retunedLine.size(), 402u); // 4 s of frames and 2
    EXPECT_NEAR (view.retunedLineFor (0, 402)[100], 61.0, 0.01); // the first note a semitone up
    EXPECT_NEAR (view.retunedLineFor (0, 402)[250], 64.0, 0.01); // the second as sung
    EXPECT_EQ (view.retunedLineFor (0, 402)[170], 0.0f);          // nothing sung between them
    ASSERT_EQ (view.levelLine.size(), 402u);
    EXPECT_NEAR (view.levelLine[250], -6.0f, 0.01f);
    const int generation = view.levelGeneration;

    view.setEdits (edits);
    EXPECT_EQ (view.lineBuilds, 1);
    view.rebuildLines();
    EXPECT_EQ (view.lineBuilds, 1);
    EXPECT_EQ (view.levelGeneration, generation);

    edits[0].cents = 200.0;
    view.commitEdits (edits);
    EXPECT_EQ (view.lineBuilds, 2);
    EXPECT_NEAR (view.retunedLineFor (0, 402)[100], 62.0, 0.01);
    EXPECT_EQ (commits, 1);

    // A move previews on the line without touching the edits.
    view.editsAtPress = view.edits;
    view.setSelection ({ 1 });
    view.dragMode = 3;
    view.moveCents = -100.0;
    view.rebuildLines();
    EXPECT_EQ (view.lineBuilds, 3);
    EXPECT_NEAR (view.retunedLineFor (0, 402)[250], 63.0, 0.01);
    view.finishDrag (false);

    view.setEdits ({});
    EXPECT_TRUE (view.retunedLine.empty());
    EXPECT_TRUE (view.levelLine.empty());
    EXPECT_GT (view.levelGeneration, generation);
    EXPECT_EQ (view.lineBuilds, 3);
}

TEST (NoteView, LevelLineTakesTheRendersNoiseSpansAndCountsItsChanges)
{
    const auto take = TakeBuilder().note (0.5, 1.0, 60.0).note (2.0, 1.0, 64.0).lasting (4.0).build();
    NoteView view;
    view.analysis = take;
    EditMap edits;
    edits[0].sibilantsDb = -12.0;
    edits[1].breathsDb = -6.0;
    view.setEdits (edits);
    EXPECT_TRUE (view.levelLine.empty()); // no render yet tells where the noises are

    // A sibilant of note 0, a breath of note 1 running past the line's end,
    // a span of a note without an edit and one of no note.
    view.latestRender = renderOf (take, edits, {}, { { 40, 50, 1, 0 }, { 395, 900, 2, 1 }, { 10, 20, 1, 5 }, { -5, 3, 2, -1 } });
    const int generation = view.levelGeneration;
    view.buildLevelLine();
    ASSERT_EQ (view.levelLine.size(), 402u);
    EXPECT_EQ (view.levelLine[45], -12.0f);
    EXPECT_EQ (view.levelLine[39], 0.0f);
    EXPECT_EQ (view.levelLine[401], -6.0f);
    EXPECT_EQ (view.levelLine[15], 0.0f);
    EXPECT_EQ (view.levelGeneration, generation + 1);
    view.buildLevelLine();
    EXPECT_EQ (view.levelGeneration, generation + 1);

    // A render of another take does not count.
    view.latestRender = renderOf (TakeBuilder().note (0.0, 1.0, 60.0).build(), edits, {}, { { 40, 50, 1, 0 } });
    view.buildLevelLine();
    EXPECT_TRUE (view.levelLine.empty());
}

TEST (NoteView, BadInputReadsNothingOutOfRange)
{
    // Edits of notes that do not exist, an f0 line shorter than the take, a
    // render whose spans and ranges point past the take, and a take
    // without notes: every derived line and hit test stays in range.
    EditMap edits;
    edits[-3].cents = 100.0;
    edits[1].cents = 50.0;
    edits[1].levelDb = -3.0;
    edits[99].correction = 1.0;
    edits[99].sibilantsDb = -10.0;
    const std::vector<NoiseSegment> spans { { -10, 5, 1, 99 }, { 350, 100000, 2, 1 }, { 200, 100, 1, 1 } };

    for (const auto& take : { TakeBuilder().note (0.5, 1.0, 60.0).note (2.0, 1.0, 64.0).lasting (4.0).lineFor (1.0).build(),
                              TakeBuilder().lasting (3.0).build() })
    {
        NoteView view;
        view.setSize (800, 400);
        view.analysis = take;
        view.otherNotes = ghostTrack ("Piano", { { 0.0, 10.0, 61.0 }, { std::nan (""), 1.0, 61.0 }, { 1.0, 2.0, std::nan ("") } });
        view.latestRender = renderOf (take, edits, { { 2000000, 3000000 }, { -50, 10 } }, spans);
        view.setSelection ({ 1, 7 });
        view.dragMode = 3;
        view.editsAtPress = edits;
        view.moveCents = 30.0;
        view.setEdits (edits);
        view.rebuildLines();
        view.buildLevelLine();
        view.findClashes();
        EXPECT_EQ (view.clashLabels.size(), take->notes.size());
        const auto flags = view.editedNoteFlags();
        EXPECT_TRUE (flags.empty() || flags.size() == take->notes.size());
        EXPECT_DOUBLE_EQ (view.editedPitch (99), 0.0);
        EXPECT_TRUE (view.noteBounds (99).isEmpty());
        EXPECT_TRUE (view.noiseMarkBounds (spans[0]).isEmpty());
        view.onSetNoteRange = [] (int, double, double) {};
        EXPECT_EQ (view.noteEdgeAt ({ 300.0f, 300.0f }).note, -1);
        view.fitAll();
        view.showNote (99);
        view.finishDrag (false);
        view.setEdits ({});
    }
}
