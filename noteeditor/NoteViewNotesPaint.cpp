/*
 * Paints the strip from left to right of the roll, skipping what falls outside it, mostly by a
 * cheap test of times before a rectangle is made. Note bodies and dashed outlines that come near
 * no other shape are gathered into shared paths and filled together; those that overlap are drawn
 * one by one in order, so that their translucent colours still mix. paintNotes and paintSungPlaces
 * read analysis without a null test, so it must be set before they are called. Lists that run
 * parallel to the notes are checked for length before they are indexed.
 */
#include "noteeditor/NoteView.h"
#include "noteeditor/NoteViewDrawing.h"

#include "retune/Retuned.h"
#include "retune/ScaleCodes.h"
#include "ui/Typefaces.h"

#include <algorithm>
#include <cmath>

// The roll's marks and notes: sibilant and breath marks, the notes of the
// other tracks and of the harmony voices, the notes with their outlines,
// badges, pending stripes and cents, the sung places of moved notes, and
// the syllables.

namespace
{
using namespace rollColours;

// A rectangle that just touches an edge counts as inside.
bool outside (const juce::Rectangle<float>& r, float left, float right)
{
    return r.getRight() < left || r.getX() > right;
}

// The radius never exceeds half the height, so a note 3 pixels high gets corners of 1.5.
float cornerOf (const juce::Rectangle<float>& r, float most = 2.5f)
{
    return std::min (most, r.getHeight() / 2.0f);
}

/** The note body's colour for a velocity: a dull low and a vivid high mixed by loudness. */
struct BodyColours
{
    juce::Colour low = note.withMultipliedSaturation (0.3f).interpolatedWith (background, 0.68f);
    juce::Colour high = note.withSaturation (std::min (1.0f, note.getSaturation() * 1.35f))
                            .withBrightness (std::min (1.0f, note.getBrightness() + 0.05f));

    // Velocities up to 74 give low, from 110 on high, and 92 lies halfway.
    juce::Colour at (int velocity) const
    {
        return low.interpolatedWith (high, juce::jlimit (0.0f, 1.0f, (float) (velocity - 74) / 36.0f));
    }
};

/** True when note n lies outside left ... right at its own times, and no
    gesture shows it elsewhere: the cheap test before its rectangle is made. */
bool surelyOutside (const NoteView& view, size_t n, float left, float right)
{
    // In these two drag modes a note may be shown away from its own times, so they cannot rule it
    // out. False means only that the rectangle has to be looked at.
    if (view.dragMode == 3 || view.dragMode == 6)
        return false;
    const auto& note = view.analysis->notes[n];
    const double start = view.analysis->startTime + note.start;
    return view.timeToX (start + note.duration) < left || view.timeToX (start) > right;
}

/** The notes worth a look for a paint of left ... right: a pixel more on each side than their rectangles need. */
std::pair<size_t, size_t> notesToPaint (const NoteView& view, float left, float right)
{
    constexpr double slack = 4.0;
    // The pair is the first index and the one past the last, and the callers size their arrays by
    // the difference.
    return view.notesInColumns (left - slack, right + slack);
}

/** For shapes in order of their left edges, whether each stands alone: no
    pixel (nor the pixel beside it) of another shape's is its own. Shapes
    that stand alone look the same filled together in one path as one by
    one, in any order; empty shapes stand alone and are never drawn. */
std::vector<char> standingAlone (const std::vector<juce::Rectangle<float>>& shapes)
{
    std::vector<char> alone (shapes.size(), 1);
    std::vector<std::pair<juce::Rectangle<int>, size_t>> open; // the shapes reaching the sweep's x
    for (size_t i = 0; i < shapes.size(); ++i)
    {
        if (shapes[i].isEmpty())
            continue;
        // Both shapes of a pair are widened by a pixel, so two clear pixels are needed between
        // them: spans 0 to 10 and 12 to 20 stand alone, 0 to 10 and 11 to 20 do not.
        const auto pixels = shapes[i].getSmallestIntegerContainer().expanded (1);
        // Shapes that end left of this one can be dropped for good only because later ones start
        // no further left. This keeps the list short on long rolls.
        std::erase_if (open, [&] (const auto& o) { return o.first.getRight() < pixels.getX(); });
        // The search goes on after the first hit, since every shape met here has to lose its mark
        // too.
        for (const auto& [other, j] : open)
            if (other.intersects (pixels))
                alone[i] = alone[j] = 0;
        open.emplace_back (pixels, i);
    }
    return alone;
}

/** Paths of one colour each, filled when done: the shapes that stand alone. */
struct FillsByColour
{
    std::vector<std::pair<juce::Colour, juce::Path>> fills;

    // Finds the path for a colour or adds one. Use the reference at once: a later call that adds a
    // colour can move the paths in memory.
    juce::Path& of (juce::Colour c)
    {
        for (auto& [colour, path] : fills)
            if (colour == c)
                return path;
        return fills.emplace_back (c, juce::Path()).second;
    }

    void fill (juce::Graphics& g) const
    {
        for (const auto& [colour, path] : fills)
        {
            g.setColour (colour);
            g.fillPath (path);
        }
    }
};

const juce::String minusSign = juce::String::fromUTF8 ("\xe2\x88\x92");
const juce::String enDash = juce::String::fromUTF8 ("\xe2\x80\x93");
} // namespace

//==============================================================================
void NoteView::paintNoiseMarks (juce::Graphics& g, float left, float right)
{
    // The spans belong to one analysis; drawn over another they would mark the wrong times.
    if (latestRender == nullptr || ! latestRender->isMadeFrom (analysis))
        return;

    const auto& spans = latestRender->segments;
    const double offset = analysis->startTime;
    for (size_t j = 0; j < spans.size(); ++j)
    {
        // Frames are 10 ms long, so frame 250 lies 2.5 s after the analysis starts.
        if (timeToX (offset + (double) spans[j].endFrame * 0.01) < left - 2.0f
            || timeToX (offset + (double) spans[j].firstFrame * 0.01) > right)
            continue;
        const auto r = noiseMarkBounds (spans[j]);
        if (r.isEmpty() || outside (r, left, right))
            continue;

        const bool hovered = (int) j == hoverNoise;
        const bool sibilant = spans[j].kind == 1;
        g.saveState();
        // The hatching and dots run past the mark's edges and are cut off here.
        g.reduceClipRegion (r.getSmallestIntegerContainer());
        g.setColour (ink.withAlpha (hovered ? 0.12f : 0.06f));
        g.fillRoundedRectangle (r, 2.0f);
        g.setColour (ink.withAlpha ((hovered ? 1.7f : 1.0f) * (sibilant ? 0.42f : 0.34f)));
        if (sibilant)
        {
            // The lines lean right by the mark's height, so the first starts that far to the left;
            // otherwise the upper left corner would stay bare.
            for (float x = r.getX() - r.getHeight(); x < r.getRight(); x += 3.5f)
                g.drawLine (x, r.getBottom(), x + r.getHeight(), r.getY(), 1.0f);
        }
        else
        {
            for (float y = r.getY() + 1.5f; y < r.getBottom(); y += 3.5f)
                for (float x = r.getX() + 2.0f; x < r.getRight(); x += 3.5f)
                    g.fillEllipse (x - 0.8f, y - 0.8f, 1.6f, 1.6f);
        }
        g.setColour (ink.withAlpha (hovered ? 0.5f : 0.22f));
        g.drawRoundedRectangle (r.reduced (0.5f), 2.0f, 1.0f);
        g.restoreState();
    }
}

void NoteView::paintOtherAndHarmonyNotes (juce::Graphics& g, float left, float right)
{
    for (const auto& other : otherNotes)
    {
        const double x0 = timeToX (other.start), x1 = timeToX (other.end);
        if (x1 < left || x0 > right)
            continue;
        // A pitch's row reaches from the pitch up to the next semitone, hence the 1.0. The note is
        // kept a pixel clear of the row's edges and ends a pixel early, so neighbours stay apart,
        // but is never under 2 pixels either way.
        const juce::Rectangle<float> r ((float) x0, (float) pitchToY (other.pitch + 1.0) + 1.0f, (float) std::max (x1 - x0 - 1.0, 2.0),
                                        std::max (view.pixelsPerSemitone - 2.0f, 2.0f));
        g.setColour (note.withAlpha (0.07f));
        g.fillRoundedRectangle (r, cornerOf (r));
        g.setColour (note.withAlpha (0.32f));
        g.drawRoundedRectangle (r.reduced (0.5f), cornerOf (r), 1.0f);
    }

    // So far in the past that the first note of each voice counts as following a long gap and gets
    // its name.
    double voiceEnds[4] = { -1.0e300, -1.0e300, -1.0e300, -1.0e300 };
    const auto labelFont = regularFont (10.5f);
    for (size_t i = 0; i < harmonyNotes.size(); ++i)
    {
        const auto& hn = harmonyNotes[i];
        // Keeps the index inside the four-entry array whatever voice the note carries.
        const int v = juce::jlimit (0, 3, hn.voice);
        const bool longGap = hn.start > voiceEnds[v] + 1.0;
        // Updated before the test for the strip, so notes off screen count too and a name does not
        // come and go with the part being painted. The maximum keeps the end of a long note that
        // outlasts a later one.
        voiceEnds[v] = std::max (voiceEnds[v], hn.end);

        // The note being dragged is drawn at the drag's pitch, while its stored pitch stays as it
        // is.
        const double pitch = dragMode == 10 && (int) i == draggedHarmony ? draggedHarmonyPitch : hn.pitch;
        const auto r = harmonyNoteBounds (hn, pitch);
        if (outside (r, left, right))
            continue;

        const auto colour = harmonyColour (v);
        const float a = (size_t) v < voiceMuted.size() && voiceMuted[(size_t) v] ? 0.35f : 1.0f;
        const bool chosen = hn.voice == harmonyVoice && hn.note == harmonyNote;
        g.setColour (colour.withAlpha ((chosen ? 0.45f : 0.22f) * a));
        g.fillRoundedRectangle (r, cornerOf (r));
        // A chosen note keeps its strong outline even when its voice is muted.
        g.setColour (chosen ? ink.withAlpha (0.9f) : colour.withAlpha (0.85f * a));
        g.drawRoundedRectangle (r.reduced (0.5f), cornerOf (r), chosen ? 1.6f : 1.2f);

        const auto name = (size_t) v < voiceNames.size() ? voiceNames[(size_t) v] : juce::String();
        if (longGap && name.isNotEmpty() && view.pixelsPerSemitone >= 9.0f)
        {
            const juce::Rectangle<float> box (r.getX(), r.getY() - 14.0f, textWidth (labelFont, name) + 8.0f, 12.0f);
            g.setColour (background.withAlpha (0.85f));
            g.fillRoundedRectangle (box, 3.0f);
            g.setColour (colour.withAlpha (a));
            g.setFont (labelFont);
            g.drawText (name, box.withTrimmedLeft (4.0f), juce::Justification::centredLeft, false);
        }
    }
}

//==============================================================================
void NoteView::paintNotes (juce::Graphics& g, float left, float right, const std::vector<uint8_t>& pending)
{
    const auto& notes = analysis->notes;
    const size_t count = notes.size();
    // One flag per note saves searching the list for each; indices beyond the notes are ignored.
    std::vector<char> found (count, 0);
    for (const int i : foundNotes)
        if (i >= 0 && (size_t) i < count)
            found[(size_t) i] = 1;

    const bool searching = ! foundNotes.empty();
    const bool anySelected = ! selection.empty();
    // The reasons and labels are used only when there is one for each note.
    const bool checking = checkReasons.size() == count;
    const bool clashing = clashLabels.size() == count;
    int inScale = 0xFFF, leftAsSung = 0;
    if (scaleCode >= 0)
        scaleMasks (scaleCode, inScale, leftAsSung);
    const BodyColours body;
    // Runs from 0 to 8 pixels, the distance between two stripes, so the pattern starts over
    // without a visible jump. When now() is 900 the shift is 4 pixels.
    const float stripeShift = (float) std::fmod (now() / 600.0, 1.0) * 8.0f;
    const auto badgeFont = semiBoldFont (8.8f);

    // The notes to draw; while no gesture moves them they stand in order of their left edges.
    const auto [first, end] = notesToPaint (*this, left, right);
    // What each draws reaches past its rectangle only with a check badge above it.
    std::vector<juce::Rectangle<float>> shapes (end - first), reach (end - first);
    // Notes that are skipped keep an empty rectangle, which the drawing loop below takes as its
    // sign to pass over them.
    for (size_t n = first; n < end; ++n)
        if (! surelyOutside (*this, n, left, right))
            if (const auto r = noteBounds ((int) n); ! outside (r, left, right))
            {
                shapes[n - first] = reach[n - first] = r;
                // Room for the badge, which rises up to 8.25 pixels above the note and on a narrow
                // note sticks out at both sides. Without it, a neighbour under the badge could be
                // filled later and cover it.
                if (checking && found[n] == 0 && checkReasons[n].isNotEmpty())
                    reach[n - first] = r.withTop (r.getY() - 11.0f).expanded (6.0f, 0.0f);
            }
    const bool inOrder = dragMode != 3 && dragMode != 6;
    // Moved notes no longer come in order of their left edges, which the sweep relies on, so
    // during those gestures each note is drawn singly.
    const auto alone = inOrder ? standingAlone (reach) : std::vector<char> (shapes.size(), 0);
    FillsByColour plainBodies;

    for (size_t n = first; n < end; ++n)
    {
        const int i = (int) n;
        const auto r = shapes[n - first];
        if (r.isEmpty())
            continue;

        const float c = cornerOf (r);
        const bool isFound = found[n] != 0;
        // The binary search needs selection in ascending order.
        const bool isSelected = std::binary_search (selection.begin(), selection.end(), i);
        const bool hovered = i == hoverNote;

        juce::Colour fill;
        // A found note outranks a selected one. The rest fade while a search or selection is
        // active, less so under the pointer.
        if (isFound)
            fill = ink.withAlpha (0.95f);
        else if (isSelected)
            fill = selected;
        else
            fill = body.at (notes[n].velocity)
                       .withAlpha (searching ? (hovered ? 0.4f : 0.22f) : anySelected ? (hovered ? 0.8f : 0.6f) : 1.0f);
        const double pitch = editedPitch (i);
        // Tests the edited pitch rounded to a semitone, so 60.4 counts as 60. Pitch classes in
        // either mask pass.
        const bool outOfScale = scaleCode >= 0 && ! isFound && ((inScale | leftAsSung) >> pitchClassOf (std::llround (pitch)) & 1) == 0;
        // True only if none of the decorations below applies. A new decoration needs its condition
        // here as well, or notes filled through the shared path would go without it.
        const bool plain = ! isSelected && ! hovered && ! outOfScale && ! (clashing && ! isFound && clashLabels[n].isNotEmpty())
                           && ! (checking && ! isFound && checkReasons[n].isNotEmpty()) && ! (n < pending.size() && pending[n] != 0);
        if (plain && alone[n - first] != 0)
        {
            plainBodies.of (fill).addRoundedRectangle (r, c);
            continue;
        }
        g.setColour (fill);
        g.fillRoundedRectangle (r, c);

        if (outOfScale)
        {
            {
                g.setColour (warm.withAlpha (searching ? 0.4f : 1.0f));
                g.drawRoundedRectangle (r.reduced (0.75f), c, 1.5f);
                // At most a third of the height, so that the bar does not swallow a flat note.
                const float bar = std::min (3.0f, r.getHeight() / 3.0f);
                g.fillRect (juce::Rectangle<float> (r.getX() + 1.0f, r.getBottom() - bar, r.getWidth() - 2.0f, bar));
            }
        }

        if (clashing && ! isFound && clashLabels[n].isNotEmpty())
        {
            g.setColour (warm);
            g.drawRoundedRectangle (r.reduced (0.75f), c, 1.5f);
            const float dot = std::min (5.0f, r.getHeight() - 2.0f);
            // Notes 2 pixels high or less have no room for the dot.
            if (dot > 0.0f)
                g.fillEllipse (r.getRight() - 2.0f - dot, r.getY() + 1.5f, dot, dot);
        }

        if (checking && ! isFound && checkReasons[n].isNotEmpty())
        {
            const float s = std::min (11.0f, std::max (8.0f, r.getHeight() - 2.0f));
            // The badge sits at the left end if it fits with 4 pixels to spare, and is otherwise
            // centred on the note.
            const float x = r.getWidth() >= s + 4.0f ? r.getX() + 2.0f : r.getCentreX() - s / 2.0f;
            const juce::Rectangle<float> badge (x, r.getY() - 0.75f * s, s, s);
            g.setColour (background);
            g.fillEllipse (badge);
            g.setColour (note);
            g.drawEllipse (badge, 1.0f);
            g.setFont (badgeFont.withHeight (0.8f * s));
            g.drawText ("?", badge.translated (0.0f, -0.5f), juce::Justification::centred, false);
        }

        // The list may be shorter than the notes; those beyond its end are not pending.
        if (n < pending.size() && pending[n] != 0)
        {
            juce::Path shape;
            shape.addRoundedRectangle (r, c);
            g.saveState();
            g.reduceClipRegion (shape);
            g.setColour (background.withAlpha (0.45f));
            const float height = r.getHeight();
            // Starts a height and a stripe to the left, so the slanted stripes cover the note at
            // any shift.
            for (float x0 = r.getX() - height - 8.0f + stripeShift; x0 < r.getRight(); x0 += 8.0f)
                g.drawLine (x0, r.getBottom(), x0 + height, r.getY(), 3.0f);
            g.restoreState();
        }

        if (hovered && ! isFound)
        {
            g.setColour (ink.withAlpha (0.7f));
            g.drawRoundedRectangle (r.reduced (0.5f), c, 1.0f);
        }
        if (isSelected)
        {
            g.setColour (ink);
            g.drawRoundedRectangle (r.reduced (0.75f), c, 1.5f);
        }

        if (hovered || isSelected)
        {
            // The distance to the nearest semitone: 60.37 gives +37 and 59.8 gives -20. Up to 10
            // cents either way nothing is written.
            const auto cents = (int) std::lround ((pitch - std::round (pitch)) * 100.0);
            if (std::abs (cents) > 10 && r.getWidth() > 26.0f && r.getHeight() >= 9.0f)
            {
                g.setColour (background.withAlpha (0.75f));
                g.setFont (monoFont (std::min (10.5f, r.getHeight() - 1.0f)));
                g.drawText ((cents > 0 ? "+" : minusSign) + juce::String (std::abs (cents)), r.withTrimmedLeft (4.0f),
                            juce::Justification::centredLeft, false);
            }
        }
    }
    plainBodies.fill (g);
}

void NoteView::paintSungPlaces (juce::Graphics& g, float left, float right)
{
    const double offset = analysis->startTime;
    const float dashes[] = { 3.0f, 3.0f };
    g.setColour (ink.withAlpha (0.35f));
    // notesAcross is given times counted from the start of the analysis, so the offset is taken
    // off; 4 pixels more are searched on each side.
    const auto [first, end] = notesAcross (xToTime (left - 4.0) - offset, xToTime (right + 4.0) - offset);
    std::vector<juce::Rectangle<float>> shapes (end - first);
    for (size_t n = first; n < end; ++n)
    {
        const auto& note = analysis->notes[n];
        const double x0 = timeToX (offset + note.start), x1 = timeToX (offset + note.start + note.duration);
        // Notes moved by less than half a cent still lie where they were sung and need no outline.
        if (x1 < left || x0 > right || std::abs (editedCents ((int) n)) < 0.5)
            continue;
        // Uses the note's own pitch, not the edited one. At 2 pixels per semitone or less the
        // height is not positive, so the rectangle counts as empty and is passed over.
        shapes[n - first] = juce::Rectangle<float> ((float) x0, (float) pitchToY (note.pitch + 1.0) + 1.0f,
                                                    (float) std::max (x1 - x0 - 1.0, 2.0), view.pixelsPerSemitone - 2.0f);
    }

    const auto alone = standingAlone (shapes);
    juce::Path lone;
    for (size_t k = 0; k < shapes.size(); ++k)
    {
        if (shapes[k].isEmpty())
            continue;
        // Moves the outline in by half its width, so the one-pixel stroke stays within the
        // rectangle.
        const auto r = shapes[k].reduced (0.5f);
        juce::Path outline, dashed;
        outline.addRoundedRectangle (r, cornerOf (r));
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
        if (alone[k] != 0)
            lone.addPath (dashed);
        else
            g.fillPath (dashed);
    }
    g.fillPath (lone);
}

void NoteView::paintSyllables (juce::Graphics& g, float left, float right)
{
    const auto& notes = analysis->notes;
    // The syllables must come from this very analysis and match its notes one to one, since they
    // share an index.
    if (syllables == nullptr || syllables->result != analysis || syllables->syllables.size() != notes.size())
        return;

    const auto& texts = syllables->syllables;
    const auto font = regularFont (std::min (11.5f, std::max (9.0f, 0.85f * view.pixelsPerSemitone)));
    g.setFont (font);
    const float dashWidth = textWidth (font, enDash);
    // A "-" holds no text of its own and so does not limit the room of the syllable before it.
    const auto real = [&] (size_t k) { return texts[k].isNotEmpty() && texts[k] != "-"; };

    // The next note with a syllable of its own, from each note worth a look on.
    const auto [first, end] = notesToPaint (*this, left, right);
    // Looked up past the strip, so the last notes in it are given the same room as in a full
    // paint.
    int after = -1;
    for (size_t k = end; k < notes.size() && after < 0; ++k)
        if (real (k))
            after = (int) k;
    // The extra last entry holds the syllable after the strip, from which the backward pass
    // starts.
    std::vector<int> nextReal (end - first + 1, after);
    // Each entry takes the note right after it if that has a syllable, else what that note found.
    // For "la", "-", "", "di" the first three entries are all 3. Testing before the decrement lets
    // the loop end when first is 0.
    for (size_t k = end; k-- > first;)
        nextReal[k - first] = k + 1 < end && real (k + 1) ? (int) (k + 1) : nextReal[k + 1 - first];

    for (size_t n = first; n < end; ++n)
    {
        if (texts[n].isEmpty() || surelyOutside (*this, n, left, right))
            continue;
        const auto r = noteBounds ((int) n);
        if (outside (r, left, right))
            continue;

        const int next = nextReal[n - first];
        const float until = next >= 0 ? noteBounds (next).getX() : (float) getWidth();
        // Text may run on over following notes up to the next syllable, or to the view's edge if
        // there is none, and gets at least its own note's width.
        const float room = std::max (until - r.getX() - 2.0f, r.getWidth());
        if (room < 9.0f)
            continue;

        juce::String text = texts[n];
        if (text == "-")
        {
            // On short notes in a row a dash is left out where it would run into the one before.
            if (n > 0 && texts[n - 1] == "-" && noteBounds ((int) n - 1).getX() + dashWidth > r.getX())
                continue;
            text = enDash;
            g.setColour (faint);
        }
        else
        {
            const bool fromWords = n < syllables->fromWords.size() && syllables->fromWords[n];
            g.setColour (fromWords ? light : dim);
            // Cuts characters from the end until the text fits, so it does not run into the next
            // syllable.
            while (text.isNotEmpty() && textWidth (font, text) > room)
                text = text.dropLastCharacters (1);
        }
        g.drawText (text, juce::Rectangle<float> (r.getX(), r.getY() - 14.0f, room, 13.0f), juce::Justification::bottomLeft, false);
    }
}
