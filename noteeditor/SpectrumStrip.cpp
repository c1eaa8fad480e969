/*
 * Paints the voice's spectrum on the note view's time axis in one of three forms: harmonic lines
 * over a log-mel picture, an envelope with the pitch taken out, or the comparison of notes that
 * laneStrip draws. Analysis times are sung times, which timeMap turns into edited times and
 * noteView into pixels. The harmonic lines are built as paths, stroked once into an image and
 * reused, so a moving playhead needs no new strokes. Each paint places the buttons, and the mouse
 * handlers test against those rectangles; a press near the top edge drags the height.
 */
#include "noteeditor/SpectrumStrip.h"

#include "core/Settings.h"
#include "noteeditor/LaneStrip.h"
#include "noteeditor/NoteView.h"
#include "noteeditor/TraitLanes.h"
#include "ui/Typefaces.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kLeft = NoteView::keyboardWidth; // the plot starts where the roll does
// The width of a full tile. paintTiles works out a tile's start from its index and this width, so
// only the last tile may be narrower: tile 1 starts at column 2048.
constexpr int kTileColumns = 2048;
constexpr int kRows = kLogMelBands;
constexpr double kLowestHz = 50.0;
constexpr double kSpan = 320.0; // 16 kHz over 50 Hz
constexpr double kTopHz = 16000.0;
constexpr double kMinHarmonicGap = 2.5; // px between neighbouring harmonic lines
const juce::Colour roll { 0xff111111 }, margin { 0xff181818 }, lineDim { 0xff2b2b2b }, lineBright { 0xff404040 },
    textDim { 0xff666666 }, textIdle { 0xff8a8a8a }, textLit { 0xffeeeeee }, textHover { 0xffc8c8c8 },
    clay { 0xffd2cab8 }, ochre { 0xffb0a287 };

// The stored choice alone. toneShown also asks for a laneStrip, so the two can differ.
bool toneSetting()
{
    return Settings::instance().getBool ("spectrumTone");
}
} // namespace

// The empty quote pairs inside the literal end a hex escape: the letter a after \x9c, or the digit
// 4 after \x93, would otherwise be read as further digits of the same escape.
const juce::String SpectrumStrip::toneHelpText = juce::String::fromUTF8 ("How your voice sounds, note by note: under each note its overtones, the 1st to the 10th, as thin lines (each against the note's strongest, 40 dB tall); a bright voice keeps its high overtones up, a dark one lets them fall, a full one has a strong fundamental. The short tick across each line is what you compare with: this take's average, your usual (the takes the plug-in has heard), or a take you chose with Use this take as reference. Each note is held against the same vowel where that was sung often enough (an \xe2\x80\x9c""a\xe2\x80\x9d"" is brighter than an \xe2\x80\x9c""u\xe2\x80\x9d"" in anyone's voice), the vowel shown faint before the word; else against all the notes. The word under the note says what moved most, 3 dB or more: brighter or darker (the 6th to 10th), fuller or thinner (the 1st to 3rd); alike otherwise. Point at a note for the difference drawn out and its numbers:\nRinging: the energy at 2.5\xe2\x80\x93""4 kHz, where a singer's formant rings, over all of it (dB). Pressed: the overtones 2\xe2\x80\x93""5 over the fundamental (dB); a pushed sound has a weak fundamental. Clear: how clearly the voice repeats itself against its noise (CPP, dB); breath lowers it. Breathy: the air in the voice, from its harmonics-to-noise ratio (%). Bright: where the sound's weight sits above the note (octaves). Steady: how much the pitch and the level shake from one 10 ms to the next (cents, dB), the vibrato left out. Vibrato: its rate (Hz) and depth (cents) where the pitch swings regularly.\nCompare takes recorded the same way: another microphone or EQ moves Ringing and Bright too.");
const juce::String SpectrumStrip::spectrumHelpText = juce::String::fromUTF8 ("The voice's spectrum on the roll's time: 50 Hz at the foot, 16 kHz at the top, louder brighter. Harmonics draws it as it is, each harmonic a line, the fundamental in ochre; the formants are where the lines are bright, breath and sibilants the haze up high. Envelope draws the same strength read through the harmonics with the pitch taken out, so two notes' vowel and colour compare whatever their pitch.");

SpectrumStrip::SpectrumStrip (NoteView& view) : noteView (view)
{
    // JUCE then repaints when the mouse enters, leaves, presses or releases. This is what lights
    // the top line and thickens it while the grip is held, since the grip's part of mouseDown and
    // mouseUp ask for no repaint.
    setRepaintsOnMouseActivity (true);
}

bool SpectrumStrip::toneShown() const
{
    // The setting may be on while there is no laneStrip to draw the view; the spectrum is shown
    // then.
    return laneStrip != nullptr && toneSetting();
}

size_t SpectrumStrip::harmonicFrames() const
{
    if (analysis == nullptr)
        return 0;
    // The shorter of the two arrays counts, and the whole-number division drops a partly filled
    // last frame, so an index below this result is valid in both. A result of 0 turns off the
    // harmonic lines, the envelope and the buttons.
    return std::min (analysis->f0.size(), analysis->harmonics->size() / (size_t) kHarmonicsPerFrame);
}

double SpectrumStrip::xOfSung (double sung) const
{
    // Without knots the timing is unedited and the sung time is used as it is. Adding startTime
    // turns a time within the analysis into one on the roll.
    const double edited = timeMap.knots.empty() ? sung : timeMap.editedTime (sung);
    return noteView.timeToX (edited + analysis->startTime);
}

// Following and hovering ------------------------------------------------------------

void SpectrumStrip::followView()
{
    const double playhead = noteView.playhead;
    if (followed.sameView (noteView))
    {
        if (juce::exactlyEqual (playhead, followed.playhead))
            return;

        // With the view unchanged, two narrow strips are enough: one wipes the playhead where it
        // was, the other draws it where it is now. For a playhead at x 100 the strip runs from 93
        // up to 108.
        const auto repaintAround = [this] (double t)
        {
            const int x = (int) std::lround (noteView.timeToX (t));
            const int left = juce::jmax (x - 7, 0);
            repaint (left, 0, juce::jmin (x + 8, getWidth()) - left, getHeight());
        };
        repaintAround (followed.playhead);
        repaintAround (playhead);
        followed.playhead = playhead;
        return;
    }

    followed.take (noteView);
    repaint();
}

void SpectrumStrip::setHelpHover (int id)
{
    // mouseMove calls this on every move, so onExplain is told only when the hover really changes.
    if (id == helpHover)
        return;
    helpHover = id;
    repaint();
    if (! onExplain)
        return;
    // Three empty arguments mark the end of the hover.
    if (id < 0)
        onExplain ({}, {}, {});
    else if (id == helpButtonId)
    {
        const bool tone = toneSetting();
        onExplain (tone ? "Tone" : "Harmonics and envelope", tone ? toneHelpText : spectrumHelpText,
                   helpArea.getSmallestIntegerContainer());
    }
}

void SpectrumStrip::resized()
{
    // helpArea is measured from the right edge and moves with the width, so an explanation tied to
    // its old place is closed. The next paint places it anew.
    if (helpHover >= 0)
        setHelpHover (-1);
}

// Mouse ---------------------------------------------------------------------------

void SpectrumStrip::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (e.y < gripHeight ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
    // The 11 px disc reacts up to 3 px beyond its edge.
    const bool overHelp = e.y > 5 && analysis != nullptr && ! helpArea.isEmpty() && helpArea.expanded (3.0f).contains (e.position);
    setHelpHover (overHelp ? helpButtonId : -1);
    // Only the tone view draws by the pointer's position, so the other views are spared a repaint
    // on every move.
    if (toneShown() && e.position != hoverPoint)
    {
        hoverPoint = e.position;
        repaint();
    }
}

void SpectrumStrip::mouseExit (const juce::MouseEvent&)
{
    setHelpHover (-1);
    // The point -1, -1 stands for no pointer over the strip.
    if (hoverPoint != juce::Point<float> (-1.0f, -1.0f))
    {
        hoverPoint = { -1.0f, -1.0f };
        repaint();
    }
}

void SpectrumStrip::mouseDown (const juce::MouseEvent& e)
{
    // A button that is not placed is an empty rectangle at the origin. Grown by 4 px it would
    // catch presses in the top left corner, so emptiness is tested first.
    const auto hits = [&e] (const juce::Rectangle<float>& area) { return ! area.isEmpty() && area.expanded (4.0f).contains (e.position); };
    const bool tone = toneShown();

    // The buttons are tried before the grip. They start at y 7 and react 4 px further out, so a
    // press over one of them at rows 3 to 5 goes to the button and does not start a resize.
    if (hits (toneArea))
    {
        if (! toneSetting())
            Settings::instance().setSpectrumTone (true);
        repaint();
        return;
    }
    for (const bool envelope : { false, true })
        if (hits (envelope ? envelopeArea : harmonicsArea))
        {
            // Leaving the tone view counts as a change even if envelopeMode already has the wanted
            // value, so onModeChanged is called then too. A press on the button that is already
            // lit only repaints.
            if (envelope != envelopeMode || tone)
            {
                if (toneSetting())
                    Settings::instance().setSpectrumTone (false);
                envelopeMode = envelope;
                if (onModeChanged)
                    onModeChanged (envelope);
            }
            repaint();
            return;
        }

    if (e.y > 5 && tone && analysis != nullptr)
    {
        // Chips 0 to 2 pass their index to setCompare as the source, so their order in chipAreas
        // carries meaning; chip 3 is an action and not a source.
        const auto& chips = laneStrip->chipAreas;
        for (int source = 0; source < 3; ++source)
            if (! chips[(size_t) source].isEmpty() && chips[(size_t) source].contains (e.position))
            {
                laneStrip->setCompare (source);
                repaint();
                return;
            }
        if (! chips[3].isEmpty() && chips[3].contains (e.position))
        {
            laneStrip->takeAsReference();
            repaint();
            return;
        }
    }

    if (e.y > 5)
    {
        // Keeps mouseDrag from resizing during a press that began below the grip.
        gripPressY = -1;
        return;
    }
    // Screen coordinates stay put while the strip changes size under the pointer; e.y is measured
    // from the strip's own top edge and would shift with it.
    gripPressY = e.getScreenY();
    gripPressHeight = getHeight();
    setHelpHover (-1);
}

void SpectrumStrip::mouseDrag (const juce::MouseEvent& e)
{
    // Pulling up makes the strip taller: pressed at screen y 600 with a height of 150, a drag to
    // 560 asks for 190. Counting from the press keeps repeated calls from adding up. No limits are
    // applied here, so onResize receives the plain sum.
    if (gripPressY >= 0 && onResize)
        onResize (gripPressHeight + gripPressY - e.getScreenY());
}

void SpectrumStrip::mouseUp (const juce::MouseEvent&)
{
    gripPressY = -1;
}

// Painting ------------------------------------------------------------------------

void SpectrumStrip::paint (juce::Graphics& g)
{
    ++paintCount;
    const int W = getWidth(), H = getHeight();
    // The height of the frequency axis, with 2 px kept free at the top and at the foot. The grid,
    // the tiles and the harmonic lines all span it.
    const float P = (float) (H - 4);
    const auto plot = juce::Rectangle<int> (kLeft, 2, W - kLeft, H - 4);

    g.fillAll (roll);
    g.setColour (margin);
    g.fillRect (0, 0, kLeft, H);

    if (gripPressY >= 0)
    {
        g.setColour (lineBright);
        g.fillRect (0, 0, W, 2);
    }
    else
    {
        g.setColour (isMouseOver() ? lineBright : lineDim);
        g.fillRect (0, 0, W, 1);
    }

    paintGrid (g, P);

    const size_t frames = harmonicFrames();
    {
        juce::Graphics::ScopedSaveState clipped (g);
        if (toneShown() && analysis != nullptr)
        {
            const auto area = juce::Rectangle<int> (0, 2, W, H - 4);
            g.reduceClipRegion (area);
            // The frequency grid is already painted and means nothing in the tone view, so the
            // background is laid over it again.
            g.setColour (roll);
            g.fillRect (area);
            g.setColour (margin);
            g.fillRect (0, 2, kLeft, H - 4);
            laneStrip->paintCompare (g, area, hoverPoint);
        }
        else if (analysis != nullptr && ! pictures.empty())
        {
            g.reduceClipRegion (plot);
            // Without harmonic frames this picture is the whole view in either mode and is drawn
            // at 0.85; behind the harmonic lines it drops to 0.3 so that they stand out. Starting
            // half a hop early centres each column on its frame's time.
            if (frames == 0 || ! envelopeMode)
                paintTiles (g, pictures, -0.5 * kLogMelHop, kLogMelHop, frames == 0 ? 0.85f : 0.3f);
            if (frames > 0 && envelopeMode)
            {
                // Held weakly: a new result at a freed one's address still
                // gets tiles of its own.
                if (envelopeTilesFor.lock() != analysis)
                {
                    envelopeTiles = envelopePicturesOf (*analysis);
                    envelopeTilesFor = analysis;
                }
                // Envelope columns are f0 frames and not log-mel frames, hence the f0 start and
                // hop.
                paintTiles (g, envelopeTiles, analysis->f0Start - 0.5 * analysis->f0Hop, analysis->f0Hop, 0.62f);
            }
            if (frames > 0 && ! envelopeMode)
            {
                // The paths hold pixel positions, so a scroll, zoom or resize makes them stale.
                // Emptying the layer as well makes drawHarmonicLayer stroke the new ones.
                if (! (cacheKey == CacheKey { analysis.get(), noteView.view.viewStart, noteView.view.pixelsPerSecond, W, H }))
                {
                    buildHarmonicPaths();
                    harmonicLayer = {};
                }
                drawHarmonicLayer (g);
            }
        }
        else
        {
            g.reduceClipRegion (plot);
            g.setColour (textDim);
            g.setFont (regularFont (11.0f));
            g.drawText ("The spectrum shows here after a transcription", plot, juce::Justification::centred, true);
        }
    }

    // Drawn after the clipped block so that it lies over whichever view is up, and left out where
    // it would run into the keyboard margin.
    const float x = (float) noteView.timeToX (noteView.playhead);
    if (x >= (float) kLeft && x <= (float) W)
    {
        g.setColour (juce::Colours::white.withAlpha (noteView.playing ? 0.95f : 0.4f));
        g.fillRect (x - 0.5f, 1.0f, 1.0f, (float) (H - 1));
    }

    // Placed before they are painted, so that the mouse handlers work with the same rectangles
    // that are on screen.
    placeButtons();
    paintButtons (g);
}

void SpectrumStrip::paintGrid (juce::Graphics& g, float P) const
{
    const float bottom = (float) (getHeight() - 2), right = (float) getWidth();
    static const std::pair<double, const char*> lines[] = { { 100.0, "100" }, { 1000.0, "1k" }, { 10000.0, "10k" } };
    g.setFont (monoFont (9.5f));
    for (const auto& [hz, label] : lines)
    {
        // A strip with less than 90 px of plot keeps only the 1k line, so the labels do not crowd.
        if (P < 90.0f && ! juce::exactlyEqual (hz, 1000.0))
            continue;
        // Band 0 lies at 50 Hz and band 199 at 16 kHz; the added half puts the line in the middle
        // of its band's row. For 1 kHz the logarithms give 0.519, so band 103.35, and the line
        // lies about 0.519 of P above the foot.
        const float y = bottom - (float) ((std::log (hz / kLowestHz) / std::log (kSpan) * 199.0 + 0.5) / 200.0) * P;
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
        g.fillRect (juce::Rectangle<float> ((float) kLeft, y, right - (float) kLeft, 1.0f));
        g.setColour (textDim);
        g.drawText (label, juce::Rectangle<float> (0.0f, y - 7.0f, 48.0f, 14.0f), juce::Justification::centredRight, false);
    }
}

void SpectrumStrip::paintTiles (juce::Graphics& g, const std::vector<juce::Image>& tiles, double firstStart,
                                double columnSeconds, float alpha) const
{
    const float rowHeight = (float) (getHeight() - 4) / (float) kRows;
    const double pps = noteView.view.pixelsPerSecond;
    // A single-channel image draws as white through its values: the
    // opacity is the mask's alpha, with no clip made from the image.
    g.setOpacity (alpha);
    for (size_t i = 0; i < tiles.size(); ++i)
    {
        const auto& tile = tiles[i];
        const double start = firstStart + (double) (kTileColumns * i) * columnSeconds;
        // With edited timing a tile has no single stretch over its whole width, so it is drawn
        // span by span.
        if (! timeMap.knots.empty())
        {
            drawWarpedTile (g, tile, start, columnSeconds, 2.0f, rowHeight);
            continue;
        }
        const double x = xOfSung (start), w = (double) tile.getWidth() * columnSeconds * pps;
        if (x + w < kLeft || x > getWidth())
            continue;
        // One image column becomes columnSeconds * pps wide: 10 ms at 200 px per second gives 2
        // px.
        g.drawImageTransformed (tile, juce::AffineTransform::scale ((float) (columnSeconds * pps), rowHeight).translated ((float) x, 2.0f));
    }
}

void SpectrumStrip::drawWarpedTile (juce::Graphics& g, const juce::Image& tile, double tileStart, double columnSeconds,
                                    float top, float rowHeight) const
{
    const auto& knots = timeMap.knots;
    const double pps = noteView.view.pixelsPerSecond;
    const double tileEnd = tileStart + (double) tile.getWidth() * columnSeconds;
    // Between two neighbouring knots the stretch is constant. The whole tile is drawn at that
    // stretch, and the clip lets only this span's part of it show.
    for (size_t k = 0; k + 1 < knots.size(); ++k)
    {
        const auto [e0, s0] = knots[k];
        const auto [e1, s1] = knots[k + 1];
        // Besides the spans this tile does not reach, empty and reversed ones are passed over,
        // which also keeps the slope's divisor above zero.
        if (tileEnd <= s0 || tileStart >= s1 || e0 >= e1 || s1 <= s0)
            continue;
        const double xl = noteView.timeToX (e0 + analysis->startTime), xr = noteView.timeToX (e1 + analysis->startTime);
        if (xr < kLeft || xl > getWidth())
            continue;
        // Neighbouring spans share a knot and round it alike, so one ends on the pixel where the
        // next begins. A gap or an overlap would show as a stripe, since the tiles are
        // translucent.
        const int left = (int) std::lround (xl), right = (int) std::lround (xr);
        if (right <= left)
            continue;
        const double slope = (e1 - e0) / (s1 - s0);
        juce::Graphics::ScopedSaveState span (g);
        g.reduceClipRegion (left, 0, right - left, getHeight());
        // The tile's start is carried on at this span's slope even if it lies outside the span.
        // With knots (edited 1, sung 1) and (3, 2) the slope is 2, and a tile starting at sung 0.5
        // is placed at edited 0, so that sung 1 falls on edited 1.
        const double x = noteView.timeToX (e0 + (tileStart - s0) * slope + analysis->startTime);
        g.drawImageTransformed (tile, juce::AffineTransform::scale ((float) (columnSeconds * slope * pps), rowHeight).translated ((float) x, top));
    }
}

void SpectrumStrip::buildHarmonicPaths()
{
    const int W = getWidth(), H = getHeight();
    // Stored ahead of the early returns, so a view with nothing to draw is not worked out again on
    // every paint.
    cacheKey = { analysis.get(), noteView.view.viewStart, noteView.view.pixelsPerSecond, W, H };
    for (auto& p : harmonicPaths)
        p.clear();
    for (auto& p : fundamentalPaths)
        p.clear();

    const auto& r = *analysis;
    const auto frames = (int64_t) harmonicFrames();
    const double hop = r.f0Hop, pps = noteView.view.pixelsPerSecond;
    // A line needs two frames. The negated comparisons turn away NaN as well as zero and negative
    // values.
    if (frames < 2 || ! (hop > 0.0) || ! (pps > 0.0))
        return;

    const auto sungOf = [this, &r] (double hostTime)
    {
        const double t = hostTime - r.startTime;
        return timeMap.knots.empty() ? t : timeMap.sungTime (t);
    };
    const double viewStart = noteView.view.viewStart;
    const double sungStart = sungOf (viewStart), sungEnd = sungOf (viewStart + (W - kLeft) / pps);
    // A spare frame on either side carries the lines past the edges of the view. The limits below
    // differ on purpose: in a view beyond the end of the analysis i0 becomes frames and i1 frames
    // - 1, so nothing is drawn.
    const double first = std::floor ((sungStart - r.f0Start) / hop) - 1.0;
    const double last = std::ceil ((sungEnd - r.f0Start) / hop) + 1.0;
    const auto i0 = (int64_t) std::clamp (first, 0.0, (double) frames);
    const auto i1 = (int64_t) std::clamp (last, 0.0, (double) (frames - 1));
    if (i1 <= i0)
        return;

    const float P = (float) (H - 4), bottom = (float) (H - 2);
    const double log320 = std::log (kSpan);
    const double pixelsPerOctave = std::log (2.0) * P / log320;
    const auto yOf = [&] (double hz) { return bottom - (float) (std::log (hz / kLowestHz) / log320) * P; };

    // The x of every frame in range, once.
    std::vector<float> xs ((size_t) (i1 - i0 + 1));
    for (int64_t i = i0; i <= i1; ++i)
        xs[(size_t) (i - i0)] = (float) xOfSung (r.f0Start + (double) i * hop);

    const auto* bytes = r.harmonics->data();
    for (int h = 1; h <= kHarmonicsPerFrame; ++h)
    {
        // The gap to the harmonic below shrinks as h rises, so the first one too close ends the
        // loop. With P at 200 an octave is about 24 px: harmonic 14 lies 2.6 px above 13, but 15
        // would lie only 2.4 px above 14 and is left out.
        if (h > 1 && std::log2 ((double) h / (h - 1)) * pixelsPerOctave < kMinHarmonicGap)
            break;
        auto& paths = h == 1 && fundamentalApart ? fundamentalPaths : harmonicPaths;
        // A segment that goes on from the one before in the same bucket
        // continues its sub-path: the stroke then joins them with a curve
        // instead of two round ends, which looks the same and strokes in a
        // fraction of the time.
        int lastBucket = -1;
        for (int64_t i = i0; i < i1; ++i)
        {
            const double fa = r.f0[(size_t) i], fb = r.f0[(size_t) i + 1];
            const int la = bytes[(size_t) i * kHarmonicsPerFrame + (size_t) (h - 1)];
            const int lb = bytes[(size_t) (i + 1) * kHarmonicsPerFrame + (size_t) (h - 1)];
            // A segment needs a pitch and a level at both ends. Resetting lastBucket makes the
            // next segment start a new sub-path, so the line breaks here and is not joined across
            // the gap.
            if (! (fa > 0.0) || ! (fb > 0.0) || la == 0 || lb == 0 || h * fa >= kTopHz)
            {
                lastBucket = -1;
                continue;
            }
            // The mean of the two levels in steps of 32: levels 100 and 120 give 220 / 64 = 3.
            // Segments of like brightness share a path, so the whole view takes a few strokes and
            // not one for each segment.
            const int bucket = std::min ((la + lb) / 64, 7);
            auto& path = paths[(size_t) bucket];
            if (bucket != lastBucket)
                path.startNewSubPath (xs[(size_t) (i - i0)], yOf (h * fa));
            path.lineTo (xs[(size_t) (i - i0) + 1], yOf (h * fb));
            lastBucket = bucket;
        }
    }
}

void SpectrumStrip::drawHarmonicLayer (juce::Graphics& g)
{
    // The layer is made at the display's own pixel density so the lines stay sharp; the limits
    // bound the size of the image. It is kept from paint to paint until the scale changes or new
    // paths empty it.
    const float scale = juce::jlimit (0.25f, 8.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    if (harmonicLayer.isNull() || ! juce::exactlyEqual (scale, harmonicLayerScale))
    {
        harmonicLayerScale = scale;
        harmonicLayer = juce::Image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) getWidth() * scale)),
                                     juce::jmax (1, juce::roundToInt ((float) getHeight() * scale)), true, juce::SoftwareImageType());
        juce::Graphics layer (harmonicLayer);
        layer.addTransform (juce::AffineTransform::scale (scale));
        strokeHarmonicPaths (layer);
    }
    // paintTiles has left the opacity at 0.3 in this same graphics state, which would dim the
    // lines too.
    g.setOpacity (1.0f);
    g.drawImageTransformed (harmonicLayer, juce::AffineTransform::scale (1.0f / harmonicLayerScale));
}

void SpectrumStrip::strokeHarmonicPaths (juce::Graphics& g) const
{
    // Dim buckets first, so that brighter lines end up on top where they cross.
    for (size_t b = 0; b < 8; ++b)
    {
        // The middle of the bucket's range: bucket 3 gives 0.4375 and a white alpha of about 0.27.
        // The added 0.12 keeps the faintest lines visible.
        const double level = ((double) b + 0.5) * 0.125;
        if (! harmonicPaths[b].isEmpty())
        {
            g.setColour (juce::Colours::white.withAlpha ((float) (level * level * 0.8 + 0.12)));
            g.strokePath (harmonicPaths[b], juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
        if (! fundamentalPaths[b].isEmpty())
        {
            g.setColour (ochre.withAlpha ((float) (level * 0.65 + 0.25)));
            g.strokePath (fundamentalPaths[b], juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }
}

void SpectrumStrip::placeButtons()
{
    // Cleared first, so that without harmonic frames no rectangle from an earlier paint can still
    // be pressed.
    toneArea = harmonicsArea = envelopeArea = helpArea = {};
    if (harmonicFrames() == 0)
        return;
    const auto font = mediumFont (11.0f);
    const float W = (float) getWidth();
    const float wT = textWidth (font, "Tone"), wH = textWidth (font, "Harmonics"), wE = textWidth (font, "Envelope");
    // Placed from the right edge leftwards, each button by the width of its own text. Tone gets a
    // place only with a laneStrip, and the help disc goes beside whichever button is leftmost.
    envelopeArea = { W - 10.0f - wE, 7.0f, wE, 14.0f };
    harmonicsArea = { envelopeArea.getX() - 14.0f - wH, 7.0f, wH, 14.0f };
    if (laneStrip != nullptr)
        toneArea = { harmonicsArea.getX() - 14.0f - wT, 7.0f, wT, 14.0f };
    const auto& leftmost = laneStrip != nullptr ? toneArea : harmonicsArea;
    helpArea = { leftmost.getX() - 23.0f, leftmost.getCentreY() - 5.5f, 11.0f, 11.0f };
}

void SpectrumStrip::paintButtons (juce::Graphics& g) const
{
    // envelopeArea is set whenever the others are, so it answers for the whole row.
    if (envelopeArea.isEmpty())
        return;
    auto pill = envelopeArea.getUnion (harmonicsArea);
    if (! toneArea.isEmpty())
        pill = pill.getUnion (toneArea);
    g.setColour (roll.withAlpha ((juce::uint8) 0xbf));
    g.fillRoundedRectangle (pill.expanded (6.0f, 3.0f), 3.0f);

    const bool tone = toneShown();
    const std::pair<const juce::Rectangle<float>*, const char*> buttons[] = {
        { &toneArea, "Tone" }, { &harmonicsArea, "Harmonics" }, { &envelopeArea, "Envelope" }
    };
    // Exactly one entry is true. The tone view overrides envelopeMode without changing it, so the
    // earlier mode is still there when the tone view is off.
    const bool active[] = { tone, ! tone && ! envelopeMode, ! tone && envelopeMode };
    g.setFont (mediumFont (11.0f));
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& area = *buttons[i].first;
        if (area.isEmpty())
            continue;
        g.setColour (active[i] ? textLit : textIdle);
        g.drawText (buttons[i].second, area, juce::Justification::centred, false);
        if (active[i])
        {
            g.setColour (clay);
            g.fillRect (area.getX(), area.getBottom() + 1.0f, area.getWidth(), 1.5f);
        }
    }

    const bool hovered = helpHover == helpButtonId;
    g.setColour (hovered ? juce::Colour (0xff282828) : roll.withAlpha ((juce::uint8) 0xd9));
    g.fillEllipse (helpArea);
    g.setColour (hovered ? textHover : textDim);
    g.drawEllipse (helpArea.reduced (0.5f), 1.0f);
    g.setColour (hovered ? textLit : textIdle);
    g.setFont (monoFont (8.5f));
    g.drawText ("?", helpArea.translated (0.0f, -0.5f), juce::Justification::centred, false);
}

// Envelope tiles --------------------------------------------------------------------

std::vector<juce::Image> envelopePicturesOf (const AnalysisResult& r)
{
    // Each f0 frame becomes one pixel column, in which the levels of its harmonics are spread over
    // the frequency bands.
    const auto frames = std::min (r.f0.size(), r.harmonics->size() / (size_t) kHarmonicsPerFrame);
    // The band frequencies depend on constants only, so they are worked out on the first call and
    // kept.
    static const auto bandHz = [] {
        std::array<double, kRows> hz {};
        for (int k = 0; k < kRows; ++k)
            hz[(size_t) k] = kLowestHz * std::pow (kSpan, k / 199.0);
        return hz;
    }();

    std::vector<juce::Image> tiles;
    // Rounded up: 5000 frames make three tiles, 2048, 2048 and 904 columns wide.
    tiles.reserve ((frames + kTileColumns - 1) / kTileColumns);
    const auto* bytes = r.harmonics->data();
    for (size_t first = 0; first < frames; first += kTileColumns)
    {
        const int width = (int) std::min<size_t> (kTileColumns, frames - first);
        // The image starts out cleared, so whatever is skipped below stays transparent: frames
        // without a pitch, bands under the fundamental and bands above the last harmonic.
        juce::Image tile (juce::Image::SingleChannel, width, kRows, true, juce::SoftwareImageType());
        {
            // The inner block ends the pixel access before the tile is moved into the list.
            const juce::Image::BitmapData pixels (tile, juce::Image::BitmapData::writeOnly);
            for (int x = 0; x < width; ++x)
            {
                const size_t i = first + (size_t) x;
                const double f0 = r.f0[i];
                if (! (f0 > 0.0))
                    continue;
                const uint8_t* levels = bytes + i * kHarmonicsPerFrame;
                for (int k = 0; k < kRows; ++k)
                {
                    // The band's place counted in harmonics, which is what takes the pitch out.
                    // With f0 at 200 Hz a band at 500 Hz gives 2.5, so levels of 100 for the 2nd
                    // harmonic and 60 for the 3rd give 80. Bands rise with k, so the first one
                    // past the last harmonic ends the column.
                    const double n = bandHz[(size_t) k] / f0;
                    if (n < 1.0)
                        continue;
                    if (n > kHarmonicsPerFrame)
                        break;
                    const int h = (int) n;
                    // At the last harmonic hi takes the same level as lo and does not read into
                    // the next frame.
                    const double lo = levels[h - 1], hi = levels[std::min (h + 1, kHarmonicsPerFrame) - 1];
                    const double v = lo + (n - h) * (hi - lo);
                    // Image rows count from the top, so band 0 goes to the bottom row.
                    pixels.getLinePointer (kRows - 1 - k)[x * pixels.pixelStride] = (uint8_t) std::clamp (v, 0.0, 255.0);
                }
            }
        }
        tiles.push_back (std::move (tile));
    }
    return tiles;
}
