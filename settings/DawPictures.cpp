// The picture elements of the DAW guide's scenes.

#include "settings/DawPictures.h"

#include "ui/Typefaces.h"

#include <cmath>

namespace
{
const juce::Colour panel { 0xff202020 }, raised { 0xff2a2a2a }, line { 0xff2b2b2b }, outline { 0xff404040 },
    strongOutline { 0xff5c5c5c }, clipFill { 0xff3a3a3a }, selectedClip { 0xffd8d8d8 }, mutedText { 0xff8a8a8a },
    secondaryText { 0xffa4a4a4 }, brightText { 0xffeeeeee }, dark { 0xff111111 }, noteColour { 0xffd2cab8 };

// Keeps sizes found by subtracting margins from going below zero when a scene is drawn very small.
float nonNegative (float v) { return juce::jmax (v, 0.0f); }
} // namespace

juce::Colour dawWhite (float alpha)
{
    return juce::Colour ((juce::uint8) 255, (juce::uint8) 255, (juce::uint8) 255,
                         (juce::uint8) juce::roundToInt (juce::jlimit (0.0f, 1.0f, alpha) * 255.0f));
}

// The last argument turns ellipses off: a text too long for its area is cut without dots.
void dawLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification,
               juce::Colour colour, float fontHeight)
{
    g.setColour (colour);
    g.setFont (regularFont (fontHeight));
    g.drawText (text, area, justification, false);
}

// Lies outside the area, 2.5 away on each side: a box 20 high gets a ring 25 high. Callers need
// that margin plus half the 1.5 stroke, or the ring is clipped.
void dawRing (juce::Graphics& g, juce::Rectangle<float> area)
{
    const juce::Rectangle<float> ring (area.getX() - 2.5f, area.getY() - 2.5f, nonNegative (area.getWidth() + 5.0f),
                                       nonNegative (area.getHeight() + 5.0f));
    g.setColour (noteColour);
    g.drawRoundedRectangle (ring, 4.0f, 1.5f);
}

// Draws bars 1.2 wide every 2.5, starting 2 inside the left edge. The shape depends only on the
// area, so repaints give the same picture.
void dawWaveform (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    const float x = area.getX(), w = area.getWidth(), h = area.getHeight(), mid = area.getCentreY();
    g.setColour (colour);
    for (float bx = x + 2.0f; bx < x + w - 2.0f; bx += 2.5f)
    {
        const float u = (bx - x) / juce::jmax (w, 1.0f);
        // The first sine term lies in 0 to 0.65 and the second factor in 0.2 to 1, so shape stays
        // within 0.35 to 1. In an area 30 high, half therefore runs from 4.9 to 14, which leaves 1
        // free above and below.
        const float shape = (std::abs (std::sin (9.0f * u)) * 0.65f) * (0.4f * std::sin (31.0f * u + 1.0f) + 0.6f) + 0.35f;
        const float half = juce::jmax (1.0f, shape * (h / 2.0f - 1.0f));
        g.fillRect (bx, mid - half, 1.2f, 2.0f * half);
    }
}

void dawClip (juce::Graphics& g, juce::Rectangle<float> area, bool selected)
{
    g.setColour (selected ? selectedClip : clipFill);
    g.fillRoundedRectangle (area, 2.5f);
    if (! selected)
    {
        g.setColour (strongOutline);
        g.drawRoundedRectangle (area.reduced (0.5f), 2.5f, 1.0f);
    }
    // Bars are dark on the light selected fill and white on the dark one, at about 75 % and 60 %
    // opacity.
    dawWaveform (g, { area.getX() + 1.0f, area.getY() + 2.0f, nonNegative (area.getWidth() - 2.0f), nonNegative (area.getHeight() - 4.0f) },
                 selected ? dark.withAlpha ((juce::uint8) 191) : juce::Colours::white.withAlpha ((juce::uint8) 153));
}

// Returns the lane to the right of the name, where clips can go. At 240 wide, 27 % would be 64.8,
// so the name box stops at 52 and the lane starts at x + 55 with a width of 185; at 160 wide the
// name box is 43.2.
juce::Rectangle<float> dawTrackHeader (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& name)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const float hw = juce::jmin (nonNegative (0.27f * w), 52.0f);
    g.setColour (panel);
    g.fillRoundedRectangle ({ x, y, hw, h }, 2.5f);
    dawLabel (g, name, { x + 5.0f, y, nonNegative (hw - 10.0f), h }, juce::Justification::centredLeft, secondaryText, 10.5f);
    g.setColour (line);
    g.fillRect (juce::Rectangle<float> (x + hw, y + h - 1.0f, nonNegative (w - hw), 1.0f));
    return { x + hw + 3.0f, y + 2.0f, nonNegative (w - hw - 3.0f), nonNegative (h - 4.0f) };
}

void dawButton (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, bool highlighted)
{
    g.setColour (highlighted ? raised : panel);
    g.fillRoundedRectangle (area, 2.5f);
    g.setColour (highlighted ? strongOutline : line);
    g.drawRoundedRectangle (area.reduced (0.5f), 2.5f, 1.0f);
    if (text.isNotEmpty())
        dawLabel (g, text, { area.getX() + 5.0f, area.getY(), nonNegative (area.getWidth() - 10.0f), area.getHeight() },
                  juce::Justification::centredLeft, highlighted ? brightText : mutedText, 10.5f);
    if (highlighted)
        dawRing (g, area);
}

// The cap grows with its text, 7 on either side, and stays centred on the given point; its ring
// reaches beyond that.
void dawKeyCap (juce::Graphics& g, juce::Point<float> centre, const juce::String& text)
{
    const auto font = mediumFont (11.0f);
    const float kw = textWidth (font, text) + 14.0f;
    const juce::Rectangle<float> box (centre.x - kw / 2.0f, centre.y - 10.0f, kw, 20.0f);
    g.setColour (raised);
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (outline);
    g.drawRoundedRectangle ({ box.getX() + 0.5f, box.getY() + 0.5f, nonNegative (kw - 1.0f), 19.0f }, 4.0f, 1.0f);
    g.setColour (brightText);
    g.setFont (font);
    g.drawText (text, box, juce::Justification::centred, false);
    dawRing (g, box);
}

// Only the position and width of the area count: the height follows from the items, 15 each plus 3
// at top and bottom, so 4 items make 66. It is returned so that a caller can place things below.
// An empty string stands for an unreadable row, drawn as a grey bar; a highlighted index outside
// the list marks nothing.
float dawMenu (juce::Graphics& g, juce::Rectangle<float> area, const std::vector<juce::String>& items, int highlighted)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth();
    const float height = (float) items.size() * 15.0f + 6.0f;
    const juce::Rectangle<float> box (x, y, w, height);
    g.setColour (raised);
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (box.reduced (0.5f), 3.0f, 1.0f);

    for (size_t i = 0; i < items.size(); ++i)
    {
        const float ry = y + 3.0f + 15.0f * (float) i;
        const bool lit = (int) i == highlighted;
        if (items[i].isNotEmpty())
        {
            dawLabel (g, items[i], { x + 6.0f, ry, nonNegative (w - 12.0f), 15.0f }, juce::Justification::centredLeft,
                      lit ? brightText : secondaryText, 10.5f);
            if (lit)
            {
                g.setColour (noteColour);
                // From 8 wide upwards the outline is w - 3 wide, 1.5 inside the menu on both
                // sides, and reaches 1.5 above and below its 15 high row.
                g.drawRoundedRectangle ({ x + 1.5f, ry - 1.5f, nonNegative (w - 8.0f) + 5.0f, 18.0f }, 4.0f, 1.5f);
            }
        }
        else
        {
            g.setColour (dawWhite (41.0f / 255.0f));
            g.fillRoundedRectangle ({ x + 6.0f, ry + 5.0f, nonNegative (w - 12.0f), 5.0f }, 1.5f);
        }
    }
    return height;
}

void dawPointer (juce::Graphics& g, juce::Point<float> tip)
{
    // Corners relative to the tip, which is the top left point of a shape 9 wide and 14 high. The
    // first pair is the tip itself, already set by startNewSubPath, so the loop starts at 1.
    static constexpr float offsets[][2] = { { 0, 0 }, { 0, 12 }, { 3.2f, 9.4f }, { 5.4f, 14 }, { 7.4f, 13 }, { 5.2f, 8.6f }, { 9, 8.6f } };
    juce::Path pointer;
    pointer.startNewSubPath (tip);
    for (size_t i = 1; i < std::size (offsets); ++i)
        pointer.lineTo (tip.x + offsets[i][0], tip.y + offsets[i][1]);
    pointer.closeSubPath();
    g.setColour (juce::Colours::white);
    g.fillPath (pointer);
    g.setColour (dark);
    g.strokePath (pointer, juce::PathStrokeType (0.8f));
}

void dawArrow (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, juce::Colour colour, bool dashed)
{
    g.setColour (colour);
    const juce::Line<float> shaft (from, to);
    if (dashed)
    {
        static constexpr float pattern[] = { 3.5f, 3.0f };
        g.drawDashedLine (shaft, pattern, 2, 1.2f);
    }
    else
        g.drawLine (shaft, 1.2f);

    // The head's two back corners lie 5.5 from the end point, turned 0.45 radians to either side
    // of the shaft. An arrow from (0, 0) to (20, 0) gets them at about (15.05, 2.39) and (15.05,
    // -2.39). The head is solid even when the shaft is dashed.
    const float theta = std::atan2 (to.y - from.y, to.x - from.x);
    juce::Path head;
    head.addTriangle (to, to - juce::Point<float> (std::cos (theta - 0.45f), std::sin (theta - 0.45f)) * 5.5f,
                      to - juce::Point<float> (std::cos (theta + 0.45f), std::sin (theta + 0.45f)) * 5.5f);
    g.fillPath (head);
}

// Draws a small window with four notes and a pitch line, and returns its 11 high title strip for
// the caller to fill.
juce::Rectangle<float> dawEditorWindow (juce::Graphics& g, juce::Rectangle<float> area)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    g.setColour (panel);
    g.fillRoundedRectangle (area, 2.5f);
    g.setColour (line);
    g.fillRect (juce::Rectangle<float> (x, y + 11.0f, w, 1.0f));

    const float left = x + 5.0f, top = y + 16.0f, gw = nonNegative (w - 10.0f), f = nonNegative (nonNegative (h - 13.0f) - 6.0f);
    // Each row is left edge, width and top, as fractions of the note area. In a 100 by 60 window
    // that area is 90 by 41, so the first note starts 6.8 from the left, is 18 wide and has its
    // top at 44.7.
    static constexpr float notes[][3] = { { 0.02f, 0.20f, 0.70f }, { 0.25f, 0.20f, 0.45f }, { 0.48f, 0.26f, 0.20f }, { 0.77f, 0.20f, 0.55f } };
    juce::Path pitch;
    g.setColour (noteColour.withAlpha ((juce::uint8) 230));
    for (const auto& n : notes)
    {
        const juce::Rectangle<float> bar (left + n[0] * gw, top + n[2] * f, n[1] * gw, 0.2f * f);
        g.fillRoundedRectangle (bar, 2.0f);
        for (int i = 0; i <= 10; ++i)
        {
            const float along = (float) i / 10.0f;
            const juce::Point<float> p (bar.getX() + along * bar.getWidth(), bar.getCentreY() + 2.2f * std::sin (12.0f * along));
            // Only the first point of the first note starts the path, so one line runs on from
            // note to note. The address test works because n is a reference; a copy would never
            // match.
            if (&n == &notes[0] && i == 0)
                pitch.startNewSubPath (p);
            else
                pitch.lineTo (p);
        }
    }
    // Stroked after the loop so that the line lies on top of the bars.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 230));
    g.strokePath (pitch, juce::PathStrokeType (1.0f));
    return { x, y, w, 11.0f };
}
