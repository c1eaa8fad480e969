/*
 * Moves the view by way of two states: view is what is drawn and target is where it should end up.
 * Stepped zooms, fits and scrolls change target and start a timer, and each tick closes part of
 * the gap according to the time elapsed. Drags, trackpads and pinches write view directly and then
 * stop the easing, which copies view into target so that the next operation builds on what is
 * shown. An anchor of zero or more ties a time or pitch to a pixel while the scale changes; -1
 * means no anchor.
 */
#include "noteeditor/NoteView.h"

#include <algorithm>
#include <cmath>
#include <limits>

// How the view moves: the clamp, the 8 ms easing of the current view
// towards the target, and the operations that zoom, fit, pan and scroll.

namespace
{
constexpr int easingStepMs = 8;
// After 65 ms about 63 % of the gap is closed; one 8 ms tick closes about 12 %.
constexpr double easingTimeConstantMs = 65.0;
constexpr double fewestFitPixelsPerSemitone = 6.0, mostFitPixelsPerSemitone = 22.0;
constexpr double wheelTimeZoom = 1.5, wheelPitchZoom = 1.2, wheelScrollPixels = 450.0;
constexpr float anchorKeptPixels = 1.0f; // a stepped wheel keeps its anchor while the pointer stays this near

double limitPixelsPerSecond (double pps)
{
    return juce::jlimit (NoteView::fewestPixelsPerSecond, NoteView::mostPixelsPerSecond, pps);
}

float limitPixelsPerSemitone (double pst)
{
    return (float) juce::jlimit ((double) NoteView::fewestPixelsPerSemitone, (double) NoteView::mostPixelsPerSemitone, pst);
}
} // namespace

//==============================================================================
void NoteView::clampState (ViewState& state, int height) noexcept
{
    // The top pitch at which lowestPitch lies on the bottom edge: 400 pixels of roll at 10 per
    // semitone show 40 semitones, so the top stays at least 40 above lowestPitch.
    const double lowestTop = lowestPitch + juce::jmax (0, height - rulerHeight) / (double) state.pixelsPerSemitone;
    // The upper limit is applied last, so when the roll shows more than the whole pitch range the
    // top wins and room is left below. A jlimit would not do here, as its lower bound could then
    // exceed its upper one.
    state.topPitch = std::min (std::max (state.topPitch, lowestTop), highestTopPitch);
    state.viewStart = std::max (state.viewStart, earliestStart);
}

void NoteView::clampView()
{
    clampState (view, getHeight());
}

// Call this after changing target or an anchor. The anchored start and top are worked out from the
// target's scale, so the goal agrees with what the ticks compute. With 10 s held 200 pixels right
// of the keyboard, 100 pixels per second give a start of 8 s and 200 give 9 s.
void NoteView::startViewAnimation()
{
    clampState (target, getHeight());
    if (anchorX >= 0.0f)
        target.viewStart = anchorTime - (anchorX - keyboardWidth) / target.pixelsPerSecond;
    if (anchorY >= 0.0f)
        target.topPitch = anchorPitch + (anchorY - rulerHeight) / target.pixelsPerSemitone;

    // Without this, the first tick after an idle spell would measure the whole pause and jump
    // almost to the target.
    lastStepMs = easingNow();
    if (! isTimerRunning())
        startTimer (easingStepMs);
}

// Ends an easing early and keeps the view where it is. During playback this counts as a move by
// the user; an easing that runs its course stops in timerCallback instead and leaves userMovedView
// alone.
void NoteView::stopViewAnimation()
{
    stopTimer();
    target = view;
    anchorX = -1.0f;
    anchorY = -1.0f;
    if (playing)
        userMovedView = true;
}

void NoteView::timerCallback()
{
    const double nowMs = easingNow();
    // The share of the gap to close, from the time really elapsed, so late or uneven ticks do not
    // change the pace.
    const double g = 1.0 - std::exp (-(nowMs - lastStepMs) / easingTimeConstantMs);
    lastStepMs = nowMs;

    // Scales ease by ratio, which makes a zoom look even: halfway from 100 to 400 is 200, not 250.
    // Both values must be above zero for the logarithm.
    const auto towards = [g] (double current, double goal) { return std::exp (std::log (current) + (std::log (goal) - std::log (current)) * g); };
    view.pixelsPerSecond = towards (view.pixelsPerSecond, target.pixelsPerSecond);
    view.pixelsPerSemitone = (float) towards (view.pixelsPerSemitone, target.pixelsPerSemitone);
    // An anchored start follows from the scale just eased, so the scales must be stepped first.
    // Easing it separately would let the anchored time slide away from its pixel.
    view.viewStart = anchorX >= 0.0f ? anchorTime - (anchorX - keyboardWidth) / view.pixelsPerSecond
                                     : view.viewStart + (target.viewStart - view.viewStart) * g;
    view.topPitch = anchorY >= 0.0f ? (anchorY - rulerHeight) / view.pixelsPerSemitone + anchorPitch
                                    : view.topPitch + (target.topPitch - view.topPitch) * g;

    // The easing only approaches its goal, so it counts as done within 0.1 % of both scales and
    // 0.3 pixels of both positions. Multiplying by the scale turns seconds and semitones into
    // pixels.
    const bool done = std::abs (std::log (view.pixelsPerSecond / target.pixelsPerSecond)) < 0.001
                      && std::abs (view.pixelsPerSemitone / target.pixelsPerSemitone - 1.0f) < 0.001f
                      && std::abs (view.viewStart - target.viewStart) * view.pixelsPerSecond < 0.3
                      && std::abs (view.topPitch - target.topPitch) * view.pixelsPerSemitone < 0.3;
    if (done)
    {
        stopTimer();
        view = target;
        anchorX = -1.0f;
        anchorY = -1.0f;
    }
    viewChanged();
}

void NoteView::viewChanged()
{
    clampView();
    repaint();
    if (onViewChanged)
        onViewChanged();
}

// The clamp comes before the stop because stopping copies view into target, which would otherwise
// keep a position outside the limits.
void NoteView::viewJumped()
{
    clampView();
    stopViewAnimation();
    viewChanged();
}

double NoteView::easingNow() const
{
    return easingClock ? easingClock() : juce::Time::getMillisecondCounterHiRes();
}

void NoteView::moveTo (const ViewState& state, bool immediate)
{
    if (immediate)
    {
        // The strips see the jump on the editor's next tick.
        view = state;
        clampView();
        stopViewAnimation();
        repaint();
        return;
    }
    target = state;
    // A leftover anchor would make startViewAnimation overwrite the start or top just asked for.
    anchorX = -1.0f;
    anchorY = -1.0f;
    startViewAnimation();
}

//==============================================================================
void NoteView::showNote (int i)
{
    if (getWidth() <= keyboardWidth || analysis == nullptr || i < 0 || i >= (int) analysis->notes.size())
        return;

    const auto& note = analysis->notes[(size_t) i];
    const double v = visibleSeconds();
    const double s = analysis->startTime + note.start;
    // A note between 5 % and 85 % of the width stays put; any other is brought to 30 %. With 10 s
    // visible from 20 s, a note at 28 s moves nothing, while one at 29 s sets the start to 26 s.
    // Target is tested, not view, so a move already under way counts.
    if (s < target.viewStart + 0.05 * v || s > target.viewStart + 0.85 * v)
        target.viewStart = s - 0.3 * v;

    const double h = juce::jmax (0, getHeight() - rulerHeight) / (double) target.pixelsPerSemitone;
    const double pitch = note.midiNote;
    // At least a semitone must stay free above and below the note's row, or the note is centred.
    // With the top at 70 and 20 semitones shown, pitches 51 to 68 stay.
    if (pitch + 1.0 > target.topPitch - 1.0 || pitch < target.topPitch - h + 1.0)
        target.topPitch = pitch + h / 2.0;

    anchorX = -1.0f;
    anchorY = -1.0f;
    startViewAnimation();
}

void NoteView::zoomTime (double factor, float x)
{
    const int width = getWidth();
    // The negated comparison also turns away NaN.
    if (width <= keyboardWidth || ! (factor > 0.0) || ! std::isfinite (factor))
        return;

    // A negative x means no pointer: the zoom holds the playhead if it is on screen, else the
    // middle of the roll.
    if (x < 0.0f)
    {
        const double playheadX = timeToX (playhead);
        x = playheadX >= keyboardWidth && playheadX <= width ? (float) playheadX : (float) (keyboardWidth + (width - keyboardWidth) / 2.0);
    }
    anchorX = x;
    anchorTime = xToTime (x);
    // The factor applies to the target's scale, so two quick zooms by 1.5 add up to 2.25 even
    // while the first is still easing.
    target.pixelsPerSecond = limitPixelsPerSecond (factor * target.pixelsPerSecond);
    startViewAnimation();
}

void NoteView::zoomPitch (double factor, float y)
{
    if (getWidth() <= keyboardWidth || ! (factor > 0.0) || ! std::isfinite (factor))
        return;

    anchorY = y;
    anchorPitch = view.topPitch - (y - rulerHeight) / view.pixelsPerSemitone;
    target.pixelsPerSemitone = limitPixelsPerSemitone (factor * target.pixelsPerSemitone);
    startViewAnimation();
}

// Works out a view of all notes without moving anything. On false, fitted is left untouched.
bool NoteView::fittedView (ViewState& fitted) const
{
    const int width = getWidth(), height = getHeight();
    if (analysis == nullptr || analysis->notes.empty() || width <= keyboardWidth)
        return false;

    const double offset = analysis->startTime;
    double earliest = std::numeric_limits<double>::infinity(), latest = -earliest;
    std::vector<int> pitches;
    pitches.reserve (analysis->notes.size());
    for (const auto& note : analysis->notes)
    {
        earliest = std::min (earliest, note.start);
        latest = std::max (latest, note.start + note.duration);
        pitches.push_back (note.midiNote);
    }
    if (! std::isfinite (earliest) || ! std::isfinite (latest))
        return false;

    // At least 2 s are shown, so one short note does not fill the width. Notes from 10 to 60 s
    // span 50 s, get 52 s of width and start at 9 s, a 2 % margin on each side.
    const double span = std::max (2.0, latest - earliest);
    fitted = view;
    fitted.pixelsPerSecond = limitPixelsPerSecond ((width - keyboardWidth) / (span * 1.04));
    fitted.viewStart = std::max (offset + earliest - span * 0.02, earliestStart);

    // The middle 90 % of the pitches, with room around them.
    std::sort (pitches.begin(), pitches.end());
    const size_t count = pitches.size();
    // With 40 notes these are the sorted entries 2 and 37; below 20 notes nothing is cut off.
    const double lo = pitches[count / 20], hi = pitches[count - count / 20 - 1];
    const double rollHeight = height - rulerHeight;
    fitted.pixelsPerSemitone = (float) juce::jlimit (fewestFitPixelsPerSemitone, mostFitPixelsPerSemitone,
                                                     rollHeight / std::max (hi - lo + 8.0, 24.0));
    // Puts the midpoint of lo and hi halfway down the roll. For 50 and 70 in 480 pixels, 28
    // semitones give about 17.1 pixels each and a top of 74.
    fitted.topPitch = (lo + hi) / 2.0 + rollHeight / fitted.pixelsPerSemitone / 2.0;
    clampState (fitted, height);
    return true;
}

void NoteView::fitAll (bool immediate)
{
    ViewState fitted;
    if (fittedView (fitted))
        moveTo (fitted, immediate);
}

void NoteView::showTimeRange (double a, double b, bool immediate)
{
    if (getWidth() <= keyboardWidth || ! std::isfinite (a) || ! std::isfinite (b) || ! (a < b))
        return;

    // Only the time part is replaced. An eased move takes its pitch part from target, so a pitch
    // move under way still reaches its goal.
    ViewState shown = immediate ? view : target;
    shown.pixelsPerSecond = limitPixelsPerSecond ((getWidth() - keyboardWidth) / (b - a));
    shown.viewStart = a;
    clampState (shown, getHeight());
    moveTo (shown, immediate);
}

// Reckons from the state at the press rather than from the last position, so clamping on the way
// does not add up to an offset. Dragging right shows earlier times, dragging down higher pitches.
void NoteView::panView (const ViewState& atPress, juce::Point<float> pressedAt, juce::Point<float> position)
{
    view.viewStart = atPress.viewStart - (position.x - pressedAt.x) / view.pixelsPerSecond;
    view.topPitch = atPress.topPitch + (position.y - pressedAt.y) / view.pixelsPerSemitone;
    viewJumped();
}

//==============================================================================
void NoteView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto p = e.position;
    const auto& mods = e.mods;
    const bool plain = ! mods.isShiftDown() && ! mods.isCommandDown() && ! mods.isAltDown();
    const bool overRuler = p.y < (float) rulerHeight && p.x >= (float) keyboardWidth;
    const bool overKeyboard = p.x < (float) keyboardWidth && p.y >= (float) rulerHeight;
    // Command wins over Alt, and a plain wheel zooms the axis whose ruler or keyboard it is over.
    const bool timeZoom = mods.isCommandDown() || (plain && overRuler);
    const bool pitchZoom = ! timeZoom && (mods.isAltDown() || (plain && overKeyboard));
    const bool smooth = wheel.isSmooth || wheel.isInertial;

    if (smooth)
    {
        // Trackpads: the view follows at once.
        if (timeZoom)
        {
            if (getWidth() <= keyboardWidth)
                return;
            // Read before the scale changes, then used to put the same time back under the
            // pointer.
            const double t = xToTime (p.x);
            view.pixelsPerSecond = limitPixelsPerSecond (view.pixelsPerSecond * std::exp (wheel.deltaY * wheelTimeZoom));
            view.viewStart = t - (p.x - keyboardWidth) / view.pixelsPerSecond;
            if (overRuler && ! mods.isCommandDown())
                view.viewStart -= wheel.deltaX * wheelScrollPixels / view.pixelsPerSecond;
        }
        else if (pitchZoom)
        {
            if (getWidth() <= keyboardWidth)
                return;
            const double pitch = view.topPitch - (p.y - rulerHeight) / view.pixelsPerSemitone;
            view.pixelsPerSemitone = limitPixelsPerSemitone (view.pixelsPerSemitone * std::exp (wheel.deltaY * wheelPitchZoom));
            view.topPitch = pitch + (p.y - rulerHeight) / view.pixelsPerSemitone;
        }
        else
        {
            // Shift turns vertical movement into time scrolling, and the pitch then stays.
            const double timeDelta = wheel.deltaX + (mods.isShiftDown() ? wheel.deltaY : 0.0f);
            view.viewStart -= timeDelta * wheelScrollPixels / view.pixelsPerSecond;
            if (! mods.isShiftDown())
                view.topPitch += wheel.deltaY * wheelScrollPixels / view.pixelsPerSemitone;
        }
        viewJumped();
        return;
    }

    // Wheel steps: the target moves and the view eases after it, the time
    // or pitch under the pointer held where it is.
    if (timeZoom)
    {
        if (getWidth() <= keyboardWidth)
            return;
        // While the pointer rests, later steps keep the time first read, so jitter of up to a
        // pixel does not shift the held point.
        if (anchorX < 0.0f || std::abs (p.x - anchorX) > anchorKeptPixels)
        {
            anchorX = p.x;
            anchorTime = xToTime (p.x);
        }
        target.pixelsPerSecond = limitPixelsPerSecond (target.pixelsPerSecond * std::exp (wheel.deltaY * wheelTimeZoom));
    }
    else if (pitchZoom)
    {
        if (getWidth() <= keyboardWidth)
            return;
        if (anchorY < 0.0f || std::abs (p.y - anchorY) > anchorKeptPixels)
        {
            anchorY = p.y;
            anchorPitch = view.topPitch - (p.y - rulerHeight) / view.pixelsPerSemitone;
        }
        target.pixelsPerSemitone = limitPixelsPerSemitone (target.pixelsPerSemitone * std::exp (wheel.deltaY * wheelPitchZoom));
    }
    else
    {
        // Scrolling has to let go of both anchors, or startViewAnimation would undo the new start
        // and top.
        anchorX = -1.0f;
        anchorY = -1.0f;
        const double timeDelta = wheel.deltaX + (mods.isShiftDown() ? wheel.deltaY : 0.0f);
        target.viewStart -= timeDelta * wheelScrollPixels / target.pixelsPerSecond;
        if (! mods.isShiftDown())
            target.topPitch += wheel.deltaY * wheelScrollPixels / target.pixelsPerSemitone;
    }
    // Wheel steps do not pass through stopViewAnimation, so the user's move is noted here.
    if (playing)
        userMovedView = true;
    startViewAnimation();
}

void NoteView::mouseMagnify (const juce::MouseEvent& e, float scale)
{
    if (getWidth() <= keyboardWidth || ! (scale > 0.0f) || ! std::isfinite (scale))
        return;

    const auto p = e.position;
    // Time and pitch under the fingers are both read before either scale changes, as both are put
    // back afterwards.
    const double t = xToTime (p.x);
    const double pitch = view.topPitch - (p.y - rulerHeight) / view.pixelsPerSemitone;
    view.pixelsPerSecond = limitPixelsPerSecond (view.pixelsPerSecond * scale);
    view.pixelsPerSemitone = limitPixelsPerSemitone (view.pixelsPerSemitone * scale);
    view.viewStart = t - (p.x - keyboardWidth) / view.pixelsPerSecond;
    view.topPitch = pitch + (p.y - rulerHeight) / view.pixelsPerSemitone;
    viewJumped();
}
