/*
 * Paints the overlays from the view's current state: each method reads members such as the edits,
 * the hover indices, the texts and the progress value, draws into the given graphics context and
 * changes none of those members. Notes, edits and rendered segments are tied together by note
 * index, so indices are range-checked before the note list is read. The tooltips, the hint, the
 * status chip and the progress card share one box style, and boxes holding variable text are sized
 * by measuring that text first. Drawing order matters, because the progress card dims whatever was
 * painted under it in the roll area.
 */
#include "noteeditor/NoteView.h"
#include "noteeditor/NoteViewDrawing.h"

#include "retune/Retuned.h"
#include "ui/Typefaces.h"

#include <algorithm>
#include <cmath>

// What the roll shows on top of everything: the retune-speed strip, the
// brush hint, the tooltips of a hovered mark or note, the hint, the status
// chip and the progress card.

namespace
{
using namespace rollColours;
using rollDrawing::strokeRound;

// Leaves the context's colour set to the border colour, so callers must set their own before
// drawing text.
void card (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour fill)
{
    g.setColour (fill);
    g.fillRoundedRectangle (box, 4.0f);
    // The half-pixel inset centres the 1 px stroke inside the box edge, which keeps the border
    // crisp and stops it spilling outside the box.
    g.setColour (line);
    g.drawRoundedRectangle (box.reduced (0.5f), 4.0f, 1.0f);
}

// Tells whether an edit moves any pitch value off its neutral setting: 0 for cents, correction and
// added vibrato, 1 for the vibrato and drift factors. The comparison is exact, so even a tiny
// change counts. Retune speed is left out on purpose of the test, which means an edit that only
// has a speed still returns false.
bool shapesThePitch (const NoteEdit& e)
{
    using juce::exactlyEqual;
    return ! exactlyEqual (e.cents, 0.0) || ! exactlyEqual (e.correction, 0.0) || ! exactlyEqual (e.vibrato, 1.0)
           || ! exactlyEqual (e.drift, 1.0) || ! exactlyEqual (e.addVibrato, 0.0);
}
} // namespace

//==============================================================================
void NoteView::paintSpeedStrip (juce::Graphics& g)
{
    // The analysis must be set before this is called, since its start time and notes are read
    // below without a null check.
    const auto strip = speedStripBounds();
    g.setColour (chip.withAlpha (0.9f));
    g.fillRect (strip);
    g.setColour (line);
    g.fillRect (strip.withHeight (1.0f));

    // Maps milliseconds linearly to a height, 0 at the top edge and 400 at the bottom. With a
    // strip 80 px high, 100 ms lies 20 px down. Values outside the range are clamped, so 600 ms is
    // drawn on the bottom edge.
    const auto yOf = [&] (double ms) { return strip.getY() + strip.getHeight() * (float) (juce::jlimit (0.0, 400.0, ms) / 400.0); };
    g.setFont (monoFont (9.5f));
    for (const int ms : { 0, 100, 200, 400 })
    {
        const float y = yOf (ms);
        g.setColour (rule);
        g.fillRect (juce::Rectangle<float> (strip.getX(), y, strip.getWidth(), 1.0f));
        g.setColour (dim);
        // Labels sit below their rule, except the one for 400 ms: its rule is on the strip's
        // bottom edge, so its label is lifted 12 px to stay inside.
        g.drawText (ms == 0 ? juce::String ("instant") : juce::String (ms) + " ms",
                    juce::Rectangle<float> (strip.getX() + 4.0f, ms == 400 ? y - 12.0f : y, 60.0f, 12.0f),
                    juce::Justification::centredLeft, false);
    }

    const double offset = analysis->startTime;
    const auto& notes = analysis->notes;
    bool anyShape = false;
    juce::Path curves;
    // Set once for all the flat lines in the loop. The curves are only collected there and stroked
    // afterwards in a stronger colour, so they lie over every flat line.
    g.setColour (ink.withAlpha (0.3f));
    for (const auto& [i, edit] : edits)
    {
        anyShape = anyShape || shapesThePitch (edit);
        if (i < 0 || i >= (int) notes.size())
            continue;
        const auto& n = notes[(size_t) i];
        const double x0 = timeToX (offset + n.start), x1 = timeToX (offset + n.start + n.duration);
        // Draws the note's single speed value as a 1 px line over its duration, skipped when the
        // note lies wholly left of the roll or right of the view.
        if (x1 >= keyboardWidth && x0 <= getWidth())
            g.fillRect (juce::Rectangle<float> ((float) x0, yOf (edit.speedMs), (float) (x1 - x0), 1.0f));

        // Inside this loop the name means the drawn speed values and hides the border colour of
        // the same name.
        const auto& line = edit.speedLine;
        const int firstFrame = edit.speedFirstFrame;
        rollDrawing::addBrokenLine (curves, line.size(), [&] (size_t k) -> std::optional<juce::Point<float>>
        {
            // NaN marks a frame without a drawn speed; returning no point breaks the curve there.
            if (std::isnan (line[k]))
                return {};
            // Frames are 10 ms apart and counted from the analysis start: with a first frame of
            // 150, entry 20 lies 1.70 s after it.
            return juce::Point<float> ((float) timeToX (offset + (firstFrame + (double) k) * 0.01), yOf (line[k]));
        });
    }
    g.setColour (ink.withAlpha (0.9f));
    strokeRound (g, curves, 1.4f);

    // The 70 px side inset clears the scale labels, which end 64 px from the left. Each row is
    // then cut off the top of what remains, so the order of the calls sets the order of the rows.
    auto texts = strip.reduced (70.0f, 4.0f);
    g.setColour (paper);
    g.setFont (semiBoldFont (11.5f));
    g.drawText ("Retune speed", texts.removeFromTop (15.0f), juce::Justification::centredLeft, true);
    g.setColour (muted);
    g.setFont (regularFont (11.0f));
    g.drawText ("Draw how fast the notes are pulled onto their pitch: high in this strip instant (the hard, robotic tune), "
                "low 400 ms (natural, the vibrato let through). Alt rubs out.",
                texts.removeFromTop (15.0f), juce::Justification::centredLeft, true);
    if (! anyShape)
    {
        g.setColour (paper);
        g.drawText ("Nothing to slow down yet: Hard tune the notes (or set Correction, Vibrato, Drift) first.",
                    texts.removeFromTop (15.0f), juce::Justification::centredLeft, true);
    }
}

//==============================================================================
void NoteView::paintTooltips (juce::Graphics& g)
{
    if (dragMode == 9 && brushHint.isNotEmpty())
    {
        const auto font = monoFont (11.0f);
        const juce::Rectangle<float> box (brushAt.x + 14.0f, brushAt.y - 26.0f, textWidth (font, brushHint) + 14.0f, 20.0f);
        g.setColour (chip.withAlpha (0.96f));
        g.fillRoundedRectangle (box, 4.0f);
        g.setColour (line);
        g.drawRoundedRectangle (box.reduced (0.5f), 4.0f, 1.0f);
        g.setColour (paper);
        g.setFont (font);
        g.drawText (brushHint, box, juce::Justification::centred, false);
    }

    // Comes after the brush hint, which needs no analysis and can therefore show without one.
    if (analysis == nullptr)
        return;

    const auto& notes = analysis->notes;
    const double offset = analysis->startTime;
    juce::String headline, detail;
    juce::Rectangle<float> anchor;

    // A hovered note takes precedence over a hovered noise mark.
    if (hoverNote >= 0 && hoverNote < (int) notes.size())
    {
        const auto& n = notes[(size_t) hoverNote];
        const double pitch = editedPitch (hoverNote);
        // Distance from the nearest semitone, the one named in the headline: 60.3 gives +30 c,
        // while 60.7 is named as 61 with -30 c.
        const double cents = (pitch - std::round (pitch)) * 100.0;
        headline = noteName ((int) std::lround (pitch));
        if ((size_t) hoverNote < clashLabels.size() && clashLabels[(size_t) hoverNote].isNotEmpty())
            detail << clashLabels[(size_t) hoverNote] << "   ";
        // Reasons are matched to notes by index, so they are used only when both lists have the
        // same length.
        if (checkReasons.size() == notes.size() && checkReasons[(size_t) hoverNote].isNotEmpty())
            detail << "check: " << checkReasons[(size_t) hoverNote] << "   ";
        // Velocity is shown as a level at half a dB per step around 110, so 110 reads 0 dB and 100
        // reads -5 dB.
        detail << juce::String (offset + n.start, 2) << " s   " << juce::String (std::lround (n.duration * 1000.0)) << " ms   "
               << (cents >= 0.0 ? "+" : "") << juce::String (std::lround (cents)) << " c   "
               << juce::String (std::lround ((n.velocity - 110) * 0.5)) << " dB";
        anchor = noteBounds (hoverNote);
    }
    else if (hoverNoise >= 0 && latestRender != nullptr && latestRender->isMadeFrom (analysis)
             && hoverNoise < (int) latestRender->segments.size())
    {
        const auto& span = latestRender->segments[(size_t) hoverNoise];
        if (span.note < 0 || span.note >= (int) notes.size())
            return;
        const bool sibilant = span.kind == 1;
        const auto edit = edits.find (span.note);
        // A note without an entry in the edits has its noises at 0 dB.
        const double level = edit == edits.end() ? 0.0 : sibilant ? edit->second.sibilantsDb : edit->second.breathsDb;
        const bool syllable = syllables != nullptr && syllables->result == analysis
                              && (size_t) span.note < syllables->syllables.size() && syllables->syllables[(size_t) span.note].isNotEmpty();

        headline = sibilant ? "Sibilant" : "Breath";
        detail << (sibilant ? "s, sh, z, ts hiss" : "a breath") << ", with ";
        if (syllable)
            detail << juce::String::fromUTF8 ("\xe2\x80\x9c") << syllables->syllables[(size_t) span.note] << juce::String::fromUTF8 ("\xe2\x80\x9d");
        else
            detail << "the note at " << juce::String (offset + notes[(size_t) span.note].start, 2) << " s";
        detail << "   " << juce::String ((span.endFrame - span.firstFrame) * 10) << " ms   " << (sibilant ? "Sibilants " : "Breaths ")
               << (level > 0.0 ? "+" : "") << juce::String (level, 1) << " dB";
        anchor = noiseMarkBounds (span);
    }
    else
    {
        return;
    }

    const auto headFont = semiBoldFont (12.0f), detailFont = monoFont (11.0f);
    const float headWidth = textWidth (headFont, headline);
    // The 36 px are three gaps of 12: before the headline, between headline and detail, and after
    // the detail.
    const float width = headWidth + textWidth (detailFont, detail) + 36.0f;
    float y = anchor.getY() - 30.0f;
    // Too close to the top, the box goes below its anchor instead.
    if (y < 28.0f)
        y = anchor.getBottom() + 6.0f;
    // The left limit is applied last, so a box too wide for the view keeps its beginning visible
    // and runs off the right.
    const float x = std::max (58.0f, std::min (anchor.getX(), (float) getWidth() - width - 2.0f));
    const juce::Rectangle<float> box (x, y, width, 24.0f);
    card (g, box, chip);
    g.setColour (paper);
    g.setFont (headFont);
    g.drawText (headline, box.withTrimmedLeft (12.0f), juce::Justification::centredLeft, false);
    g.setColour (muted);
    g.setFont (detailFont);
    g.drawText (detail, box.withTrimmedLeft (headWidth + 24.0f), juce::Justification::centredLeft, false);
}

void NoteView::paintHintAndStatus (juce::Graphics& g)
{
    const float right = (float) getWidth() - 8.0f;
    const auto font = regularFont (12.5f);
    if (hintShowing())
    {
        const float width = textWidth (font, hintText) + 24.0f;
        // With a status showing, the hint moves down to 60, leaving 6 px under the chip that spans
        // 32 to 54.
        const juce::Rectangle<float> box (right - width, statusText.isNotEmpty() ? 60.0f : 32.0f, width, 22.0f);
        card (g, box, chip);
        g.setColour (paper);
        g.setFont (font);
        g.drawText (hintText, box, juce::Justification::centred, false);
    }

    if (statusText.isNotEmpty())
    {
        const float width = textWidth (font, statusText) + 34.0f;
        const juce::Rectangle<float> box (right - width, 32.0f, width, 22.0f);
        card (g, box, chip);
        g.setColour (note);
        g.fillEllipse (box.getX() + 11.0f, box.getCentreY() - 3.0f, 6.0f, 6.0f);
        g.setColour (paper);
        g.setFont (font);
        g.drawText (statusText, box.withTrimmedLeft (24.0f), juce::Justification::centredLeft, false);
    }
}

void NoteView::paintProgressCard (juce::Graphics& g)
{
    // A negative value means no progress to show; 0 already brings up the card.
    if (progress < 0.0)
        return;

    const juce::Rectangle<float> roll ((float) keyboardWidth, (float) rulerHeight, (float) (getWidth() - keyboardWidth),
                                       (float) (getHeight() - rulerHeight));
    // The veil covers only the roll, leaving the keyboard and the ruler at full strength.
    g.setColour (background.withAlpha (0.72f));
    g.fillRect (roll);

    const auto box = juce::Rectangle<float> (260.0f, 70.0f).withCentre (roll.getCentre());
    card (g, box, chip);
    const auto content = box.reduced (18.0f, 14.0f);
    const auto titleRow = content.withHeight (20.0f);
    // Clamped so that the percentage stays within 0 to 100 and the bar within its track: 0.5 fills
    // 112 of the 224 px.
    const double done = juce::jlimit (0.0, 1.0, progress);
    g.setColour (paper);
    g.setFont (mediumFont (14.0f));
    g.drawText (progressTitle, titleRow, juce::Justification::centredLeft, true);
    g.setColour (muted);
    g.setFont (monoFont (12.0f));
    g.drawText (juce::String (std::lround (done * 100.0)) + "%", titleRow, juce::Justification::centredRight, false);

    const juce::Rectangle<float> track (content.getX(), content.getBottom() - 4.0f, content.getWidth(), 3.0f);
    g.setColour (rule);
    g.fillRoundedRectangle (track, 1.5f);
    g.setColour (paper);
    g.fillRoundedRectangle (track.withWidth (track.getWidth() * (float) done), 1.5f);
}
