/*
 * Turns key presses into zooms, tool and selection changes, pitch edits and callbacks to the
 * owner. Zooms and fits write the wanted view to target and start an animation towards it. Pitch
 * edits change the edit map in place and hand it to commitEdits, which redraws the lines and
 * reports the map, and a transposed note is then played for a moment. The code relies on selection
 * holding note indexes in rising order, because it is searched by halves, walked alongside the map
 * and read by its front and back.
 */
#include "noteeditor/NoteView.h"

#include "noteeditor/EditWalk.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The keyboard side of the view. The editor window hands every key press
// it does not use itself to handleKey; the rows below are tried in order
// and the first that applies decides.

namespace
{
// The time factors cancel: 0.625 is 1 / 1.6, so a step in and a step out give the same scale.
constexpr double timeZoomIn = 1.6, timeZoomOut = 0.625, rowZoom = 1.3;
constexpr double fitRoom = 1.16, fitLead = 0.08, shortestFit = 0.5;

// A letter's key code may arrive in either case, so 'Z' matches both 90 and 122. Modifiers are
// left to the caller.
bool isLetter (const juce::KeyPress& key, char upper)
{
    const int code = key.getKeyCode();
    return code == upper || code == upper - 'A' + 'a';
}

// Tolerant comparison, so rounding doesn't count as a move. The start is compared in pixels: at
// 100 pixels per second, 0.01 s apart is 1 pixel and still the same. Scales are compared by ratio,
// within about one percent, whatever their size.
bool sameView (const NoteView::ViewState& a, const NoteView::ViewState& b)
{
    return std::abs (a.viewStart - b.viewStart) * a.pixelsPerSecond < 2.0
        && std::abs (std::log (a.pixelsPerSecond / b.pixelsPerSecond)) < 0.01
        && std::abs (a.topPitch - b.topPitch) < 0.2
        && std::abs (std::log ((double) a.pixelsPerSemitone / (double) b.pixelsPerSemitone)) < 0.01;
}

juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}
} // namespace

// True means the key was used, even if nothing changed: N is used when no note needs checking.
bool NoteView::handleKey (const juce::KeyPress& key)
{
    if (analysis == nullptr || analysis->notes.empty())
        return false;

    const int code = key.getKeyCode();
    const auto mods = key.getModifiers();
    const bool ctrl = mods.isCommandDown(), alt = mods.isAltDown(), shift = mods.isShiftDown();
    const auto typed = key.getTextCharacter();
    const bool up = code == juce::KeyPress::upKey, down = code == juce::KeyPress::downKey;
    const bool erase = code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey;
    const bool escape = code == juce::KeyPress::escapeKey;
    const bool harmonySelected = harmonyVoice >= 0 && harmonyNote >= 0;

    if (! isLetter (key, 'A'))
    {
        // Either the typed character or the key code may match, since a modifier can change the
        // character a key types.
        const auto is = [&] (juce::juce_wchar c) { return typed == c || code == (int) c; };
        if (ctrl && ! alt && (is ('+') || is ('=') || code == juce::KeyPress::rightKey || code == juce::KeyPress::numberPadAdd))
        {
            zoomTime (timeZoomIn);
            return true;
        }
        if (ctrl && ! alt && (is ('-') || is ('_') || code == juce::KeyPress::leftKey || code == juce::KeyPress::numberPadSubtract))
        {
            zoomTime (timeZoomOut);
            return true;
        }
        if (ctrl && ! alt && (up || down))
        {
            zoomRows (up ? rowZoom : 1.0 / rowZoom);
            return true;
        }
        if (ctrl && ! alt && (is ('0') || code == juce::KeyPress::numberPad0))
        {
            fitAll();
            return true;
        }
        // This must stand before the plain Z row, which doesn't test ctrl and would otherwise fit
        // the view on an undo.
        if (isLetter (key, 'Z') && ctrl)
            return false; // the editor's undo
        if (isLetter (key, 'Z') && ! alt)
        {
            zFit();
            return true;
        }
    }

    if (ctrl && isLetter (key, 'A'))
    {
        std::vector<int> every ((size_t) analysis->notes.size());
        for (size_t i = 0; i < every.size(); ++i)
            every[i] = (int) i;
        setSelection (std::move (every));
        return true;
    }

    if (! ctrl && ! alt)
    {
        const auto letter = juce::CharacterFunctions::toUpperCase (typed);
        // The key of the active tool switches back to tool 0: D sets 3 from any other tool, and 0
        // from 3.
        const auto toggle = [this] (int wanted) { setTool (tool == wanted ? 0 : wanted); };
        switch (letter)
        {
            case 'D': toggle (3); return true;
            case 'M': toggle (2); return true;
            case 'P': toggle (1); return true;
            case 'R': toggle (4); return true;
            case 'V': setTool (0); return true;
            default: break;
        }
        if (isLetter (key, 'N'))
        {
            stepToNoteToCheck (shift);
            return true;
        }
    }

    if (escape && ! shift && ! ctrl && ! alt)
    {
        // One press takes back one thing: with a tool on and notes selected, the first Escape
        // leaves the tool and the second clears the selection.
        if (tool != 0)
        {
            setTool (0);
            return true;
        }
        if (! selection.empty())
        {
            setSelection ({});
            return true;
        }
        return false;
    }

    // While a gesture runs the notes and edits stay those it started from:
    // a key that would change them is used and does nothing, so the release
    // writes what was drawn and the gesture stays one undo step.
    const bool split = isLetter (key, 'S') && ! ctrl, join = isLetter (key, 'J') && ! ctrl;
    if (dragMode != 0 && (split || join || up || down || erase))
        return true;

    if (split && onSplitNote)
    {
        if (hoverNote < 0 || hoverTime < 0.0)
            return false;
        // hoverTime includes the take's start and the callback gets time within the take: 12.5
        // with a startTime of 10 passes 2.5.
        onSplitNote (hoverNote, hoverTime - analysis->startTime);
        return true;
    }
    if (join && onJoinSelected && selection.size() >= 2)
    {
        onJoinSelected();
        return true;
    }
    // Tried before the plain erase rows, which don't look at ctrl and would take the edits off
    // instead of removing the notes.
    if (ctrl && erase && onRemoveSelected && ! selection.empty())
    {
        onRemoveSelected();
        return true;
    }
    if ((up || down) && harmonySelected && onHarmonyStep)
    {
        onHarmonyStep (harmonyVoice, harmonyNote, up ? 1 : -1);
        return true;
    }
    if (erase && harmonySelected && onHarmonyReset)
    {
        // Copied because the selection is cleared before the callback, which therefore already
        // finds no harmony note selected.
        const int voice = harmonyVoice, note = harmonyNote;
        harmonyVoice = harmonyNote = -1;
        repaint();
        onHarmonyReset (voice, note);
        return true;
    }
    if (escape && harmonySelected)
    {
        harmonyVoice = harmonyNote = -1;
        repaint();
        return true;
    }
    if ((up || down) && ! selection.empty())
    {
        // In cents: a semitone per press, or a tenth of one with shift.
        transposeSelection ((up ? 1.0 : -1.0) * (shift ? 10.0 : 100.0));
        return true;
    }
    if (erase && ! selection.empty())
    {
        takeEditsOff();
        return true;
    }
    return false;
}

//==============================================================================
void NoteView::zoomRows (double factor)
{
    const int height = getHeight();
    if (height < rulerHeight + 1)
        return;

    // The pitch in the middle of the rows stays put. With 400 pixels of rows, 10 pixels per
    // semitone and top pitch 80, the middle is 60; at 13 pixels the top becomes 200 / 13 + 60,
    // about 75.4. The scale builds on target, so quick presses add up during an animation.
    anchorY = (float) (rulerHeight + (height - rulerHeight) / 2.0);
    anchorPitch = view.topPitch - (anchorY - rulerHeight) / view.pixelsPerSemitone;
    target.pixelsPerSemitone = (float) juce::jlimit ((double) fewestPixelsPerSemitone, (double) mostPixelsPerSemitone,
                                                     target.pixelsPerSemitone * factor);
    target.topPitch = (anchorY - rulerHeight) / target.pixelsPerSemitone + anchorPitch;
    startViewAnimation();
}

void NoteView::zFit()
{
    const int width = getWidth(), height = getHeight();
    if (width <= keyboardWidth || height <= rulerHeight)
        return;

    // A second Z goes back only while the target is still where the fit put it. After a pan or
    // zoom, Z fits afresh and remembers that newer view.
    if (zFitActive && sameView (target, zFitTarget))
    {
        zFitActive = false;
        anchorX = anchorY = -1.0f;
        target = beforeZFit;
        startViewAnimation();
        return;
    }

    // The ranges start inside out so that the first note sets both ends. If no note is taken they
    // stay infinite and the view is left alone.
    double a = std::numeric_limits<double>::infinity(), b = -a;
    double lo = a, hi = -a;
    const auto take = [&] (int i)
    {
        if (i < 0 || i >= (int) analysis->notes.size())
            return;
        const auto& n = analysis->notes[(size_t) i];
        // Fitted where the edit puts it: note 60 with 150 cents is 61.5, which widens the range to
        // 61 and 62.
        const double p = n.midiNote + editedCents (i) / 100.0;
        a = std::min (a, n.start);
        b = std::max (b, n.start + n.duration);
        lo = std::min (lo, std::floor (p));
        hi = std::max (hi, std::ceil (p));
    };
    if (selection.empty())
        for (int i = 0; i < (int) analysis->notes.size(); ++i)
            take (i);
    else
        for (const int i : selection)
            take (i);
    if (! std::isfinite (a) || ! std::isfinite (b) || ! std::isfinite (lo) || ! std::isfinite (hi))
        return;

    beforeZFit = target;
    anchorX = anchorY = -1.0f;
    // A very short note is fitted as half a second, so it doesn't fill the width.
    const double span = std::max (b - a, shortestFit);
    // Ten seconds over 1160 pixels give 100 pixels per second: the notes take 1000, with 80 free
    // on each side, unless a limit applies.
    target.pixelsPerSecond = juce::jlimit (fewestPixelsPerSecond, mostPixelsPerSecond, (width - keyboardWidth) / (span * fitRoom));
    target.viewStart = analysis->startTime + a - fitLead * span;
    const double rows = height - rulerHeight;
    // Six extra semitones surround the notes, and at least eight are shown. For 60 to 64 over 400
    // pixels that is 10 rows of 40 pixels, with the top at 5 + 62 + 0.5 = 67.5.
    target.pixelsPerSemitone = (float) juce::jlimit ((double) fewestPixelsPerSemitone, (double) mostPixelsPerSemitone,
                                                     rows / std::max (hi - lo + 6.0, 8.0));
    target.topPitch = rows / target.pixelsPerSemitone / 2.0 + (hi + lo) / 2.0 + 0.5;
    startViewAnimation();
    zFitTarget = target;
    zFitActive = true;

    const int count = (int) selection.size();
    showHint (count == 0 ? utf8 ("Every note in view \xc2\xb7 Z again goes back")
                         : juce::String (count) + (count == 1 ? " note" : " notes") + utf8 (" in view \xc2\xb7 Z again goes back"));
}

//==============================================================================
void NoteView::transposeSelection (double step)
{
    // The selected notes change in place, in one walk of the map, which
    // then moves through the commit uncopied.
    auto from = edits.begin();
    // Needs a selection that isn't empty, as its front is read below. Each search starts after the
    // note before it, which works only in rising order.
    for (const int note : selection)
    {
        const auto at = editOfNote (edits, from, note).first;
        at->second.cents += step;
        from = std::next (at);
    }
    commitEdits (std::move (edits));

    // Only one note is played, the current one if it was moved, else the first selected. This
    // follows the commit so that the new pitch is heard.
    const bool currentSelected = std::binary_search (selection.begin(), selection.end(), currentNote);
    auditionForKeys (currentSelected ? currentNote : selection.front());
}

void NoteView::takeEditsOff()
{
    size_t removed = 0;
    // erase gives 0 for a note without an edit, so removed counts the edits that really went.
    for (const int note : selection)
        removed += edits.erase (note);

    // Nothing taken off leaves the edits, and the history, as they were.
    if (removed > 0)
        commitEdits (std::move (edits));
    showHint (utf8 (removed > 0 ? "Back as sung \xc2\xb7 \xe2\x8c\x98\xe2\x8c\xab removes the notes"
                                : "No edits to take off \xc2\xb7 \xe2\x8c\x98\xe2\x8c\xab removes the notes"));
}

void NoteView::auditionForKeys (int i)
{
    if (! onAuditionNote || dragNote >= 0 || analysis == nullptr || i < 0 || i >= (int) analysis->notes.size())
        return;

    onAuditionNote (i, editedCents (i));
    const int token = ++auditionToken;
    // The note's length plus a little, within limits: 0.2 s plays for 0.5, 1 s for 1.15 and 3 s
    // for 1.6.
    const double seconds = juce::jlimit (0.5, 1.6, analysis->notes[(size_t) i].duration + 0.15);

    // A later audition takes the token, so this stop leaves it playing.
    juce::Component::SafePointer<NoteView> alive (this);
    later (juce::roundToInt (seconds * 1000.0), [alive, token]
    {
        // The view may be gone when the delay ends, so alive is tested before its members are
        // read. A drag begun meanwhile keeps its sound.
        if (alive != nullptr && alive->auditionToken == token && alive->dragNote < 0 && alive->onStopAudition)
            alive->onStopAudition();
    });
}

bool NoteView::stepToNoteToCheck (bool backwards)
{
    if (analysis == nullptr || analysis->notes.empty() || checkReasons.size() != analysis->notes.size())
        return false;

    const int n = (int) analysis->notes.size();
    // Without a selection the start lies just outside the list, so the first candidate is note 0
    // going forwards and the last note going backwards.
    const int from = selection.empty() ? (backwards ? n : -1) : (backwards ? selection.front() : selection.back());
    for (int i = 1; i <= n; ++i)
    {
        // Wraps at both ends. With 5 notes, one back from 0 gives -1 % 5 = -1, and adding 5 makes
        // it 4. The selected note itself comes up last, so it is found again if it is the only one
        // with a reason.
        const int candidate = (n + (backwards ? from - i : from + i) % n) % n;
        if (checkReasons[(size_t) candidate].isEmpty())
            continue;
        setSelection ({ candidate });
        showNote (candidate);
        currentNote = candidate;
        auditionForKeys (candidate);
        return true;
    }
    return false;
}
