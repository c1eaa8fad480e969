/*
 * Maps the take linearly onto the strip's width and turns mouse gestures there into time ranges
 * and zooms of the note view. The frame is not stored: painting and hit tests work it out from the
 * note view's current start and zoom, so a gesture changes the note view and the frame follows.
 * mouseDown fixes the kind of drag and its reference time, which mouseDrag relies on until
 * mouseUp. Changes made elsewhere show once followView is called.
 */
#include "noteeditor/Overview.h"

#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double takeLeft = 58.0; // the take's first strip pixel; it ends 2 px before the right edge
constexpr float edgeGrab = 4.0f;
// At 12 px the two grab zones reach 4 px inwards from either end and leave 4 px between them for
// sliding the frame.
constexpr float narrowestEdgedFrame = 12.0f;
} // namespace

Overview::Overview (NoteView& view) : noteView (view)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("The whole take: click to go there, drag the frame to slide the view, its ends to zoom; the wheel zooms, "
                "a double-click shows it all");
}

double Overview::takeStart() const noexcept
{
    return analysis != nullptr ? analysis->startTime : 0.0;
}

double Overview::takeSpan() const noexcept
{
    // The floor of one second also keeps xOf from dividing by zero on an empty take.
    return analysis != nullptr ? std::max (analysis->duration, 1.0) : 1.0;
}

double Overview::xOf (double t) const noexcept
{
    // The 60 is the 58 px on the left plus the 2 on the right. On a strip 660 wide, a take of 30 s
    // starting at 10 puts t = 25 at 58 + 0.5 * 600 = 358.
    return takeLeft + (t - takeStart()) / takeSpan() * (getWidth() - 60);
}

double Overview::timeAt (double x) const noexcept
{
    // The inverse of xOf; the floor of 1 avoids a division by zero while the strip has no usable
    // width.
    return takeStart() + (x - takeLeft) / std::max (getWidth() - 60, 1) * takeSpan();
}

double Overview::visibleSeconds() const noexcept
{
    return (noteView.getWidth() - NoteView::keyboardWidth) / std::max (noteView.view.pixelsPerSecond, 0.000001);
}

juce::Rectangle<float> Overview::frameBounds() const noexcept
{
    const double start = noteView.view.viewStart;
    // The clamps let the frame stand one pixel outside the take on either side, and the least
    // width of 4 keeps it visible at a deep zoom.
    const double left = std::max (xOf (start), 57.0);
    const double right = std::min (xOf (start + visibleSeconds()), getWidth() - 1.0);
    return { (float) left, 2.0f, (float) std::max (right - left, 4.0), (float) (getHeight() - 3) };
}

int Overview::edgeAt (double x) const noexcept
{
    if (analysis == nullptr)
        return 0;
    const auto frame = frameBounds();
    if (frame.getWidth() < narrowestEdgedFrame)
        return 0;
    if (std::abs (x - frame.getX()) <= edgeGrab)
        return -1;
    if (std::abs (x - frame.getRight()) <= edgeGrab)
        return 1;
    return 0;
}

//==============================================================================
void Overview::followView()
{
    const double pixelTime = takeSpan() / std::max (1, getWidth() - 60);
    // The playhead is measured from the one last taken, not from the previous call, so slow
    // movement adds up until it passes a pixel: 0.1 s for a 60 s take on a strip 660 wide.
    if (followed.sameView (noteView) && std::abs (noteView.playhead - followed.playhead) <= pixelTime)
        return;

    followed.take (noteView);
    repaint();
}

void Overview::paint (juce::Graphics& g)
{
    ++paintCount;
    const int W = getWidth(), H = getHeight();
    g.fillAll (palette::windowBackground);
    g.setColour (palette::band);
    g.fillRect (0, 0, NoteView::keyboardWidth, H);
    g.setColour (palette::divider);
    g.fillRect (0, 0, W, 1);

    if (analysis == nullptr || analysis->notes.empty())
        return;

    g.setColour (palette::accent.withAlpha ((juce::uint8) 0xbf));
    // At least 1, as a take whose notes share one pitch would otherwise divide by zero.
    const int range = std::max (highestNote - lowestNote, 1);
    for (const auto& note : analysis->notes)
    {
        // Note starts count from the take's start, while xOf expects host seconds.
        const double x0 = xOf (analysis->startTime + note.start);
        const double x1 = xOf (analysis->startTime + note.start + note.duration);
        // The highest note is centred on y = 4 and the lowest on H - 4; the 0.75 is half the bar's
        // height.
        const float y = (float) (highestNote - note.midiNote) * (float) (H - 8) / (float) range + 4.0f - 0.75f;
        g.fillRect (juce::Rectangle<float> ((float) x0, y, (float) std::max (x1 - x0, 1.0), 1.5f));
    }

    const bool lit = isMouseOverOrDragging();
    const auto frame = frameBounds();
    g.setColour (juce::Colours::white.withAlpha (lit ? 0.1f : 0.06f));
    g.fillRoundedRectangle (frame, 2.0f);
    g.setColour (lit ? palette::secondaryText : palette::outline);
    g.drawRoundedRectangle (frame.getX() + 0.5f, frame.getY() + 0.5f, std::max (frame.getWidth() - 1.0f, 0.0f),
                            std::max (frame.getHeight() - 1.0f, 0.0f), 2.0f, 1.0f);

    const double x = xOf (noteView.playhead);
    if (x >= NoteView::keyboardWidth && x <= W)
    {
        g.setColour (palette::text);
        g.fillRect (juce::Rectangle<float> ((float) x - 0.5f, 2.0f, 1.0f, (float) (H - 3)));
    }
}

//==============================================================================
void Overview::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (edgeAt (e.position.x) != 0 ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::PointingHandCursor);
}

void Overview::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    repaint();
}

void Overview::mouseDown (const juce::MouseEvent& e)
{
    if (analysis == nullptr)
        return;

    const double visible = visibleSeconds();
    if (const int edge = edgeAt (e.position.x); edge != 0)
    {
        dragMode = edge;
        // The opposite end of the view stays put during the drag. The press itself moves nothing.
        anchorTime = edge < 0 ? noteView.view.viewStart + visible : noteView.view.viewStart;
        return;
    }

    dragMode = 0;
    // Inside the frame the offset keeps the grabbed point under the pointer, so the press causes
    // no jump. Outside, half the visible span centres the view on the click: with 8 s visible, a
    // click at 30 asks for 26 to 34.
    grabOffset = frameBounds().contains (e.position) ? timeAt (e.position.x) - noteView.view.viewStart : visible / 2.0;
    moveFrameTo (e.position.x);
}

void Overview::moveFrameTo (double x)
{
    const double t = timeAt (x) - grabOffset;
    noteView.showTimeRange (t, t + visibleSeconds());
    repaint();
}

void Overview::mouseDrag (const juce::MouseEvent& e)
{
    if (analysis == nullptr)
        return;
    if (dragMode == 0)
    {
        moveFrameTo (e.position.x);
        return;
    }

    // The least span is about eight strip pixels' worth of time, but not under 0.25 s. It also
    // stops the dragged end from crossing the anchored one and turning the range round.
    const double shortest = std::max (0.25, takeSpan() * 8.0 / std::max (getWidth() - 56, 1));
    const double t = timeAt (e.position.x);
    if (dragMode > 0)
        noteView.showTimeRange (anchorTime, std::max (anchorTime + shortest, t));
    else
        noteView.showTimeRange (std::min (anchorTime - shortest, t), anchorTime);
    repaint();
}

void Overview::mouseUp (const juce::MouseEvent&)
{
    dragMode = 0;
}

void Overview::mouseDoubleClick (const juce::MouseEvent&)
{
    noteView.fitAll();
}

void Overview::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const double t = timeAt (e.position.x);
    // The pointer's time as an x in the note view, so that the zoom can hold that time in place. A
    // time outside the visible roll has no such x, and -1 is passed instead.
    double anchor = (t - noteView.view.viewStart) * noteView.view.pixelsPerSecond + NoteView::keyboardWidth;
    if (anchor < NoteView::keyboardWidth || anchor > noteView.getWidth())
        anchor = -1.0;
    // The stronger axis wins, the horizontal one with its sign turned. Through exp, opposite turns
    // cancel: 0.2 gives a factor of about 1.35 and -0.2 about 0.74.
    const float amount = std::abs (wheel.deltaY) >= std::abs (wheel.deltaX) ? wheel.deltaY : -wheel.deltaX;
    noteView.zoomTime (std::exp (amount * 1.5), (float) anchor);
}
