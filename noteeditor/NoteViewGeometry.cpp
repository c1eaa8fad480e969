#include "noteeditor/NoteView.h"

#include <algorithm>
#include <cmath>

// Where things stand on the roll: the coordinate conversions, the
// rectangles of notes, ghost notes, harmony notes and noise marks, the hit
// tests the gestures use, and snapping a time to the beats.

namespace
{
constexpr float edgeGrabPixels = 7.0f;   // a press this near a note's end grabs the edge
constexpr float edgeSlackPixels = 2.0f;  // and this far above or below the note
constexpr float narrowestEdgedNote = 20.0f;

/** The rectangle of a span x0 ... x1 one semitone high under pitch, at least 2 px high. */
juce::Rectangle<float> spanBounds (const NoteView& view, double x0, double x1, double pitch)
{
    return { (float) x0, (float) view.pitchToY (pitch + 1.0) + 1.0f, (float) std::max (x1 - x0 - 1.0, 2.0),
             std::max (view.view.pixelsPerSemitone - 2.0f, 2.0f) };
}
} // namespace

double NoteView::timeToX (double t) const noexcept
{
    return (t - view.viewStart) * view.pixelsPerSecond + keyboardWidth;
}

double NoteView::xToTime (double x) const noexcept
{
    return (x - keyboardWidth) / view.pixelsPerSecond + view.viewStart;
}

double NoteView::pitchToY (double p) const noexcept
{
    return (view.topPitch - p) * view.pixelsPerSemitone + rulerHeight;
}

double NoteView::visibleSeconds() const noexcept
{
    return juce::jmax (0, getWidth() - keyboardWidth) / target.pixelsPerSecond;
}

//==============================================================================
juce::Rectangle<float> NoteView::noteBounds (int i) const
{
    if (analysis == nullptr || i < 0 || i >= (int) analysis->notes.size())
        return {};

    const auto& note = analysis->notes[(size_t) i];
    double start = note.start, end = note.start + note.duration;
    if (dragMode == 6 && edgeNote == i)
    {
        start = edgeStart;
        end = edgeEnd;
    }
    else if (dragMode == 3 && std::binary_search (selection.begin(), selection.end(), i))
    {
        start += moveSeconds;
        end += moveSeconds;
    }

    const double offset = analysis->startTime;
    const double left = timeToX (offset + start);
    const double right = timeToX (offset + end);
    return { (float) left, (float) pitchToY (editedPitch (i) + 1.0) + 1.0f, (float) juce::jmax (right - left - 1.0, 2.0),
             view.pixelsPerSemitone - 2.0f };
}

int NoteView::noteAt (juce::Point<float> p) const
{
    if (analysis == nullptr)
        return -1;

    for (int i = (int) analysis->notes.size(); --i >= 0;)
        if (noteBounds (i).expanded (1.0f).contains (p))
            return i;
    return -1;
}

NoteView::NoteEdge NoteView::noteEdgeAt (juce::Point<float> p) const
{
    if (analysis == nullptr || ! onSetNoteRange)
        return {};

    for (int i = (int) analysis->notes.size(); --i >= 0;)
    {
        const auto r = noteBounds (i);
        if (r.getWidth() < narrowestEdgedNote || p.y < r.getY() - edgeSlackPixels || p.y > r.getBottom() + edgeSlackPixels)
            continue;
        if (std::abs (p.x - r.getX()) <= edgeGrabPixels)
            return { i, false };
        if (std::abs (p.x - r.getRight()) <= edgeGrabPixels)
            return { i, true };
    }
    return {};
}

int NoteView::otherNoteAt (juce::Point<float> p) const
{
    if (p.y < (float) rulerHeight || p.x < (float) keyboardWidth)
        return -1;

    for (int i = (int) otherNotes.size(); --i >= 0;)
    {
        const auto& note = otherNotes[(size_t) i];
        if (spanBounds (*this, timeToX (note.start), timeToX (note.end), note.pitch).expanded (1.0f).contains (p))
            return i;
    }
    return -1;
}

juce::Rectangle<float> NoteView::harmonyNoteBounds (const HarmonyNote& note, double pitch) const
{
    const double offset = analysis != nullptr ? analysis->startTime : 0.0;
    return spanBounds (*this, timeToX (offset + note.start), timeToX (offset + note.end), pitch);
}

juce::Rectangle<float> NoteView::noiseMarkBounds (const NoiseSegment& span) const
{
    if (analysis == nullptr || span.note < 0 || span.note >= (int) analysis->notes.size())
        return {};

    const double offset = analysis->startTime;
    const double left = timeToX (offset + (double) span.firstFrame * 0.01);
    const double right = timeToX (offset + (double) span.endFrame * 0.01);
    const float height = std::max ((view.pixelsPerSemitone - 2.0f) / 3.0f, 3.0f);
    const double top = pitchToY (editedPitch (span.note) + 1.0) + view.pixelsPerSemitone - 1.0 - height;
    return { (float) left, (float) top, (float) std::max (right - left, 2.0), height };
}

juce::Rectangle<float> NoteView::speedStripBounds() const
{
    const float height = (float) std::min (std::max ((getHeight() - rulerHeight) * 0.22, 50.0), 90.0);
    return { (float) keyboardWidth, (float) getHeight() - height, (float) (getWidth() - keyboardWidth), height };
}

//==============================================================================
double NoteView::snapTime (double t) const
{
    const auto& grid = beatGrid;
    if (! grid.on || ! (grid.beatLength > 0.0) || ! std::isfinite (t))
        return t;

    for (const auto& bar : grid.barsIn (t - 4.0, t + 4.0))
    {
        if (bar.beatsPerBar <= 0)
            continue;
        const double beat = bar.length / bar.beatsPerBar;
        if (beat > 0.0 && t >= bar.start - beat / 2.0 && t <= bar.start + bar.length + beat / 2.0)
            return bar.start + std::round ((t - bar.start) / beat) * beat;
    }
    return grid.origin + std::round ((t - grid.origin) / grid.beatLength) * grid.beatLength;
}
