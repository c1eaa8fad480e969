/*
 * Works out the bars in view, the seconds step and the label stride once per paint and hands the
 * same values to the grid and the ruler, so a strong grid line meets its label. An empty bar list
 * is the signal for both to fall back to a grid in seconds. Note layers are drawn under a clip
 * that keeps them off the ruler and the keyboard; those two come after the clip is lifted and
 * cover their own margins. The waveform path is kept between paints and rebuilt when its key
 * changes.
 */
#include "noteeditor/NoteView.h"
#include "noteeditor/NoteViewDrawing.h"

#include "analysis/LiveLine.h"
#include "ui/Typefaces.h"

#include <algorithm>
#include <cmath>

// The roll's paint in one pass, back to front, and the layers around the
// notes: rows, grid, live line, ruler, keyboard and the gesture previews.
// The notes, the pitch lines and the cards have files of their own.

namespace
{
using namespace rollColours;

constexpr float slackPixels = 300.0f; // what is drawn beyond the clip on each side
// Frames are 0.01 s long in liveLinePath, so this is the last frame before three hours.
constexpr int lastLiveFrame = 1079999;

/** The smallest power of two of bars whose labels stand at least 34 px apart, at most 256. */
int labelStrideFor (const std::vector<BarMark>& bars, double pixelsPerSecond)
{
    // Zero means that no bar with a positive length has been found yet.
    double shortest = 0.0;
    for (const auto& bar : bars)
        if (bar.length > 0.0 && (shortest <= 0.0 || bar.length < shortest))
            shortest = bar.length;
    int stride = 1;
    // Bars of 2 s at 5 px/s are 10 px wide: strides 1 and 2 give 10 and 20 px, and 4 gives 40 px
    // and stops. The cap at 256 also ends the loop when no bar has a positive length.
    while (stride < 256 && stride * shortest * pixelsPerSecond < 34.0)
        stride *= 2;
    return stride;
}

bool labelled (const BarMark& bar, int stride)
{
    // Counted from bar 1, which is labelled at any stride. The second modulo keeps the remainder
    // positive for numbers below 1: with stride 4, bar -3 gives 0 and is labelled, bar -2 gives 1
    // and is not.
    return (((int64_t) bar.number - 1) % stride + stride) % stride == 0;
}

// Centres a line one pixel wide on x without rounding x to a whole pixel, so lines keep their
// exact spacing while the view scrolls.
void column (juce::Graphics& g, double x, float top, float height)
{
    g.fillRect (juce::Rectangle<float> ((float) x - 0.5f, top, 1.0f, height));
}
} // namespace

//==============================================================================
double NoteView::gridStepFor (double pixelsPerSecond) noexcept
{
    // The steps must stay in rising order, as the first one at least 70 px wide wins. At 100 px/s,
    // 0.5 s is 50 px and too narrow, so the step is 1 s.
    for (const double d : { 0.1, 0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0 })
        if (d * pixelsPerSecond >= 70.0)
            return d;
    // Reached below about 2.33 px/s, where even 30 s is under 70 px; the lines may then stand
    // closer than that.
    return 60.0;
}

juce::String NoteView::gridLabel (double t, double step)
{
    // A step of 0.1 needs one decimal; 0.25 and 0.5 get two, since 0.25 would lose its last digit
    // with one.
    if (step < 1.0)
        return juce::String (t, step < 0.25 ? 1 : 2);
    return timeText (t);
}

void NoteView::paint (juce::Graphics& g)
{
    ++paintCount;
    const int w = getWidth(), h = getHeight();
    const auto clip = g.getClipBounds();
    // Widened past the clip for shapes that start outside it and reach in, but held between the
    // keyboard and the right edge.
    const float left = std::max ((float) keyboardWidth, (float) clip.getX() - slackPixels);
    const float right = std::min ((float) w, (float) clip.getRight() + slackPixels);

    g.fillAll (background);

    // The floor at zero keeps the time span from going negative when the component is narrower
    // than the keyboard.
    const double visible = std::max (0, w - keyboardWidth) / view.pixelsPerSecond;
    const auto bars = beatGrid.on ? beatGrid.barsIn (view.viewStart, view.viewStart + visible) : std::vector<BarMark>();
    const double gridStep = gridStepFor (view.pixelsPerSecond);
    const int stride = labelStrideFor (bars, view.pixelsPerSecond);
    paintRowsAndGrid (g, bars, gridStep, stride);

    g.saveState();
    // Everything up to restoreState is cut to the roll, so the layers need not stop at its edges
    // themselves.
    g.reduceClipRegion (keyboardWidth, rulerHeight, std::max (0, w - keyboardWidth), std::max (0, h - rulerHeight));

    // Built before the other layers because whether it is empty also decides if the empty text is
    // shown.
    const auto live = liveLinePath();

    const bool summarised = analysis != nullptr
                            && std::any_of (analysis->peaks.begin(), analysis->peaks.end(), [] (const auto& level) { return ! level->empty(); });
    if (summarised)
    {
        // Whatever buildWaveform comes to depend on must be part of this key, or a stale shape
        // stays on screen. The playhead is not in it, so playback repaints reuse the path.
        const WaveformKey key { analysis.get(), view.viewStart, view.pixelsPerSecond, view.topPitch,
                                view.pixelsPerSemitone, w, h, levelGeneration };
        if (! (key == waveformKey))
        {
            buildWaveform (w, h);
            waveformKey = key;
        }
        g.setColour (ink.withAlpha (0.03f));
        g.fillPath (waveform);
    }

    if (analysis != nullptr)
    {
        const auto [first, end] = notesInColumns (left - 4.0, right + 4.0);
        const auto pending = editedNoteFlags (first, end);
        paintNoiseMarks (g, left, right);
        paintOtherAndHarmonyNotes (g, left, right);
        paintNotes (g, left, right, pending);
        paintSungPlaces (g, left, right);
        paintSyllables (g, left, right);
        // Last of these layers, so the lines lie over the notes. It reads analysis without a check
        // and must stay inside this branch.
        paintPitchLines (g, left, right);
    }
    else if (live.isEmpty() && progress < 0.0)
    {
        const juce::Rectangle<float> roll ((float) keyboardWidth, (float) rulerHeight, (float) (w - keyboardWidth),
                                           (float) (h - rulerHeight));
        g.setColour (muted);
        g.setFont (mediumFont (14.0f));
        // Trimming 22 px off the bottom lifts the centre by 11 px, and trimming 24 px off the top
        // lowers the second line by 12 px, so the two lines stand 23 px apart.
        g.drawText (emptyText, formatsText.isNotEmpty() ? roll.withTrimmedBottom (22.0f) : roll,
                    juce::Justification::centred, true);
        if (formatsText.isNotEmpty())
        {
            g.setColour (faint);
            g.setFont (regularFont (12.0f));
            g.drawText (formatsText, roll.withTrimmedTop (24.0f), juce::Justification::centred, true);
        }
    }

    if (! live.isEmpty())
    {
        g.setColour (ink.withAlpha (0.5f));
        g.strokePath (live, juce::PathStrokeType (1.0f));
    }

    // Tested once here and passed to paintRuler, so both parts of the playhead appear and vanish
    // together.
    const double playheadX = timeToX (playhead);
    const bool playheadShown = playheadX >= keyboardWidth && playheadX <= w;
    if (playheadShown)
    {
        g.setColour (ink.withAlpha (playing ? 0.95f : 0.4f));
        // The clip cuts off the part above the roll; paintRuler draws that piece again over its
        // own background.
        column (g, playheadX, 0.0f, (float) h);
    }
    g.restoreState();

    paintRuler (g, bars, gridStep, stride, playheadShown);
    paintKeyboard (g);

    if (dragMode == 7)
    {
        const double offset = analysis != nullptr ? analysis->startTime : 0.0;
        // The drag may run leftwards, so start and end are put in order here. Both count from the
        // analysis start, hence the offset.
        const double x0 = timeToX (offset + std::min (newNoteStart, newNoteEnd));
        const double x1 = timeToX (offset + std::max (newNoteStart, newNoteEnd));
        // A row's top edge is the y of the pitch one above it. One pixel is left free above and
        // below, and the width is at least 2 px so that a drag just begun can be seen.
        const juce::Rectangle<float> r ((float) x0, (float) pitchToY (newNotePitch + 1.0) + 1.0f,
                                        (float) std::max (x1 - x0, 2.0), view.pixelsPerSemitone - 2.0f);
        g.setColour (ink.withAlpha (0.25f));
        g.fillRoundedRectangle (r, 2.5f);
        g.setColour (ink.withAlpha (0.9f));
        g.drawRoundedRectangle (r.reduced (0.5f), 2.5f, 1.5f);
    }

    if (dragMode == 4 && ! lasso.isEmpty())
    {
        g.setColour (paper.withAlpha (0.08f));
        g.fillRect (lasso);
        g.setColour (paper.withAlpha (0.6f));
        g.drawRect (lasso, 1.0f);
    }

    if (tool == 4 && analysis != nullptr)
        paintSpeedStrip (g);
    paintTooltips (g);
    paintHintAndStatus (g);
    paintProgressCard (g);
}

//==============================================================================
void NoteView::paintRowsAndGrid (juce::Graphics& g, const std::vector<BarMark>& bars, double gridStep, int stride)
{
    const int w = getWidth(), h = getHeight();
    const float rollWidth = (float) (w - keyboardWidth);
    const int top = (int) std::floor (view.topPitch);
    // One row more than the view needs. With topPitch 72.5, 10 px per semitone and a 400 px roll,
    // the lower edge is at 32.5, so rows 72 down to 31 are drawn.
    const int bottom = (int) std::floor (view.topPitch - (h - rulerHeight) / view.pixelsPerSemitone) - 1;
    for (int n = top; n >= bottom; --n)
    {
        const float y = (float) pitchToY (n + 1.0);
        if (! isBlackKey (n))
        {
            g.setColour (ink.withAlpha (0.022f));
            g.fillRect (juce::Rectangle<float> ((float) keyboardWidth, y, rollWidth, view.pixelsPerSemitone));
        }
        // The second modulo keeps the class in 0 to 11 for negative pitches too. The line runs
        // along the lower edge of the C row, where the octave begins.
        if (((n % 12) + 12) % 12 == 0)
        {
            g.setColour (ink.withAlpha (0.075f));
            g.fillRect (juce::Rectangle<float> ((float) keyboardWidth, y + view.pixelsPerSemitone - 1.0f, rollWidth, 1.0f));
        }
    }

    const float gridTop = (float) rulerHeight, gridHeight = (float) (h - rulerHeight);
    if (bars.empty())
    {
        g.setColour (ink.withAlpha (0.045f));
        const double end = xToTime (w);
        // Starts at the first multiple of the step inside the roll: with a step of 0.5 s and the
        // left edge at 3.2 s, k is 7 and the line is at 3.5 s. Multiplying k avoids the rounding
        // drift of a running sum.
        for (auto k = (int64_t) std::ceil (xToTime (keyboardWidth) / gridStep); k * gridStep <= end; ++k)
            column (g, timeToX ((double) k * gridStep), gridTop, gridHeight);
        return;
    }

    for (const auto& bar : bars)
    {
        // Written as a negation so that a NaN length is skipped as well; the beat count is a
        // divisor below.
        if (! (bar.length > 0.0) || bar.beatsPerBar <= 0)
            continue;
        const double beat = bar.length / bar.beatsPerBar;
        double step = beat / 4.0;
        if (step * view.pixelsPerSecond < 12.0)
            step = beat * view.pixelsPerSecond >= 12.0 ? beat : bar.length;
        const int lines = std::max (1, (int) std::lround (bar.length / step));
        // When the step is a whole bar this ratio can round to zero, and the floor of 1 keeps the
        // modulo below from dividing by zero.
        const int beatEvery = std::max (1, (int) std::lround (beat / step));
        for (int j = 0; j < lines; ++j)
        {
            const double x = timeToX (bar.start + j * step);
            if (x < keyboardWidth)
                continue;
            // x rises with j, so the rest of this bar is out of view too, whereas a line left of
            // the roll may be followed by visible ones.
            if (x > w)
                break;
            // From strongest to faintest: a bar with a label in the ruler, another bar, a beat, a
            // quarter beat.
            const float alpha = j == 0 ? (labelled (bar, stride) ? 0.12f : 0.07f) : j % beatEvery == 0 ? 0.04f : 0.018f;
            g.setColour (ink.withAlpha (alpha));
            column (g, x, gridTop, gridHeight);
        }
    }
}

juce::Path NoteView::liveLinePath() const
{
    juce::Path path;
    if (liveLine == nullptr)
        return path;

    // Clamped as doubles before the cast, since converting an out-of-range double to an integer is
    // undefined. The limits reach one frame past either end, so a view wholly before or after the
    // frames gives last < first and an empty path.
    const auto first = (int64_t) juce::jlimit (0.0, lastLiveFrame + 1.0, std::floor (xToTime (keyboardWidth) / 0.01));
    const auto last = (int64_t) juce::jlimit (-1.0, (double) lastLiveFrame, std::ceil (xToTime (getWidth()) / 0.01));
    if (last < first)
        return path;
    rollDrawing::addBrokenLine (path, (size_t) (last - first + 1), [&] (size_t k) -> std::optional<juce::Point<float>>
    {
        const auto i = first + (int64_t) k;
        const float f0 = liveLine->frame (i);
        // Zero, negative and NaN frequencies give no point.
        if (! (f0 > 0.0f))
            return {};
        // 440 Hz becomes pitch 69, and the added 0.5 puts the point in the middle of that row,
        // which spans 69 to 70.
        return juce::Point<float> ((float) timeToX ((double) i * 0.01), (float) pitchToY (12.0 * std::log2 (f0 / 440.0) + 69.0 + 0.5));
    });
    return path;
}

//==============================================================================
void NoteView::paintRuler (juce::Graphics& g, const std::vector<BarMark>& bars, double gridStep, int stride, bool playheadShown)
{
    const int w = getWidth();
    g.setColour (ruler);
    g.fillRect (0, 0, w, rulerHeight);
    g.setFont (monoFont (10.5f));

    if (! bars.empty())
    {
        for (const auto& bar : bars)
        {
            const double x = timeToX (bar.start);
            // Relies on the bars being in order of time.
            if (x > w)
                break;
            // Bars numbered zero or less get neither label nor tick, though their beats are still
            // marked below.
            if (x >= keyboardWidth && bar.number > 0)
            {
                if (labelled (bar, stride))
                {
                    g.setColour (dim);
                    g.drawText (juce::String (bar.number), juce::Rectangle<float> ((float) x + 5.0f, 0.0f, 60.0f, 23.0f),
                                juce::Justification::centredLeft, false);
                    g.setColour (line);
                    column (g, x, 18.0f, 8.0f);
                }
                else
                {
                    g.setColour (line);
                    column (g, x, 21.0f, 5.0f);
                }
            }
            // The same 12 px limit as in paintRowsAndGrid, so beat ticks appear just when the grid
            // shows beats.
            if (bar.beatsPerBar > 0 && bar.length > 0.0 && bar.length / bar.beatsPerBar * view.pixelsPerSecond >= 12.0)
            {
                g.setColour (rule);
                const double beat = bar.length / bar.beatsPerBar;
                // Starts at 1 because beat 0 is the bar itself. Each beat is tested on its own, as
                // a bar that begins left of the roll can still have beats in view.
                for (int j = 1; j < bar.beatsPerBar; ++j)
                    if (const double bx = timeToX (bar.start + j * beat); bx >= keyboardWidth && bx <= w)
                        column (g, bx, 23.0f, 3.0f);
            }
        }
    }
    else
    {
        const double end = xToTime (w);
        // Must step through the same multiples as the seconds grid, or the labels leave their
        // lines.
        for (auto k = (int64_t) std::ceil (xToTime (keyboardWidth) / gridStep); k * gridStep <= end; ++k)
        {
            const double t = (double) k * gridStep, x = timeToX (t);
            g.setColour (dim);
            g.drawText (gridLabel (t, gridStep), juce::Rectangle<float> ((float) x + 5.0f, 0.0f, 60.0f, 23.0f),
                        juce::Justification::centredLeft, false);
            g.setColour (line);
            column (g, x, 20.0f, 6.0f);
        }
    }

    if (playRange.start < playRange.end)
    {
        // Cut to the roll on both sides; a range wholly out of view ends up with x1 <= x0 and is
        // not drawn.
        const double x0 = std::max ((double) keyboardWidth, timeToX (playRange.start));
        const double x1 = std::min ((double) w, timeToX (playRange.end));
        if (x1 > x0)
        {
            const juce::Rectangle<float> box ((float) x0, 3.0f, (float) (x1 - x0), 19.0f);
            g.setColour (playRange.on ? accent.withAlpha (0.45f) : line.withAlpha (0.6f));
            g.fillRoundedRectangle (box, 2.0f);
            g.setColour (playRange.on ? accent : faint);
            g.drawRoundedRectangle (box.reduced (0.5f), 2.0f, 1.0f);
        }
    }

    g.setColour (rule);
    g.fillRect (0, rulerHeight - 1, w, 1);

    if (playheadShown)
    {
        const float x = (float) timeToX (playhead);
        // The same opacity as in paint, so the line runs on unbroken into the roll.
        g.setColour (ink.withAlpha (playing ? 0.95f : 0.4f));
        column (g, x, 0.0f, (float) rulerHeight);
        juce::Path triangle;
        triangle.addTriangle (x - 4.5f, 0.0f, x + 4.5f, 0.0f, x, 6.0f);
        g.fillPath (triangle);
    }
}

void NoteView::paintKeyboard (juce::Graphics& g)
{
    const int h = getHeight();
    g.saveState();
    g.reduceClipRegion (0, rulerHeight, keyboardWidth, std::max (0, h - rulerHeight));
    g.setColour (ruler);
    g.fillRect (0, rulerHeight, keyboardWidth, h - rulerHeight);

    const float pps = view.pixelsPerSemitone;
    // From 12.5 px per row a name must fit its own row. Below that only some rows are named, so
    // the text may be taller than a row: at 5 px the size is 9.
    g.setFont (pps >= 12.5f ? regularFont (std::min (11.0f, pps - 1.5f)) : regularFont (std::min (10.5f, 2.0f * pps - 1.0f)));
    // The edited pitch is rounded to its nearest row, so 60.4 lights row 60. The index is checked
    // against the notes first, and -1000 stands for no hovered row.
    const int hovered = analysis != nullptr && hoverNote >= 0 && hoverNote < (int) analysis->notes.size()
                            ? (int) std::lround (editedPitch (hoverNote))
                            : -1000;
    const int top = (int) std::floor (view.topPitch);
    const int bottom = (int) std::floor (view.topPitch - (h - rulerHeight) / pps) - 1;
    for (int n = top; n >= bottom; --n)
    {
        const juce::Rectangle<float> row (0.0f, (float) pitchToY (n + 1.0), 55.0f, pps);
        const int pitchClass = ((n % 12) + 12) % 12;
        if (n == hovered)
        {
            g.setColour (hover);
            g.fillRoundedRectangle (row.reduced (4.0f, 1.0f), 3.0f);
        }
        else if (pitchClass == 0)
        {
            g.setColour (ink.withAlpha (0.03f));
            g.fillRect (row);
        }

        // Names thin out as rows shrink: all rows from 12.5 px, C, E, G and A from 6.5 px, C and G
        // from 4.5 px. The hovered row is named at any size.
        const bool named = pps >= 12.5f || (pps >= 6.5f && (pitchClass == 0 || pitchClass == 4 || pitchClass == 7 || pitchClass == 9))
                           || (pps >= 4.5f && (pitchClass == 0 || pitchClass == 7)) || n == hovered;
        if (! named)
            continue;
        g.setColour (n == hovered ? paper : pitchClass == 0 ? muted : isBlackKey (n) ? faint : dim);
        g.drawText (noteName (n), row.withTrimmedRight (10.0f), juce::Justification::centredRight, false);
    }
    g.setColour (rule);
    g.fillRect (55, rulerHeight, 1, h - rulerHeight);
    g.restoreState();
    // The corner lies above the keyboard's clip, so it is filled after the restore. It also covers
    // what the ruler spills to the left, such as half of the playhead's triangle at the roll's
    // edge.
    g.setColour (ruler);
    g.fillRect (0, 0, keyboardWidth, rulerHeight);
}
