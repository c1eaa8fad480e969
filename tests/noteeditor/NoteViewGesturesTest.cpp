/*
 * Sends synthesised mouse events to a note view held in a RecordedView and checks which gesture a
 * press starts, what limits the drag keeps to and what the release writes. The results are read
 * from calls, a list of short texts such as "seek 1.00", from editsSent, pairs of an edit map and
 * a commit flag, and from the view's own fields. Unless a test builds its own take, the notes run
 * 1 to 1.5, 2 to 2.5 and 3 to 3.5 s at pitches 60, 64 and 67, drawn at 80 px a second and 12 px a
 * semitone.
 */
#include <gtest/gtest.h>

#include "NoteViewRecorder.h"

#include <cmath>

// The view's mouse gestures, driven with synthesised mouse events.

namespace
{
const juce::ModifierKeys left { juce::ModifierKeys::leftButtonModifier };
const juce::ModifierKeys right { juce::ModifierKeys::rightButtonModifier };
const juce::ModifierKeys middle { juce::ModifierKeys::middleButtonModifier };
const juce::ModifierKeys alt { juce::ModifierKeys::altModifier };
const juce::ModifierKeys shift { juce::ModifierKeys::shiftModifier };

// Gives a copy of a with b's flags added, so a press can carry a button and a key at once.
juce::ModifierKeys with (juce::ModifierKeys a, juce::ModifierKeys b)
{
    return a.withFlags (b.getRawFlags());
}

bool contains (const std::vector<std::string>& calls, const std::string& call)
{
    return std::find (calls.begin(), calls.end(), call) != calls.end();
}
} // namespace

// Runs one press per row and reads dragMode before any drag, so the mode must be settled by the
// press itself: tool, place, modifiers and whether there is a take.
TEST (NoteViewGestures, ThePressPicksTheGesture)
{
    struct Case
    {
        const char* what;
        int tool;
        bool take;
        double t, pitch; // take seconds and pitch of the press (t < 0: over the keyboard)
        juce::ModifierKeys mods;
        int mode;
    };
    // The one note covers 1 to 1.5 s at pitch 60, so 1.25 s at 60 is well inside it, 1.01 s is
    // under a pixel from its start, and pitch 70 is empty roll. The speed row presses on the note
    // and still gets mode 8: with that tool the note is not picked up.
    const Case cases[] = {
        { "over the keyboard", 0, true, -1.0, 60.0, left, 1 },
        { "middle button", 0, true, 1.25, 60.0, middle, 1 },
        { "Ctrl and Alt", 0, true, 1.25, 60.0, with (left, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier)), 1 },
        { "no take", 0, false, 1.25, 60.0, left, 1 },
        { "a note", 0, true, 1.25, 60.0, left, 3 },
        { "a note's start edge", 0, true, 1.01, 60.0, left, 6 },
        { "empty roll", 0, true, 1.25, 70.0, left, 4 },
        { "empty roll with Alt", 0, true, 1.25, 70.0, with (left, alt), 7 },
        { "pen", 1, true, 1.25, 70.0, left, 8 },
        { "speed", 4, true, 1.25, 60.0, left, 8 },
        { "vibrato brush on a note", 2, true, 1.25, 60.0, left, 9 },
        { "vibrato brush off the notes", 2, true, 1.25, 70.0, left, 0 },
    };
    for (const auto& c : cases)
    {
        RecordedView r (c.take ? TakeBuilder().note (1.0, 0.5, 60.0).lasting (4.0).build() : nullptr);
        r.view.setTool (c.tool);
        // 1 s is at x 136 and a second is 80 px, so 0 s is at x 56 and x 30 lies left of the roll.
        const auto p = c.t < 0.0 ? juce::Point<float> (30.0f, 200.0f) : r.at (c.t, c.pitch);
        r.press (p, c.mods);
        EXPECT_EQ (r.view.dragMode, c.mode) << c.what;
    }

    // The space bar pans while spacePans is on.
    RecordedView r;
    // The view asks this callback for the key's state, so the test needs no real keyboard. The
    // press lands on a note and would be a move (mode 3) without it.
    r.view.spaceHeld = [] { return true; };
    r.press (r.at (1.25, 60.0));
    EXPECT_EQ (r.view.dragMode, 1);
    r.drag (r.at (1.25, 60.0) + juce::Point<float> (-80.0f, 24.0f));
    // 80 px to the left at 80 px a second brings the start from 0 to 1 s, and 24 px down at 12 px
    // a row lifts the top pitch by 2, from 84 to 86.
    EXPECT_DOUBLE_EQ (r.view.view.viewStart, 1.0);
    EXPECT_DOUBLE_EQ (r.view.view.topPitch, 86.0);
}

// Presses at y 10, on the ruler. How far the pointer went decides between a click and a range
// drag, and the place of a click decides between a seek and a toggle.
TEST (NoteViewGestures, TheRulerSeeksTogglesAndDragsARange)
{
    struct Case
    {
        const char* what;
        float fromX, toX;
        std::vector<std::string> calls;
    };
    // x 136 is 1 s, 216 is 2 s; the range is 2 ... 3 s.
    const Case cases[] = {
        { "a click seeks", 136.0f, 136.0f, { "seek 1.00" } },
        { "under 4 px is a click: it seeks where it ends", 136.0f, 139.0f, { "seek 1.04" } },
        { "a click inside the range toggles it", 256.0f, 256.0f, { "play 2.00 3.00 off" } },
        { "a drag sets a range", 136.0f, 176.0f, { "play 1.00 1.50 on" } },
    };
    for (const auto& c : cases)
    {
        RecordedView r;
        // Each case gets a new view with the range switched on, so a toggle must report it off.
        // The expected lists hold no entry for this call: setting the range this way is not
        // reported back.
        r.view.setPlayRange (2.0, 3.0, true, false);
        r.press ({ c.fromX, 10.0f });
        r.drag ({ c.toX, 10.0f });
        r.release ({ c.toX, 10.0f });
        EXPECT_EQ (r.calls, c.calls) << c.what;
    }

    // At 200 px/s a 5 px drag is a range drag of 0.025 s: no range is set.
    RecordedView r;
    r.view.view.pixelsPerSecond = 200.0; // 1 s at x 256
    r.press ({ 256.0f, 10.0f });
    r.drag ({ 261.0f, 10.0f });
    r.release ({ 261.0f, 10.0f });
    EXPECT_EQ (r.view.dragMode, 0);
    // 5 px is too far for a click, so the empty list also rules out a seek.
    EXPECT_TRUE (r.calls.empty());
}

TEST (NoteViewGestures, GhostAndHarmonyNotesTakeThePress)
{
    RecordedView r;
    r.view.otherNotes = ghostTrack ("Alto", { { 1.0, 1.5, 70.0 } });
    // Pitch 70 is ten semitones above the take's own note at this time, so only the ghost note can
    // take the press. It reports the time and pitch and starts no drag.
    r.press (r.at (1.25, 70.0));
    EXPECT_EQ (r.calls, (std::vector<std::string> { "ghost 1.25 70" }));
    EXPECT_EQ (r.view.dragMode, 0);

    r.calls.clear();
    r.view.otherNotes.clear();
    r.view.harmonyNotes = { { 1.0, 1.5, 72.0, 0, 1 } };
    // The last two values of the harmony note, 0 and 1, come back in the call as "1 0": the voice
    // is named first, then the note.
    r.press (r.at (1.25, 72.0), right);
    EXPECT_EQ (r.calls, (std::vector<std::string> { "harmony menu 1 0" }));

    // Dragged up two rows, it asks for a pitch two semitones higher.
    r.calls.clear();
    // The call carries the pitch wanted, 74, and not the distance of 2.
    r.stroke ({ r.at (1.25, 72.0), r.at (1.25, 74.0) });
    EXPECT_EQ (r.calls, (std::vector<std::string> { "harmony pitch 1 0 74" }));

    // A press elsewhere drops the harmony selection.
    r.press (r.at (1.25, 80.0));
    EXPECT_EQ (r.view.harmonyVoice, -1);
}

// Drags by 3 s, further than any case allows, and checks the shift the view settles for. Only
// unselected neighbours limit a move, and the tightest limit among the selected notes holds for
// all of them.
TEST (NoteViewGestures, MovesStayInTheTakeAndApartFromUnselectedNeighbours)
{
    struct Case
    {
        const char* what;
        std::vector<int> selected;
        int pressed;
        double dragSeconds;
        double shift; // what onShiftSelected is told
    };
    // Notes 1 ... 1.5, 2 ... 2.5, 3 ... 3.5 s of a 4 s take.
    const Case cases[] = {
        { "before 0 s", { 0 }, 0, -3.0, -1.0 },
        { "past the take's end", { 2 }, 2, 3.0, 0.5 },
        { "onto the previous note's start", { 1 }, 1, -3.0, -0.97 },
        { "onto the next note's end", { 1 }, 1, 3.0, 0.97 },
        { "two notes: the tightest limit", { 0, 1 }, 0, 3.0, 0.97 },
        { "two notes: before 0 s", { 1, 2 }, 2, -3.0, -0.97 },
    };
    for (const auto& c : cases)
    {
        RecordedView r;
        r.view.setSelection (c.selected);
        const auto& n = r.view.analysis->notes[(size_t) c.pressed];
        // A quarter of a second in is the middle of a half-second note, clear of both edges, so
        // the press starts a move and not an edge drag.
        const auto from = r.at (n.start + 0.25, n.pitch);
        r.press (from);
        r.drag (from + juce::Point<float> ((float) (c.dragSeconds * 80.0), 0.0f), alt);
        r.release (from + juce::Point<float> ((float) (c.dragSeconds * 80.0), 0.0f), alt);
        ASSERT_FALSE (r.calls.empty()) << c.what;
        // Only the last call is compared, since a move can also report an audition and its stop
        // before the shift. The shift is written with three decimals, as in "shift -0.970".
        EXPECT_EQ (r.calls.back(), "shift " + juce::String (c.shift, 3).toStdString()) << c.what;
        EXPECT_DOUBLE_EQ (r.view.moveSeconds, 0.0);
    }
}

// Once the pointer has gone far enough, the larger direction picks time or pitch for the rest of
// the drag. A later swing the other way must not switch it, or one drag could change both.
TEST (NoteViewGestures, AMoveChoosesItsAxisOnceAndSnapsToQuarterBeats)
{
    RecordedView r;
    BarGrid grid;
    grid.on = true;
    grid.beatLength = 0.5; // quarter beats of 0.125 s
    r.view.setBeatGrid (grid);

    const auto from = r.at (1.25, 60.0);
    r.press (from);
    r.drag (from + juce::Point<float> (3.0f, 3.0f)); // under 5 px: no axis yet
    EXPECT_EQ (r.view.moveAxis, 0);
    r.drag (from + juce::Point<float> (12.0f, 2.0f)); // 0.15 s: the start 1.15 snaps to 1.125
    EXPECT_EQ (r.view.moveAxis, 2);
    EXPECT_NEAR (r.view.moveSeconds, 0.125, 1e-9);
    // 60 px up would be five semitones, yet it leaves the cents at 0 because the axis was settled
    // by the step before.
    r.drag (from + juce::Point<float> (12.0f, -60.0f)); // time stays the axis
    EXPECT_EQ (r.view.moveAxis, 2);
    EXPECT_DOUBLE_EQ (r.view.moveCents, 0.0);
    r.release (from + juce::Point<float> (12.0f, -60.0f));
    // The press sounds the note, and the sound stops before the shift is reported. A move in time
    // goes out as a shift and commits no edit map.
    EXPECT_EQ (r.calls, (std::vector<std::string> { "audition 0 0", "stop", "shift 0.125" }));
    EXPECT_TRUE (r.commits().empty());
}

TEST (NoteViewGestures, APitchMoveLandsOnTheScaleOrWithAltOnTheCent)
{
    struct Case
    {
        juce::ModifierKeys mods;
        double cents;
    };
    // E (64) moved 2.3 semitones up under C major: nearest scale pitch G (67).
    for (const auto& c : { Case { {}, 300.0 }, Case { alt, 230.0 } })
    {
        RecordedView r;
        r.view.scaleCode = 0;
        const auto from = r.at (2.25, 64.0);
        const auto to = from - juce::Point<float> (0.0f, 2.3f * 12.0f);
        r.press (from);
        r.drag (to, c.mods);
        EXPECT_TRUE (r.editsSent.empty());  // the drag itself sends and commits nothing
        EXPECT_TRUE (r.view.edits.empty()); // and leaves the view's edits
        // While the drag runs, the new pitch shows only through editedPitch; the edit map gets it
        // at the release.
        EXPECT_NEAR (r.view.editedPitch (1), 64.0 + c.cents / 100.0, 1e-9);
        r.release (to, c.mods);
        const auto commits = r.commits();
        ASSERT_EQ (commits.size(), 1u);
        EXPECT_DOUBLE_EQ (commits[0].at (1).cents, c.cents);
        EXPECT_EQ (commits[0].size(), 1u);
    }
}

// Tool 2 changes vibrato and tool 3 drift, both starting from the neutral 1.0. The drags only send
// previews with the commit flag off, and the release sends the one commit.
TEST (NoteViewGestures, BrushesStayInTheirRangesAndCommitOnceAtTheRelease)
{
    struct Case
    {
        int tool;
        float dragUp; // pixels
        double value;
    };
    // 75 px up adds 0.5. At that rate 600 px would add 4, so the value stops at 2.0 for vibrato
    // and 1.5 for drift; downwards both stop at 0.
    const Case cases[] = {
        { 2, 75.0f, 1.5 }, { 2, 600.0f, 2.0 }, { 2, -600.0f, 0.0 }, { 3, 600.0f, 1.5 }, { 3, -600.0f, 0.0 },
    };
    for (const auto& c : cases)
    {
        RecordedView r;
        r.view.setTool (c.tool);
        const auto from = r.at (1.25, 60.0);
        r.press (from);
        r.drag (from - juce::Point<float> (0.0f, c.dragUp / 2.0f));
        r.drag (from - juce::Point<float> (0.0f, c.dragUp));
        for (const auto& [map, commit] : r.editsSent)
            EXPECT_FALSE (commit);
        r.release (from - juce::Point<float> (0.0f, c.dragUp));
        const auto commits = r.commits();
        ASSERT_EQ (commits.size(), 1u);
        const auto& edit = commits[0].at (0);
        EXPECT_DOUBLE_EQ (c.tool == 2 ? edit.vibrato : edit.drift, c.value) << c.tool << " " << c.dragUp;
        // The other amount must stay at 1.0, so a brush leaves what it does not paint alone.
        EXPECT_DOUBLE_EQ (c.tool == 2 ? edit.drift : edit.vibrato, 1.0);
        EXPECT_TRUE (r.view.brushHint.isEmpty());
    }
}

TEST (NoteViewGestures, PenAndSpeedStrokesLieOnTheTenMillisecondGrid)
{
    // The pen from 1.2 s at pitch 62 to 1.3 s at pitch 64, Shift rounding both.
    RecordedView r;
    r.view.setTool (1);
    r.stroke ({ r.at (1.2, 62.0), r.at (1.3, 64.0) }, with (left, shift));
    auto commits = r.commits();
    ASSERT_EQ (commits.size(), 1u);
    const auto& pen = commits[0].at (0);
    // Frames are 10 ms and count from the start of the take, not of the note: 1.2 s is frame 120.
    // Both ends belong to the line, so 120 to 130 makes 11 values, 0.2 semitones apart.
    EXPECT_EQ (pen.penFirstFrame, 120);
    ASSERT_EQ (pen.penLine.size(), 11u);
    for (size_t k = 0; k < pen.penLine.size(); ++k)
        EXPECT_NEAR (pen.penLine[k], 62.0 + 0.2 * (double) k, 1e-4) << k;
    EXPECT_EQ (r.view.edits, commits[0]);

    // Rubbing out the first half leaves the rest, its first frame moved on.
    r.stroke ({ r.at (1.1, 62.0), r.at (1.25, 62.0) }, with (left, alt));
    // commits() brings only what was committed since it was last called; otherwise the size here
    // would be 2.
    commits = r.commits();
    ASSERT_EQ (commits.size(), 1u);
    // The rubber takes frames 110 to 125, its last one included, which leaves 126 to 130, five
    // values.
    EXPECT_EQ (commits[0].at (0).penFirstFrame, 126);
    EXPECT_EQ (commits[0].at (0).penLine.size(), 5u);

    // Rubbing out the rest leaves a neutral edit, which goes.
    r.stroke ({ r.at (1.0, 62.0), r.at (1.49, 62.0) }, with (left, alt));
    commits = r.commits();
    ASSERT_EQ (commits.size(), 1u);
    EXPECT_TRUE (commits[0].empty());

    // The speed strip: 0 at its top to 400 ms at its bottom, Shift on 50 ms.
    RecordedView s;
    s.view.setTool (4);
    const auto strip = s.view.speedStripBounds();
    const float x0 = (float) s.view.timeToX (1.2), x1 = (float) s.view.timeToX (1.22);
    // 0.3 of the way down is 120 ms, which Shift rounds to 100. The end lies 40 px below the strip
    // and is held at 400. 1.2 to 1.22 s is three frames, so the middle one gets 250.
    s.stroke ({ { x0, strip.getY() + strip.getHeight() * 0.3f }, { x1, strip.getBottom() + 40.0f } }, with (left, shift));
    commits = s.commits();
    ASSERT_EQ (commits.size(), 1u);
    EXPECT_EQ (commits[0].at (0).speedFirstFrame, 120);
    EXPECT_EQ (commits[0].at (0).speedLine, (std::vector<float> { 100.0f, 250.0f, 400.0f }));
}

// Switching tools in the middle of a stroke cancels it: the map from before the press comes back,
// and the listener is told so with an uncommitted send.
TEST (NoteViewGestures, AToolChangeMidStrokeRestoresTheEditsAndCommitsNothing)
{
    for (const int tool : { 1, 2 })
    {
        RecordedView r;
        EditMap before;
        // An edit that is already there shows that the old map is restored and not just emptied.
        before[0].cents = 40.0;
        r.view.setEdits (before);
        r.view.setTool (tool);
        const auto from = r.at (1.25, 60.0);
        r.press (from);
        // The drag goes sideways for the pen and upwards for the brush, so either tool has changed
        // the edits before the switch.
        r.drag (from + juce::Point<float> (8.0f, -30.0f));
        EXPECT_NE (r.view.edits, before) << tool;
        r.view.setTool (0);
        EXPECT_EQ (r.view.dragMode, 0);
        EXPECT_EQ (r.view.edits, before) << tool;
        ASSERT_FALSE (r.editsSent.empty());
        EXPECT_EQ (r.editsSent.back(), std::make_pair (before, false));
        // The button is still down at the switch, so the release comes after the cancelling and
        // must not commit the dropped stroke.
        r.release (from + juce::Point<float> (8.0f, -30.0f));
        EXPECT_TRUE (r.commits().empty()) << tool;
    }
}

TEST (NoteViewGestures, EdgesAndNewNotesKeepThreeHundredthsOfASecond)
{
    struct Case
    {
        const char* what;
        double pressT, dragT;
        juce::ModifierKeys mods;
        double pitch;
        std::string call; // empty: none
    };
    const Case cases[] = {
        { "start edge past the end", 1.01, 1.9, left, 60.0, "range 0 1.47 1.50" },
        { "end edge before the start", 1.49, 0.5, left, 60.0, "range 0 1.00 1.03" },
        { "end edge stretched", 1.49, 1.8, left, 60.0, "range 0 1.00 1.80" },
        { "a new note", 1.6, 1.8, with (left, alt), 70.0, "add 1.60 1.80 70" },
        { "a new note drawn backwards", 1.8, 1.6, with (left, alt), 70.0, "add 1.60 1.80 70" },
        { "a new note under 0.03 s", 1.6, 1.62, with (left, alt), 70.0, "" },
    };
    for (const auto& c : cases)
    {
        RecordedView r;
        // The modifiers go with the press alone: Alt there starts the new note, and the drag needs
        // no key.
        r.press (r.at (c.pressT, c.pitch), c.mods);
        r.drag (r.at (c.dragT, c.pitch));
        r.release (r.at (c.dragT, c.pitch));
        const auto expected = c.call.empty() ? std::vector<std::string> {} : std::vector<std::string> { c.call };
        EXPECT_EQ (r.calls, expected) << c.what;
    }
}

TEST (NoteViewGestures, TheLassoAddsToTheSelectionWithShift)
{
    RecordedView r;
    r.view.setSelection ({ 0 });
    // The box ends at 3.2 s, inside note 2, so touching a note is enough to select it. Without
    // Shift the next stroke replaces the selection.
    r.stroke ({ r.at (1.9, 70.0), r.at (3.2, 63.0) }, with (left, shift));
    EXPECT_EQ (r.view.selection, (std::vector<int> { 0, 1, 2 }));
    EXPECT_TRUE (r.view.lasso.isEmpty());
    r.stroke ({ r.at (1.9, 70.0), r.at (2.2, 63.0) });
    EXPECT_EQ (r.view.selection, (std::vector<int> { 1 }));
}

TEST (NoteViewGestures, TheNoteMenuActsOnThePressedNoteUnlessTheTakeChanged)
{
    RecordedView r;
    r.view.setSelection ({ 0, 2 });
    r.press (r.at (2.3, 64.0), right);
    // A right press on a note outside the selection selects that note alone, which is why joining
    // is off in the menu.
    EXPECT_EQ (r.view.selection, (std::vector<int> { 1 }));
    EXPECT_EQ (r.menuItems, juce::StringArray ({ "Split here", "Join the selected notes (off)", "Remove the note", "Back as sung" }));
    // The pointer leaves the view before the choice comes, so the split must use the 2.30 s kept
    // from the press and not the hover position.
    r.view.mouseExit (mouseAt (r.view, { 0.0f, 0.0f }));
    r.menuDone (1);
    EXPECT_EQ (r.calls, (std::vector<std::string> { "split 1 2.30" }));

    // "Back as sung" takes the selected notes' edits off.
    EditMap edited;
    edited[1].cents = 50.0;
    r.view.setEdits (edited);
    // With 50 cents of edit the note is drawn at 64.5, so the press goes there.
    r.press (r.at (2.3, 64.5), right);
    r.menuDone (4);
    auto commits = r.commits();
    ASSERT_EQ (commits.size(), 1u);
    EXPECT_TRUE (commits[0].empty());

    // A choice that arrives after another analysis came is dropped.
    r.calls.clear();
    r.press (r.at (2.3, 64.0), right);
    // Replacing the analysis makes the note indices kept by the open menu stale. Split and remove
    // must then both do nothing, though the new take has a note 0.
    r.view.analysis = TakeBuilder().note (0.0, 3.0, 64.0).build();
    r.menuDone (1);
    r.menuDone (3);
    EXPECT_TRUE (r.calls.empty());

    // And once the view is gone.
    std::function<void (int)> late;
    {
        RecordedView gone;
        gone.press (gone.at (2.3, 64.0), right);
        // The copy outlives the view, which goes at the end of this block. The call after it has
        // no expectation: it must just return without touching the view.
        late = gone.menuDone;
    }
    late (3);
}

TEST (NoteViewGestures, ADoubleClickPutsTheNoteOnTheScaleOrFits)
{
    RecordedView r (TakeBuilder().note (1.0, 0.5, 63.6).note (2.0, 0.5, 61.2).lasting (4.0).build());
    r.view.scaleCode = 0; // C major
    EditMap edited;
    edited[1].cents = 30.0;
    r.view.setEdits (edited);
    r.view.setSelection ({ 0, 1 });
    // Clicking one selected note puts the whole selection on the scale. Cents count from the sung
    // pitch: 61.2 with 30 cents is 61.5, and reaching 62 makes 80 in all.
    r.view.mouseDoubleClick (mouseAt (r.view, r.at (1.25, 63.6)));
    const auto commits = r.commits();
    ASSERT_EQ (commits.size(), 1u);
    EXPECT_DOUBLE_EQ (commits[0].at (0).cents, 40.0);   // 63.6 -> E 64
    EXPECT_DOUBLE_EQ (commits[0].at (1).cents, 80.0);  // 61.5 -> D 62

    r.view.mouseDoubleClick (mouseAt (r.view, r.at (3.0, 80.0)));
    EXPECT_GT (r.view.view.pixelsPerSecond, 80.0); // fitted to the notes
}

TEST (NoteViewGestures, HoverFindsNotesAndNoiseMarksAndTheCursorFollowsTheTool)
{
    RecordedView r;
    r.view.latestRender = renderOf (r.view.analysis, {}, {}, { NoiseSegment { 100, 120, 1, 0 } });
    const auto mark = r.view.noiseMarkBounds (r.view.latestRender->segments[0]);
    // Two semitones above the note is already off it.
    r.view.mouseMove (mouseAt (r.view, r.at (1.25, 62.0)));
    EXPECT_EQ (r.view.hoverNote, -1);
    // 2 px below the mark still finds it, so the pointer need not be exactly on it.
    r.view.mouseMove (mouseAt (r.view, { mark.getCentreX(), mark.getBottom() + 2.0f }));
    EXPECT_EQ (r.view.hoverNoise, 0);
    r.view.mouseExit (mouseAt (r.view, {}));
    EXPECT_EQ (r.view.hoverNoise, -1);

    struct Case
    {
        int tool;
        juce::Point<float> p;
        juce::MouseCursor::StandardCursorType cursor;
    };
    const Case cases[] = {
        { 2, r.at (1.25, 60.0), juce::MouseCursor::UpDownResizeCursor },
        { 1, r.at (1.25, 70.0), juce::MouseCursor::CrosshairCursor },
        { 0, r.at (1.01, 60.0), juce::MouseCursor::LeftRightResizeCursor },
        { 0, r.at (1.25, 70.0), juce::MouseCursor::NormalCursor },
    };
    for (const auto& c : cases)
    {
        r.view.setTool (c.tool);
        r.view.mouseMove (mouseAt (r.view, c.p));
        EXPECT_EQ (r.view.getMouseCursor(), juce::MouseCursor (c.cursor)) << c.tool;
    }
}

// The tools can still be switched without a take, and that is all that gets reported: no seek,
// menu or edit. The first setTool (0) leaves no entry because that tool is already on.
TEST (NoteViewGestures, WithoutATakeAPressOnlyPans)
{
    RecordedView r (nullptr);
    for (const int tool : { 0, 1, 2, 4 })
    {
        r.view.setTool (tool);
        r.stroke ({ { 300.0f, 200.0f }, { 320.0f, 180.0f } }, left);
        r.stroke ({ { 300.0f, 200.0f }, { 320.0f, 180.0f } }, right);
        r.view.mouseDoubleClick (mouseAt (r.view, { 300.0f, 200.0f }));
    }
    EXPECT_EQ (r.calls, (std::vector<std::string> { "tool 1", "tool 2", "tool 4" }));
    EXPECT_TRUE (r.editsSent.empty());
}
