/*
 * Maps seconds and pitches to pixels and back through the current view, and answers from that
 * mapping which item lies under a point. Note rectangles follow a running move or edge drag, so a
 * hit test finds a note where the gesture has put it. Searches by time go through an index that is
 * built on demand and holds the latest end reached so far; two binary searches turn a time span
 * into an index range. Such a range can also hold items that miss the span, so each candidate
 * still needs its own test.
 */
#include "noteeditor/NoteView.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Where things stand on the roll: the coordinate conversions, the
// rectangles of notes, ghost notes, harmony notes and noise marks, the hit
// tests the gestures use, and snapping a time to the beats.

namespace
{
constexpr float edgeGrabPixels = 7.0f;   // a press this near a note's end grabs the edge
constexpr float edgeSlackPixels = 2.0f;  // and this far above or below the note
// A narrower note has no edges to grab. At 20 px the two 7 px zones inside the note still leave 6
// px in the middle for moving it.
constexpr float narrowestEdgedNote = 20.0f;
// How far past a hit test's point a note's time span is looked for: the
// rectangle's 2 px least width, the 1 px it is grown by, the edge's reach.
constexpr double noteSlackPixels = 6.0;
constexpr double edgeSlackSearchPixels = edgeGrabPixels + 6.0;

/** The first ... end - 1 of items in start order that may reach into
    from ... to, given the latest end of items 0 ... i and the start of item i. */
template <typename StartOf>
std::pair<size_t, size_t> searchByTime (const std::vector<double>& endsSoFar, StartOf&& startOf, double from, double to)
{
    // Searching endsSoFar works because a running maximum cannot fall. For items 0-1, 0.5-5, 2-3
    // and 6-7 it holds 1, 5, 5, 7; asking for 4 to 6.5 gives first 1 and end 4. Item 2 is in that
    // range although it ended at 3.
    const size_t count = endsSoFar.size();
    if (! (from <= to)) // either bound NaN: search nothing out
        return { 0, count };
    const auto first = (size_t) (std::lower_bound (endsSoFar.begin(), endsSoFar.end(), from) - endsSoFar.begin());
    // Starting at first keeps the range from turning inside out: when that item already starts
    // after to, the result is empty.
    size_t lo = first, hi = count;
    while (lo < hi) // the first item starting after to
    {
        const size_t mid = lo + (hi - lo) / 2;
        if (startOf (mid) > to)
            hi = mid;
        else
            lo = mid + 1;
    }
    return { first, lo };
}

/** The rectangle of a span x0 ... x1 one semitone high under pitch, at least 2 px high. */
juce::Rectangle<float> spanBounds (const NoteView& view, double x0, double x1, double pitch)
{
    // Pitch p fills the row from p to p + 1, so the top comes from p + 1. The pixel taken off on
    // each side keeps neighbouring rows apart: 12 px per semitone gives a bar 10 px high.
    return { (float) x0, (float) view.pitchToY (pitch + 1.0) + 1.0f, (float) std::max (x1 - x0 - 1.0, 2.0),
             std::max (view.view.pixelsPerSemitone - 2.0f, 2.0f) };
}
} // namespace

// The view's start falls on the keyboard's right edge. At 100 px per second, a time 2 s after
// viewStart stands 200 px right of it.
double NoteView::timeToX (double t) const noexcept
{
    return (t - view.viewStart) * view.pixelsPerSecond + keyboardWidth;
}

// The inverse of timeToX. An x over the keyboard gives a time before viewStart, which is why
// several gestures clamp x to keyboardWidth first.
double NoteView::xToTime (double x) const noexcept
{
    return (x - keyboardWidth) / view.pixelsPerSecond + view.viewStart;
}

// Pitch rises as y falls, and topPitch lies on the ruler's lower edge.
double NoteView::pitchToY (double p) const noexcept
{
    return (view.topPitch - p) * view.pixelsPerSemitone + rulerHeight;
}

double NoteView::visibleSeconds() const noexcept
{
    // Uses the scale of target, not of view as the conversions above do, so the two disagree while
    // those scales differ.
    return juce::jmax (0, getWidth() - keyboardWidth) / target.pixelsPerSecond;
}

//==============================================================================
juce::Rectangle<float> NoteView::noteBounds (int i) const
{
    if (analysis == nullptr || i < 0 || i >= (int) analysis->notes.size())
        return {};

    const auto& note = analysis->notes[(size_t) i];
    double start = note.start, end = note.start + note.duration;
    // An edge drag replaces both ends by the previewed ones; a move shifts each selected note. The
    // binary search needs selection in ascending order.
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

    // Note times count from the start of the analysis, while timeToX takes times on the view's own
    // axis.
    const double offset = analysis->startTime;
    const double left = timeToX (offset + start);
    const double right = timeToX (offset + end);
    return { (float) left, (float) pitchToY (editedPitch (i) + 1.0) + 1.0f, (float) juce::jmax (right - left - 1.0, 2.0),
             view.pixelsPerSemitone - 2.0f };
}

const NoteView::TimeIndex& NoteView::timeIndexOfAnalysis() const
{
    // A cache refilled from a const method. The reference handed out stays good only until the
    // next rebuild overwrites it.
    auto& index = timeIndex;
    const auto& notes = analysis->notes;
    const auto& segments = analysis->voicedSegments;
    // Neither pointer ordering before the other means both share one owner. The weak pointer keeps
    // the control block from being reused, so a new analysis cannot pass for the old one. The data
    // pointer and the counts also notice arrays that were replaced or resized; times must not be
    // rewritten in place.
    const bool same = ! index.of.expired() && ! index.of.owner_before (analysis) && ! analysis.owner_before (index.of)
                      && index.notesData == (const void*) notes.data() && index.noteCount == notes.size()
                      && index.segmentCount == segments.size();
    if (same)
        return index;

    index = {};
    index.of = analysis;
    index.notesData = notes.data();
    index.noteCount = notes.size();
    index.segmentCount = segments.size();

    index.notesInOrder = true;
    index.noteEndsSoFar.resize (notes.size());
    double latest = -std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& note = notes[i];
        // Comparisons with NaN are false, so finiteness has to be tested separately from the
        // order.
        if (! std::isfinite (note.start) || ! std::isfinite (note.duration) || (i > 0 && note.start < notes[i - 1].start))
            index.notesInOrder = false;
        // A negative duration counts as zero, which keeps an end from lying before its own start.
        latest = std::max (latest, note.start + std::max (note.duration, 0.0));
        index.noteEndsSoFar[i] = latest;
    }
    if (! index.notesInOrder)
        index.noteEndsSoFar.clear();

    // Segments in order of their first point, each with rising finite times.
    index.segmentsInOrder = true;
    index.segmentEndsSoFar.resize (segments.size());
    latest = -std::numeric_limits<double>::infinity();
    double lastStart = -std::numeric_limits<double>::infinity();
    for (size_t s = 0; s < segments.size() && index.segmentsInOrder; ++s)
    {
        const auto& segment = segments[s];
        // Each point is two numbers with the time first, so even positions hold times and an odd
        // number left over is ignored.
        const size_t count = segment.size() / 2;
        for (size_t k = 0; k < count; ++k)
            if (! std::isfinite (segment[2 * k]) || (k > 0 && ! (segment[2 * k] >= segment[2 * k - 2])))
                index.segmentsInOrder = false;
        if (count > 0)
        {
            if (segment[0] < lastStart)
                index.segmentsInOrder = false;
            lastStart = segment[0];
            // Times rise within a segment, so its last point is its end. An empty segment repeats
            // the end before it, which keeps the array from falling.
            latest = std::max (latest, segment[2 * (count - 1)]);
        }
        index.segmentEndsSoFar[s] = latest;
    }
    if (! index.segmentsInOrder)
        index.segmentEndsSoFar.clear();
    return index;
}

std::pair<size_t, size_t> NoteView::notesAcross (double from, double to) const
{
    if (analysis == nullptr)
        return {};
    const auto& index = timeIndexOfAnalysis();
    // Without order a binary search would miss notes, so the whole list is returned and the
    // caller's own test does the sorting out.
    if (! index.notesInOrder)
        return { 0, analysis->notes.size() };
    const auto& notes = analysis->notes;
    return searchByTime (index.noteEndsSoFar, [&] (size_t i) { return notes[i].start; }, from, to);
}

std::pair<size_t, size_t> NoteView::notesInColumns (double x0, double x1) const
{
    if (analysis == nullptr)
        return {};
    const size_t count = analysis->notes.size();
    const double offset = analysis->startTime;
    double from = xToTime (x0) - offset, to = xToTime (x1) - offset;
    if (dragMode == 3)
    {
        if (! std::isfinite (moveSeconds))
            return { 0, count };
        // The index knows stored times, not moved ones. With a move of 2 s to the right, a note
        // shown at 10 s is stored at 8 s, so the search is widened by 2 s on both sides.
        from -= std::abs (moveSeconds);
        to += std::abs (moveSeconds);
    }
    auto range = notesAcross (from, to);
    if (dragMode == 6 && edgeNote >= 0 && (size_t) edgeNote < count)
    {
        // A dragged edge can carry its note far from its stored time, so the note is added by
        // index, along with whatever lies between it and the range.
        range.first = std::min (range.first, (size_t) edgeNote);
        range.second = std::max (range.second, (size_t) edgeNote + 1);
    }
    return range;
}

std::pair<size_t, size_t> NoteView::voicedSegmentsAcross (double from, double to) const
{
    if (analysis == nullptr)
        return {};
    const auto& index = timeIndexOfAnalysis();
    const auto& segments = analysis->voicedSegments;
    if (! index.segmentsInOrder)
        return { 0, segments.size() };
    // An empty segment starts where the one before it does: it never ends the search early.
    const auto startOf = [&] (size_t s)
    {
        // Steps back to the nearest segment that has a point. Empty segments at the front give
        // minus infinity, which keeps the starts in rising order for the search.
        while (s > 0 && segments[s].size() < 2)
            --s;
        return segments[s].size() < 2 ? -std::numeric_limits<double>::infinity() : segments[s][0];
    };
    return searchByTime (index.segmentEndsSoFar, startOf, from, to);
}

int NoteView::noteAt (juce::Point<float> p) const
{
    if (analysis == nullptr)
        return -1;

    // The loop runs backwards so that the later note wins where two overlap.
    const auto [first, end] = notesInColumns (p.x - noteSlackPixels, p.x + noteSlackPixels);
    for (int i = (int) end; --i >= (int) first;)
        if (noteBounds (i).expanded (1.0f).contains (p))
            return i;
    return -1;
}

NoteView::NoteEdge NoteView::noteEdgeAt (juce::Point<float> p) const
{
    if (analysis == nullptr || ! onSetNoteRange)
        return {};

    const auto [first, end] = notesInColumns (p.x - edgeSlackSearchPixels, p.x + edgeSlackSearchPixels);
    for (int i = (int) end; --i >= (int) first;)
    {
        const auto r = noteBounds (i);
        if (r.getWidth() < narrowestEdgedNote || p.y < r.getY() - edgeSlackPixels || p.y > r.getBottom() + edgeSlackPixels)
            continue;
        // The grab zone reaches 7 px to both sides of an edge. Where two notes meet, the later one
        // is tested first, so its start wins over the earlier one's end.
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
        // Ghost note times are used without the analysis offset, so they must already be on the
        // view's axis.
        if (spanBounds (*this, timeToX (note.start), timeToX (note.end), note.pitch).expanded (1.0f).contains (p))
            return i;
    }
    return -1;
}

juce::Rectangle<float> NoteView::harmonyNoteBounds (const HarmonyNote& note, double pitch) const
{
    // The pitch is a separate argument, so a note can be placed at another height than its own.
    const double offset = analysis != nullptr ? analysis->startTime : 0.0;
    return spanBounds (*this, timeToX (offset + note.start), timeToX (offset + note.end), pitch);
}

juce::Rectangle<float> NoteView::noiseMarkBounds (const NoiseSegment& span) const
{
    if (analysis == nullptr || span.note < 0 || span.note >= (int) analysis->notes.size())
        return {};

    const double offset = analysis->startTime;
    // Frames are 0.01 s long: frame 150 lies 1.5 s into the analysis.
    const double left = timeToX (offset + (double) span.firstFrame * 0.01);
    const double right = timeToX (offset + (double) span.endFrame * 0.01);
    const float height = std::max ((view.pixelsPerSemitone - 2.0f) / 3.0f, 3.0f);
    // The mark sits on the lower edge of the note's body. At 14 px per semitone the body covers 1
    // to 13 px of its row and the 4 px mark covers 9 to 13.
    const double top = pitchToY (editedPitch (span.note) + 1.0) + view.pixelsPerSemitone - 1.0 - height;
    return { (float) left, (float) top, (float) std::max (right - left, 2.0), height };
}

juce::Rectangle<float> NoteView::speedStripBounds() const
{
    // 22 percent of the roll's height, kept between 50 and 90 px: a roll 300 px high gets a 66 px
    // strip.
    const float height = (float) std::min (std::max ((getHeight() - rulerHeight) * 0.22, 50.0), 90.0);
    return { (float) keyboardWidth, (float) getHeight() - height, (float) (getWidth() - keyboardWidth), height };
}

//==============================================================================
double NoteView::snapTime (double t) const
{
    const auto& grid = beatGrid;
    // Written as a negated comparison so that a NaN beat length also leaves the time as it is.
    if (! grid.on || ! (grid.beatLength > 0.0) || ! std::isfinite (t))
        return t;

    for (const auto& bar : grid.barsIn (t - 4.0, t + 4.0))
    {
        if (bar.beatsPerBar <= 0)
            continue;
        const double beat = bar.length / bar.beatsPerBar;
        // Half a beat of slack on both sides lets a time just outside the bar still snap to its
        // ends. In a bar from 10 s, 2 s long with 4 beats, 11.3 s lies at beat 2.6 and goes to
        // 11.5 s.
        if (beat > 0.0 && t >= bar.start - beat / 2.0 && t <= bar.start + bar.length + beat / 2.0)
            return bar.start + std::round ((t - bar.start) / beat) * beat;
    }
    // With no usable bar near t, an even grid of beatLength counted from origin takes over.
    return grid.origin + std::round ((t - grid.origin) / grid.beatLength) * grid.beatLength;
}
