/*
 * Turns mouse input into changes of the selection, the view, the play range and the edits. A press
 * tests its possible targets in a fixed order and stores the chosen gesture in dragMode, together
 * with the state it starts from. Moves and brushes are worked out from that state and the whole
 * distance since the press, so bringing the pointer back undoes them; pen and speed strokes gather
 * points instead. Changes of note times leave through callbacks, while pitch, vibrato and drift go
 * through the edit map. finishDrag clears a gesture without a release and can put the edits back.
 */
#include "noteeditor/NoteView.h"

#include "retune/Retuned.h"
#include "retune/ScaleCodes.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The mouse side of the view: the tools, the cursor and hover, and one drag
// mode per gesture, chosen at the press and carried through drag and
// release (0 none, 1 pan, 2 ruler press, 3 move the selected notes,
// 4 lasso, 5 play range, 6 note edge, 7 new note, 8 pen or retune speed
// stroke, 9 vibrato or drift brush, 10 harmony note). While a move, stroke
// or brush runs, the view draws from its own copy of the edits; only the
// release commits.

namespace
{
constexpr double closestNotes = 0.03;      // seconds kept between notes and the shortest note
constexpr float rulerDragPixels = 4.0f;    // a ruler press moved less than this is a click
constexpr double shortestRange = 0.05;     // seconds
constexpr float moveStartPixels = 5.0f;    // a move picks its axis after this many pixels
constexpr double brushPixelsPerStep = 150.0; // 0.01 per 1.5 px
// Upper limits of the two factors, where 1.0 stands for a note without an edit: vibrato goes up to
// 200 percent and drift up to 150.
constexpr double mostVibrato = 2.0, mostDrift = 1.5;
constexpr double fullSpeedMs = 400.0, speedStepMs = 50.0;
constexpr float noiseSlackPixels = 3.0f;

bool selected (const std::vector<int>& selection, int note)
{
    // Needs an ascending list. Toggling and the lasso append notes at the end, so setSelection has
    // to leave the list in order before this is asked again.
    return std::binary_search (selection.begin(), selection.end(), note);
}
} // namespace

//==============================================================================
void NoteView::setTool (int newTool)
{
    newTool = juce::jlimit (0, 4, newTool);
    if (newTool == tool)
        return;

    tool = newTool;
    drawTool = tool == 1 || tool == 4;
    // A stroke or brush reads tool at each step, so going on under another tool would change what
    // it edits. It is taken back instead; other gestures carry on.
    if (dragMode == 8 || dragMode == 9)
        finishDrag (true);
    setMouseCursor (drawTool ? juce::MouseCursor::CrosshairCursor
                    : tool == 2 || tool == 3 ? juce::MouseCursor::UpDownResizeCursor
                                             : juce::MouseCursor::NormalCursor);
    if (onToolChanged)
        onToolChanged (tool);
    repaint();
}

void NoteView::finishDrag (bool revert)
{
    // Kept aside because the reset below clears dragMode, and what has to be restored depends on
    // it.
    const int mode = dragMode;
    dragMode = 0;
    drawnPoints.clear();
    brushHint.clear();
    edgeNote = -1;
    dragNote = -1;
    lasso = {};
    moveAxis = 0;
    // The offsets must be zero before the lines are rebuilt, or the lines would still show the
    // abandoned move.
    moveCents = 0.0;
    moveSeconds = 0.0;

    // A stroke has something to restore only once its base was taken. Restoring for a move mainly
    // redraws the lines, since its steps leave the edits alone.
    if (revert && (mode == 3 || mode == 9 || (mode == 8 && drawBaseTaken)))
    {
        edits = mode == 8 ? drawBase : editsAtPress;
        rebuildLines();
        // False marks a change that is not final; the brush's release passes true.
        if (onEditsChanged)
            onEditsChanged (edits, false);
    }
    // Cleared only here because the test above still reads it.
    drawBaseTaken = false;
    repaint();
}

void NoteView::forgetHarmonyNote()
{
    if (harmonyVoice < 0 && harmonyNote < 0)
        return;
    harmonyVoice = harmonyNote = -1;
    repaint();
}

void NoteView::later (int ms, std::function<void()> f)
{
    // The view may be gone when the default timer runs f, so f has to guard whatever it captures.
    if (scheduler)
        scheduler (ms, std::move (f));
    else
        juce::Timer::callAfterDelay (ms, std::move (f));
}

//==============================================================================
void NoteView::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const int note = noteAt (p);
    const bool brush = tool == 2 || tool == 3;
    const bool overRoll = p.x >= (float) keyboardWidth && p.y >= (float) rulerHeight;
    // The first match decides: a brush over a note, then a drawing tool over the roll, then a
    // note's edge, then a clickable ghost note.
    auto shape = juce::MouseCursor::NormalCursor;
    if (brush && note >= 0)
        shape = juce::MouseCursor::UpDownResizeCursor;
    else if (drawTool && overRoll)
        shape = juce::MouseCursor::CrosshairCursor;
    else if (noteEdgeAt (p).note >= 0)
        shape = juce::MouseCursor::LeftRightResizeCursor;
    else if (! drawTool && note < 0 && onOtherNoteClicked && otherNoteAt (p) >= 0)
        shape = juce::MouseCursor::PointingHandCursor;
    setMouseCursor (shape);

    int noise = -1;
    // The segments name their notes by index, which means something only for the analysis the
    // render was made from. A note under the pointer takes precedence over a mark.
    if (note < 0 && latestRender != nullptr && latestRender->isMadeFrom (analysis))
        for (int i = (int) latestRender->segments.size(); --i >= 0;)
            if (noiseMarkBounds (latestRender->segments[(size_t) i]).expanded (0.0f, noiseSlackPixels).contains (p))
            {
                noise = i;
                break;
            }

    // Repaints only when another note or mark is hovered, while the time and its callback follow
    // each mouse move.
    if (note != hoverNote || noise != hoverNoise)
    {
        hoverNote = note;
        hoverNoise = noise;
        repaint();
    }
    hoverTime = p.x >= (float) keyboardWidth ? xToTime (p.x) : -1.0;
    if (onHoverChanged)
        onHoverChanged();
}

void NoteView::mouseExit (const juce::MouseEvent&)
{
    if (hoverNote != -1 || hoverNoise != -1)
    {
        hoverNote = -1;
        hoverNoise = -1;
        repaint();
    }
    hoverTime = -1.0;
    if (onHoverChanged)
        onHoverChanged();
}

//==============================================================================
void NoteView::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const auto& mods = e.mods;
    const bool ctrl = mods.isCommandDown(), alt = mods.isAltDown(), shift = mods.isShiftDown();
    const bool right = mods.isRightButtonDown();
    const bool overRoll = p.x >= (float) keyboardWidth && p.y >= (float) rulerHeight;

    // Panning starts from this point and this view at each step, so small steps cannot add up to
    // an error.
    pressAt = p;
    viewAtPress = view;
    moveCents = 0.0;
    moveSeconds = 0.0;
    moveAxis = 0;

    // The ruler comes first and needs no analysis. Nothing is sought yet, as the press may still
    // become a range drag.
    if (onSeek && p.y < (float) rulerHeight && p.x >= (float) keyboardWidth)
    {
        dragMode = 2;
        rangeDragged = false;
        return;
    }

    // When spaceHeld is set, it answers in place of the real keyboard.
    const bool spaceDown = spacePans && (spaceHeld ? spaceHeld() : juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::spaceKey));
    // Without an analysis a press can only pan, so everything below may use analysis unchecked.
    if (mods.isMiddleButtonDown() || spaceDown || (ctrl && alt) || analysis == nullptr || p.x < (float) keyboardWidth)
    {
        dragMode = 1;
        return;
    }

    const int note = noteAt (p);
    if ((tool == 2 || tool == 3) && ! right && overRoll)
    {
        if (note < 0)
            return;
        // The brush works on the whole selection. A press on a note outside it makes that note the
        // selection.
        if (! selected (selection, note))
            setSelection ({ note });
        dragMode = 9;
        // Must be stored before the first dragBrush below, which computes from it.
        editsAtPress = edits;
        brushStep = 0.0;
        brushAt = p;
        dragNote = currentNote = note;
        dragBrush (e, true);
        return;
    }

    // Harmony notes are considered only where neither a note nor its edge takes the press.
    const auto edge = noteEdgeAt (p);
    if (! drawTool && overRoll && note < 0 && edge.note < 0)
        for (int i = (int) harmonyNotes.size(); --i >= 0;)
        {
            const auto& h = harmonyNotes[(size_t) i];
            if (! harmonyNoteBounds (h, h.pitch).expanded (1.0f).contains (p))
                continue;
            // Voice and note number are kept beside the list index, so the release can tell
            // whether the entry at that index is still the one pressed.
            harmonyVoice = h.voice;
            harmonyNote = h.note;
            if (right)
            {
                dragMode = 0;
                repaint();
                if (onHarmonyNoteMenu)
                    onHarmonyNoteMenu (h.voice, h.note);
            }
            else
            {
                dragMode = 10;
                draggedHarmony = i;
                draggedHarmonyPitch = h.pitch;
                grabKeyboardFocus();
                repaint();
            }
            return;
        }

    forgetHarmonyNote();
    if (! drawTool && mods.isLeftButtonDown() && note < 0 && edge.note < 0 && onOtherNoteClicked)
        if (const int ghost = otherNoteAt (p); ghost >= 0)
        {
            dragMode = 0;
            const auto& g = otherNotes[(size_t) ghost];
            // Reports the middle of the ghost note, not the place pressed.
            onOtherNoteClicked (g.track, (g.start + g.end) / 2.0, g.pitch);
            return;
        }

    const double offset = analysis->startTime;
    if (drawTool && ! right)
    {
        dragMode = 8;
        // Whether the stroke rubs out is settled at the press; Alt pressed or released later does
        // not change it.
        rubOut = alt;
        drawBaseTaken = false;
        drawnPoints.clear();
        // The press itself adds the first point, so a click without a drag makes a stroke of one
        // point.
        dragStroke (e);
        return;
    }

    // Tested before the note's body, since the grab zones reach into it. Only the preview ends
    // change until the release.
    if (edge.note >= 0 && mods.isLeftButtonDown())
    {
        const auto& n = analysis->notes[(size_t) edge.note];
        dragMode = 6;
        edgeNote = edge.note;
        edgeIsEnd = edge.end;
        edgeStart = n.start;
        edgeEnd = n.start + n.duration;
        repaint();
        return;
    }

    if (note < 0)
    {
        if (alt && onAddNote)
        {
            dragMode = 7;
            newNoteStart = newNoteEnd = xToTime (std::max (p.x, (float) keyboardWidth)) - offset;
            // Rounded down because a note's row runs from its pitch to the next: a press at 60.7
            // lies in the row of 60.
            newNotePitch = std::floor (view.topPitch - (p.y - rulerHeight) / view.pixelsPerSemitone);
        }
        else
        {
            dragMode = 4;
            if (shift || ctrl)
            {
                // With Shift or Ctrl the lasso adds to this selection; otherwise it starts from
                // nothing.
                lassoBase = selection;
            }
            else
            {
                lassoBase.clear();
                setSelection ({});
            }
            lasso = {};
        }
        return;
    }

    if (right)
    {
        // A right press on one of several selected notes keeps them all, so the menu can act on
        // the group.
        if (! selected (selection, note))
            setSelection ({ note });
        dragMode = 0;
        // Still on the view's axis; openNoteMenu subtracts the analysis start.
        menuTime = xToTime (p.x);
        openNoteMenu (note);
        return;
    }
    pressOnNote (e, note);
}

void NoteView::pressOnNote (const juce::MouseEvent& e, int note)
{
    if (e.mods.isShiftDown() || e.mods.isCommandDown())
    {
        auto toggled = selection;
        // Takes the note out if it is in the selection and adds it if not.
        if (const auto at = std::lower_bound (toggled.begin(), toggled.end(), note); at != toggled.end() && *at == note)
            toggled.erase (at);
        else
            toggled.push_back (note);
        setSelection (std::move (toggled));
    }
    else if (! selected (selection, note))
    {
        setSelection ({ note });
    }
    // A note just toggled off has nothing to drag, so the gesture ends here, but it is still
    // auditioned below.
    dragMode = selected (selection, note) ? 3 : 0;
    editsAtPress = edits;

    // The tightest limits over every selected note: none leaves the take or
    // comes nearer than 0.03 s to an unselected neighbour.
    const auto& notes = analysis->notes;
    const int count = (int) notes.size();
    std::vector<char> isSelected ((size_t) count, 0);
    for (const int i : selection)
        if (i >= 0 && i < count)
            isSelected[(size_t) i] = 1;

    double lowest = -std::numeric_limits<double>::infinity(), highest = std::numeric_limits<double>::infinity();
    for (int i = 0, before = -1; i < count; ++i) // before: the nearest unselected note before i
    {
        if (! isSelected[(size_t) i])
        {
            before = i;
            continue;
        }
        const auto& n = notes[(size_t) i];
        lowest = std::max (lowest, -n.start);
        // Measured from the neighbour's start, so a note may slide over its tail. A note at 2.0 s
        // after one starting at 1.5 s can go back 0.47 s.
        if (before >= 0)
            lowest = std::max (lowest, notes[(size_t) before].start + closestNotes - n.start);
    }
    for (int i = count - 1, after = -1; i >= 0; --i) // after: the nearest unselected note after i
    {
        if (! isSelected[(size_t) i])
        {
            after = i;
            continue;
        }
        const double end = notes[(size_t) i].start + notes[(size_t) i].duration;
        highest = std::min (highest, analysis->duration - end);
        // The mirror image, measured from the neighbour's end: a note ending at 3.0 s before one
        // ending at 4.0 s can go forward 0.97 s.
        if (after >= 0)
            highest = std::min (highest, notes[(size_t) after].start + notes[(size_t) after].duration - closestNotes - end);
    }
    // Notes already closer than the gap would give a limit on the wrong side of zero. Including
    // zero keeps them from jumping at the first step and keeps the limits in order.
    lowestShift = std::min (lowest, 0.0);
    highestShift = std::max (highest, 0.0);

    // dragNote lasts until the release, where it tells mouseUp to stop the audition; currentNote
    // stays.
    dragNote = currentNote = note;
    if (onAuditionNote)
        onAuditionNote (note, editedCents (note));
}

//==============================================================================
void NoteView::openNoteMenu (int note)
{
    const bool several = selection.size() >= 2;
    juce::PopupMenu menu;
    menu.addItem (1, "Split here", onSplitNote != nullptr);
    menu.addItem (2, "Join the selected notes", several && onJoinSelected != nullptr);
    menu.addItem (3, several ? "Remove the selected notes" : "Remove the note", onRemoveSelected != nullptr);
    menu.addSeparator();
    menu.addItem (4, "Back as sung");

    // The split falls where the note was pressed: the pointer is on the
    // menu by the time the choice arrives. A choice made after the view was
    // given another analysis would act on whichever note now has the index,
    // so it is dropped.
    juce::Component::SafePointer<NoteView> alive (this);
    // A weak pointer, so that an open menu does not keep an old analysis alive.
    std::weak_ptr<const AnalysisResult> shown = analysis;
    const double t = menuTime - analysis->startTime;
    auto done = [alive, shown, note, t] (int chosen)
    {
        if (alive == nullptr)
            return;
        const auto stillShown = shown.lock();
        if (stillShown == nullptr || stillShown != alive->analysis)
            return;
        alive->noteMenuChosen (chosen, note, t);
    };

    if (showMenu)
        showMenu (std::move (menu), std::move (done));
    else
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), std::move (done));
}

void NoteView::noteMenuChosen (int chosen, int note, double t)
{
    // The callbacks and the size of the selection are tested again, since both may have changed
    // while the menu was open. A dismissed menu gives 0, which matches nothing.
    if (chosen == 1 && onSplitNote)
        onSplitNote (note, t);
    else if (chosen == 2 && selection.size() >= 2 && onJoinSelected)
        onJoinSelected();
    else if (chosen == 3 && onRemoveSelected)
        onRemoveSelected();
    else if (chosen == 4)
        handleKey (juce::KeyPress (juce::KeyPress::backspaceKey));
}

//==============================================================================
void NoteView::mouseDrag (const juce::MouseEvent& e)
{
    const auto p = e.position;
    if (analysis == nullptr && dragMode != 1 && dragMode != 2 && dragMode != 5)
        return; // the take went during the gesture
    switch (dragMode)
    {
        case 1:
            panView (viewAtPress, pressAt, p);
            break;
        case 2:
        case 5:
            dragRange (e);
            break;
        case 3:
            dragMove (e);
            break;
        case 4:
        {
            const juce::Rectangle<float> roll ((float) keyboardWidth, (float) rulerHeight, (float) (getWidth() - keyboardWidth),
                                               (float) (getHeight() - rulerHeight));
            // The rectangle of two corners comes out right whichever way the pointer went, and is
            // clipped so that it stays off the ruler and keyboard.
            lasso = juce::Rectangle<float> (pressAt, p).getIntersection (roll);
            // Starts again from the base at each step, so notes drop out when the lasso shrinks. A
            // note in both the base and the lasso is listed twice when passed to setSelection.
            auto chosen = lassoBase;
            if (analysis != nullptr)
                for (int i = 0; i < (int) analysis->notes.size(); ++i)
                {
                    const auto overlap = noteBounds (i).getIntersection (lasso);
                    if (overlap.getWidth() > 0.0f && overlap.getHeight() > 0.0f)
                        chosen.push_back (i);
                }
            setSelection (std::move (chosen));
            repaint();
            break;
        }
        case 6:
        {
            const double t = xToTime (std::max (p.x, (float) keyboardWidth)) - analysis->startTime;
            // The dragged edge stops 0.03 s short of the other, so the note cannot turn inside
            // out.
            if (edgeIsEnd)
                edgeEnd = std::max (t, edgeStart + closestNotes);
            else
                edgeStart = std::min (t, edgeEnd - closestNotes);
            repaint();
            break;
        }
        case 7:
            // May lie before newNoteStart when dragging to the left; the release puts the two in
            // order.
            newNoteEnd = xToTime (std::max (p.x, (float) keyboardWidth)) - analysis->startTime;
            repaint();
            break;
        case 8:
            dragStroke (e);
            break;
        case 9:
            dragBrush (e, false);
            break;
        case 10:
            if (draggedHarmony >= 0 && draggedHarmony < (int) harmonyNotes.size())
            {
                // Lands on whole semitones: from 60, 24 px upwards at 10 px per semitone gives
                // 62.4 and so 62.
                draggedHarmonyPitch = std::round ((pressAt.y - p.y) / std::max (view.pixelsPerSemitone, 1.0f)
                                                  + harmonyNotes[(size_t) draggedHarmony].pitch);
                repaint();
            }
            break;
        default:
            break;
    }
}

void NoteView::dragRange (const juce::MouseEvent& e)
{
    const float x = std::max (e.position.x, (float) keyboardWidth);
    // Without a play range to set, dragging on the ruler seeks continuously.
    if (! onPlayRange)
    {
        if (onSeek)
            onSeek (xToTime (x));
        return;
    }
    // The threshold counts only until it is first passed; after that the pointer may come back
    // within 4 px and the range still follows.
    if (! rangeDragged && std::abs (e.position.x - pressAt.x) < rulerDragPixels)
        return;

    // Mode 5 keeps the release from being treated as a click on the ruler.
    dragMode = 5;
    rangeDragged = true;
    double a = snapTime (xToTime (std::max (pressAt.x, (float) keyboardWidth)));
    double b = snapTime (xToTime (x));
    if (b < a)
        std::swap (a, b);
    // Both ends can snap to the same beat and leave no length. The range then stays as it was
    // after the last valid step.
    if (b - a < shortestRange)
        return;
    playRange = { a, b, true, playRange.ownPlayback };
    repaint();
    onPlayRange (a, b, true);
}

EditMap NoteView::movedEdits (double cents) const
{
    EditMap moved = editsAtPress;
    for (const int note : selection)
    {
        const auto at = editsAtPress.find (note);
        // A note without an edit counts as 0 cents and gets an entry here. The offset is added to
        // the edits at the press, not to those of the last step.
        moved[note].cents = (at != editsAtPress.end() ? at->second.cents : 0.0) + cents;
    }
    return moved;
}

void NoteView::dragMove (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const float dx = p.x - pressAt.x, dy = p.y - pressAt.y;
    if (moveAxis == 0)
    {
        if (std::abs (dx) < moveStartPixels && std::abs (dy) < moveStartPixels)
            return;
        // The axis is chosen once and kept until the release. Equal distances, or having no
        // callback for shifts, give the pitch axis.
        moveAxis = std::abs (dx) > std::abs (dy) && onShiftSelected ? 2 : 1;
    }

    const bool alt = e.mods.isAltDown();
    const bool hasNote = analysis != nullptr && dragNote >= 0 && dragNote < (int) analysis->notes.size();
    if (moveAxis == 2)
    {
        double shift = dx / view.pixelsPerSecond;
        const auto& grid = beatGrid;
        if (! alt && hasNote && grid.on && grid.beatLength > 0.0)
        {
            // The dragged note's start lands on a quarter beat.
            const double start = analysis->startTime + analysis->notes[(size_t) dragNote].start;
            double s = start + shift;
            bool snapped = false;
            for (const auto& bar : grid.barsIn (s - 4.0, s + 4.0))
            {
                if (bar.beatsPerBar <= 0)
                    continue;
                // A quarter of a beat: in a bar from 8.0 s, 2 s long with 4 beats, the step is
                // 0.125 s and 8.30 s goes to 8.25 s.
                const double step = bar.length / bar.beatsPerBar * 0.25;
                if (step > 0.0 && s >= bar.start - step / 2.0 && s <= bar.start + bar.length + step / 2.0)
                {
                    s = bar.start + std::round ((s - bar.start) / step) * step;
                    snapped = true;
                    break;
                }
            }
            if (! snapped)
            {
                const double step = grid.beatLength * 0.25;
                s = grid.origin + std::round ((s - grid.origin) / step) * step;
            }
            // Only the dragged note is snapped. The others move by the same amount and keep their
            // distances, on the grid or not.
            shift = s - start;
        }
        // Limited after snapping, so at a limit the note can stop between grid points.
        shift = juce::jlimit (lowestShift, highestShift, shift);
        if (! juce::exactlyEqual (shift, moveSeconds))
        {
            moveSeconds = shift;
            repaint();
        }
        return;
    }

    const double semitones = (pressAt.y - p.y) / view.pixelsPerSemitone;
    double cents = std::round (semitones * 100.0);
    if (! alt && hasNote)
    {
        const auto at = editsAtPress.find (dragNote);
        // The dragged note's pitch as edited at the press, in semitones.
        const double h = analysis->notes[(size_t) dragNote].pitch + (at != editsAtPress.end() ? at->second.cents : 0.0) / 100.0;
        // The target is snapped, not the distance. From 60.3, a drag of 1.8 semitones aims at
        // 62.1; if that snaps to 62, the step is 170 cents, and each selected note gets the same
        // 170.
        cents = std::round ((snapToScale (h + semitones, scaleCode) - h) * 100.0);
    }
    if (juce::exactlyEqual (cents, moveCents))
        return;

    // The step changes no map: the view previews the move from the edits at
    // the press and the offset (editedCents), and only the release commits.
    moveCents = cents;
    rebuildLines();
    repaint();
    if (onAuditionNote && dragNote >= 0)
        onAuditionNote (dragNote, editedCents (dragNote));
}

void NoteView::dragBrush (const juce::MouseEvent& e, bool fromPress)
{
    const bool vibrato = tool == 2;
    // Upwards raises the value: 30 px gives 0.2, which is 20 percentage points.
    const double step = std::round ((pressAt.y - e.position.y) / brushPixelsPerStep * 100.0) / 100.0;
    EditMap brushed = editsAtPress;
    for (const int note : selection)
    {
        const auto at = editsAtPress.find (note);
        // The base is the value at the press. A note held at its limit therefore comes back
        // correctly when the pointer returns.
        const double base = at == editsAtPress.end() ? 1.0 : (vibrato ? at->second.vibrato : at->second.drift);
        auto& edit = brushed[note];
        (vibrato ? edit.vibrato : edit.drift) = juce::jlimit (0.0, vibrato ? mostVibrato : mostDrift, base + step);
    }

    const auto dragged = brushed.find (dragNote);
    const double value = dragged == brushed.end() ? 1.0 : (vibrato ? dragged->second.vibrato : dragged->second.drift);
    brushHint = juce::String (vibrato ? "Vibrato " : "Drift ") + juce::String (juce::roundToInt (value * 100.0)) + "%";
    brushAt = e.position;
    repaint();

    // The press counts as a step even at distance zero, so the edits and the callback start
    // together with the gesture.
    if (fromPress || ! juce::exactlyEqual (step, brushStep))
    {
        brushStep = step;
        // Unlike a move, a brush writes its preview into edits, which is why finishDrag needs
        // editsAtPress to take it back.
        edits = brushed;
        rebuildLines();
        if (onEditsChanged)
            onEditsChanged (brushed, false);
    }
}

void NoteView::dragStroke (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const double t = xToTime (std::max (p.x, (float) keyboardWidth)) - analysis->startTime;
    const bool shift = e.mods.isShiftDown();
    double value = 0.0;
    if (tool == 4)
    {
        const auto strip = speedStripBounds();
        // The top of the strip is 0 ms and the bottom 400, so a quarter of the way down is 100 ms.
        // Above or below the strip the nearest end counts.
        value = juce::jlimit (0.0, 1.0, (double) ((p.y - strip.getY()) / strip.getHeight())) * fullSpeedMs;
        if (shift)
            value = std::round (value / speedStepMs) * speedStepMs;
    }
    else
    {
        // The half semitone puts a whole pitch in the middle of its row: the centre of the row
        // from 60 to 61 gives 60.
        value = view.topPitch - (p.y - rulerHeight) / view.pixelsPerSemitone - 0.5;
        if (shift)
            value = std::round (value);
    }
    // Points stay in the order they were drawn, so their times go backwards when the pointer does.
    drawnPoints.emplace_back (t, value);
    // The whole stroke is passed each time, with false for a step that does not commit.
    applyCurve (drawnPoints, rubOut, false, tool == 4 ? Curve::speed : Curve::pitch);
}

//==============================================================================
void NoteView::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const int mode = dragMode;
    switch (mode)
    {
        case 2:
            dragMode = 0;
            // A click inside the existing range switches it on or off; anywhere else it seeks.
            if (onPlayRange && playRange.end > playRange.start && p.x >= (float) timeToX (playRange.start)
                && p.x <= (float) timeToX (playRange.end))
            {
                playRange.on = ! playRange.on;
                onPlayRange (playRange.start, playRange.end, playRange.on);
                repaint();
            }
            else if (onSeek)
            {
                onSeek (xToTime (std::max (p.x, (float) keyboardWidth)));
            }
            return;
        case 5:
            // The last drag step already reported the range, so nothing is left to send.
            dragMode = 0;
            return;
        case 6:
        {
            dragMode = 0;
            const int note = edgeNote;
            // Cleared before the callback, so the preview has ended by the time the callback can
            // change the notes.
            edgeNote = -1;
            if (onSetNoteRange && analysis != nullptr && note >= 0 && note < (int) analysis->notes.size())
            {
                const auto& n = analysis->notes[(size_t) note];
                // A press that moved neither end by more than 0.1 ms sends nothing.
                if (std::abs (edgeStart - n.start) > 0.0001 || std::abs (edgeEnd - (n.start + n.duration)) > 0.0001)
                    onSetNoteRange (note, edgeStart, edgeEnd);
            }
            repaint();
            return;
        }
        case 7:
            dragMode = 0;
            // Anything shorter than 0.03 s, such as a plain click, adds no note.
            if (onAddNote && std::abs (newNoteEnd - newNoteStart) >= closestNotes)
                onAddNote (std::min (newNoteStart, newNoteEnd), std::max (newNoteStart, newNoteEnd), newNotePitch);
            repaint();
            return;
        case 8:
            dragMode = 0;
            // The same stroke once more, now with true to commit it.
            if (! drawnPoints.empty())
                applyCurve (drawnPoints, rubOut, true, tool == 4 ? Curve::speed : Curve::pitch);
            drawnPoints.clear();
            drawBaseTaken = false;
            return;
        case 9:
            dragMode = 0;
            brushHint.clear();
            dragNote = -1;
            // The edits already hold the last step, so only the final flag is new.
            if (onEditsChanged)
                onEditsChanged (edits, true);
            repaint();
            return;
        case 10:
        {
            dragMode = 0;
            const int i = draggedHarmony;
            draggedHarmony = -1;
            // The list may have changed during the drag, so the entry must still carry the voice
            // and note that were pressed.
            if (i >= 0 && i < (int) harmonyNotes.size() && harmonyNotes[(size_t) i].voice == harmonyVoice
                && harmonyNotes[(size_t) i].note == harmonyNote && onHarmonyNotePitch
                && std::abs (draggedHarmonyPitch - std::round (harmonyNotes[(size_t) i].pitch)) >= 0.5)
                onHarmonyNotePitch (harmonyVoice, harmonyNote, draggedHarmonyPitch);
            repaint();
            return;
        }
        default:
            break;
    }

    // Reached by moves, lassos, pans and presses that started no drag. A note toggled off was
    // auditioned too, so the stop depends on dragNote and not on the mode.
    if (dragNote >= 0 && onStopAudition)
        onStopAudition();
    dragNote = -1;
    // Ends the gesture before releaseMove runs, so note rectangles no longer add the shift.
    dragMode = 0;
    if (mode == 3)
        releaseMove();
    else if (mode == 4)
    {
        lasso = {};
        repaint();
    }
}

void NoteView::releaseMove()
{
    const int axis = moveAxis;
    moveAxis = 0;
    if (axis == 2)
    {
        const double shift = moveSeconds;
        // Zeroed before the callback, which may move the notes themselves; the preview offset must
        // not come on top.
        moveSeconds = 0.0;
        repaint();
        if (std::abs (shift) > 0.0001 && onShiftSelected)
            onShiftSelected (shift);
        return;
    }
    const double cents = moveCents;
    // Cleared before committing, because the new edits contain these cents and the preview would
    // add them a second time.
    moveCents = 0.0;
    if (! juce::exactlyEqual (cents, 0.0))
    {
        commitEdits (movedEdits (cents));
        return;
    }
    // A move that went back to where it started: the lines are rebuilt
    // only when they still show an offset.
    if (lineEdits != edits)
        rebuildLines();
    repaint();
}

void NoteView::mouseDoubleClick (const juce::MouseEvent& e)
{
    // With the other tools each press already draws or brushes, so a double click adds nothing.
    if (tool != 0)
        return;

    const int note = analysis != nullptr && e.position.y >= (float) rulerHeight ? noteAt (e.position) : -1;
    if (note < 0)
    {
        fitAll();
        return;
    }
    if (! selected (selection, note))
        setSelection ({ note });

    EditMap snapped = edits;
    for (const int i : selection)
    {
        const double pitch = analysis->notes[(size_t) i].pitch;
        const auto at = edits.find (i);
        const double cents = at != edits.end() ? at->second.cents : 0.0;
        // Each note is snapped from its own pitch, so intervals within the selection can change,
        // unlike in a drag. A note at 61.8 with 40 cents sounds at 62.2; if that snaps to 62, its
        // edit becomes 20 cents.
        snapped[i].cents = std::round ((snapToScale (pitch + cents / 100.0, scaleCode) - pitch) * 100.0);
    }
    commitEdits (std::move (snapped));
}
