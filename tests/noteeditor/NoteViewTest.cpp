#include <gtest/gtest.h>

#include "OnScreen.h"
#include "editor/WidgetTesting.h"
#include "noteeditor/NoteView.h"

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
