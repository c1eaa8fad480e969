// The button guide's pictures: the shared elements and each picture's
// composition. Positions are fractions of the picture area.

#include "settings/GuideFigures.h"

#include "ui/Typefaces.h"

#include <array>
#include <cmath>
#include <functional>

namespace
{
// faint is white at 82 / 255, about 0.32, and bright at 235 / 255, about 0.92. Pictures such as
// vibrato, drift and snapNote draw the state before in faint and the state after in bright, so the
// two must stay easy to tell apart.
const juce::Colour noteColour { 0xffd2cab8 }, selectedFill { 0xffd8d8d8 }, rowLine { 0xff404040 },
    faint = juce::Colours::white.withAlpha ((juce::uint8) 0x52), bright = juce::Colours::white.withAlpha ((juce::uint8) 0xeb),
    marker { 0xffd8d8d8 }, arrowBright { 0xffeeeeee }, arrowDim { 0xffa4a4a4 }, dimLabel { 0xff8a8a8a },
    label { 0xffc8c8c8 }, removeCross { 0xffe5484d }, harmonic = juce::Colour (0xffb0a287).withAlpha ((juce::uint8) 0xb2),
    pointerOutline { 0xff111111 }, pointerFill { 0xffeeeeee }, panel { 0xff202020 };

constexpr float twoPi = juce::MathConstants<float>::twoPi, pi = juce::MathConstants<float>::pi;

/** The picture area and its fractions. */
struct Area
{
    juce::Rectangle<float> r;
    float X (float f) const { return r.getX() + f * r.getWidth(); }
    // Fractions run down from the top, so a smaller value sits higher in the picture. Read a
    // curve's formula with this in mind: subtracting raises the line.
    float Y (float f) const { return r.getY() + f * r.getHeight(); }
    juce::Point<float> at (float a, float b) const { return { X (a), Y (b) }; }
    float w() const { return r.getWidth(); }
    float h() const { return r.getHeight(); }
    // Fractions then apply to the half alone: 0.5 in the top half lies at a quarter of the full
    // height, and a note height of 0.36 is 0.18 of the whole.
    Area topHalf() const { return { r.withHeight (r.getHeight() / 2.0f) }; }
    Area bottomHalf() const { return { r.withTrimmedTop (r.getHeight() / 2.0f) }; }
};

using Curve = std::function<float (float)>;

// Samples the curve at 61 points. t is both the curve's argument and the horizontal fraction, and
// the result is the vertical fraction. A shorter range is therefore a cut-out in place, not a
// squeezed copy: from 0.3 to 0.85, the middle sample is at t = 0.575.
juce::Path guideCurve (const Area& a, const Curve& curve, float t0 = 0.0f, float t1 = 1.0f)
{
    juce::Path path;
    for (int i = 0; i <= 60; ++i)
    {
        const float t = t0 + (float) i * (t1 - t0) / 60.0f;
        const juce::Point<float> p (a.X (t), a.Y (curve (t)));
        if (i == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }
    return path;
}

// The curved joints and rounded ends smooth the corners between the straight segments that
// guideCurve produces.
void guideStroke (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float thickness = 1.4f)
{
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void strokeCurve (juce::Graphics& g, const Area& a, juce::Colour colour, const Curve& curve, float t0 = 0.0f, float t1 = 1.0f,
                  float thickness = 1.4f)
{
    guideStroke (g, guideCurve (a, curve, t0, t1), colour, thickness);
}

void guideGridLine (juce::Graphics& g, const Area& a, float f)
{
    g.setColour (rowLine);
    // Rounding down to a whole pixel keeps the one-pixel line sharp. It starts 6 pixels left of
    // the area and is 12 wider, so it sticks out equally on both sides.
    g.fillRect (juce::Rectangle<float> (a.r.getX() - 6.0f, std::floor (a.Y (f)), a.w() + 12.0f, 1.0f));
}

// c is the note's centre, not its top, and ht its full height. In an area 100 high, c = 0.5 and ht
// = 0.16 give a bar from 42 to 58. If x1 lies left of x0 the width is 0.
juce::Rectangle<float> noteRect (const Area& a, float x0, float x1, float c, float ht)
{
    const float height = ht * a.h();
    return { a.X (x0), a.Y (c) - height / 2.0f, juce::jmax (a.X (x1) - a.X (x0), 0.0f), height };
}

// The alpha scales the note colour. Pictures such as dragNote and snapNote use 0.22 for the place
// a note has left.
void guideNoteBar (juce::Graphics& g, const Area& a, float x0, float x1, float c, float ht, float alpha)
{
    g.setColour (noteColour.withMultipliedAlpha (alpha));
    g.fillRoundedRectangle (noteRect (a, x0, x1, c, ht), 2.0f);
}

void guideSelectedNote (juce::Graphics& g, const Area& a, float x0, float x1, float c, float ht)
{
    const auto bar = noteRect (a, x0, x1, c, ht);
    g.setColour (selectedFill);
    g.fillRoundedRectangle (bar, 2.0f);
    g.setColour (juce::Colours::white);
    // The outline is 1.5 thick and inset by half of that, 0.75, so it stays inside the bar and a
    // selected note is no larger than a plain one.
    g.drawRoundedRectangle ({ bar.getX() + 0.75f, bar.getY() + 0.75f, juce::jmax (bar.getWidth() - 1.5f, 0.0f),
                              juce::jmax (bar.getHeight() - 1.5f, 0.0f) },
                            2.0f, 1.5f);
}

// Each row holds a note's left end, right end and vertical centre. Pictures 25 and 26 put their
// pointer on these notes with numbers of their own, such as 0.46 for the middle of 0.32 and 0.60,
// so a change here must be carried over there.
constexpr float threeNotes[3][3] = { { 0.02f, 0.28f, 0.66f }, { 0.32f, 0.60f, 0.42f }, { 0.64f, 0.98f, 0.56f } };

void guideThreeNotes (juce::Graphics& g, const Area& a, float alpha)
{
    // The height 0.16 must equal the one in selectThreeNote, or a selected note would not cover
    // the plain bar beneath it exactly.
    for (const auto& n : threeNotes)
        guideNoteBar (g, a, n[0], n[1], n[2], 0.16f, alpha);
}

// The index must be 0 to 2 and is not checked. Where the plain notes are drawn too, they come
// first so that the selection lies on top.
void selectThreeNote (juce::Graphics& g, const Area& a, int i)
{
    guideSelectedNote (g, a, threeNotes[i][0], threeNotes[i][1], threeNotes[i][2], 0.16f);
}

// The head is at q, the second point, and is 6 pixels wide and long whatever the size of the
// picture.
void guideArrow (juce::Graphics& g, juce::Point<float> p, juce::Point<float> q, juce::Colour colour)
{
    juce::Path arrow;
    arrow.addArrow ({ p, q }, 1.3f, 6.0f, 6.0f);
    g.setColour (colour);
    g.fillPath (arrow);
}

void guidePointer (juce::Graphics& g, juce::Point<float> tip)
{
    // Pixel offsets from the tip, going round the outline. The first is the tip itself, which is
    // where the path starts, so the loop below begins at 1.
    static constexpr float offsets[][2] = { { 0, 0 }, { 0, 13 }, { 3.5f, 9.5f }, { 6, 14.5f }, { 8, 13.5f }, { 5.5f, 8.8f }, { 9.5f, 8.8f } };
    juce::Path pointer;
    pointer.startNewSubPath (tip);
    for (size_t i = 1; i < std::size (offsets); ++i)
        pointer.lineTo (tip.x + offsets[i][0], tip.y + offsets[i][1]);
    pointer.closeSubPath();
    g.setColour (pointerOutline);
    // The outline is stroked before the fill, which then covers its inner half, so about 1.1 of
    // the 2.2 pixels remain visible around the pointer.
    g.strokePath (pointer, juce::PathStrokeType (2.2f));
    g.setColour (pointerFill);
    g.fillPath (pointer);
}

void guideClickRings (juce::Graphics& g, juce::Point<float> p, int n)
{
    g.setColour (marker.withAlpha (0.8f));
    for (int i = 0; i < n; ++i)
    {
        // The rings share a centre and have diameters of 10, 18, 26 and so on. With n at 0 nothing
        // is drawn.
        const float d = 10.0f + 8.0f * (float) i;
        g.drawEllipse (p.x - d / 2.0f, p.y - d / 2.0f, d, d, 1.2f);
    }
}

// Two bell-shaped peaks rise from a base line at 0.77. At u = 0.2 the first lifts the curve to
// 0.77 - 0.62 = 0.15, and at u = 0.55 the wider second one lifts it to 0.77 - 0.42 = 0.35.
float scoop (float u)
{
    const float a = (u - 0.2f) / 0.08f, b = (u - 0.55f) / 0.1f;
    return 0.77f - 0.62f * std::exp (-a * a) - 0.42f * std::exp (-b * b);
}

juce::Path guideScoopPath (const Area& a, float shift)
{
    // Subtracting the shift moves the peaks to the right: with 0.12 the first one lies at 0.2 +
    // 0.12 = 0.32.
    return guideCurve (a, [shift] (float t) { return scoop (t - shift); });
}

juce::Path guideAddedVibratoPath (const Area& a)
{
    return guideCurve (a, [] (float t)
    {
        // The depth grows from 0 at t = 0.25 to its full value at t = 0.5. The sine below also
        // starts from 0 at t = 0.25, so the flat line turns into the wave without a jump.
        const float e = juce::jlimit (0.0f, 1.0f, 4.0f * (t - 0.25f));
        return 0.5f + 0.22f * e * std::sin (twoPi * 4.0f * juce::jmax (t - 0.25f, 0.0f));
    });
}

juce::Path guideWavyPath (const Area& a)
{
    return guideCurve (a, [] (float t) { return 0.62f + 0.07f * std::sin (twoPi * 3.0f * t); });
}

juce::Path guideFlatPath (const Area& a, float level)
{
    return guideCurve (a, [level] (float) { return level; });
}

void text (juce::Graphics& g, const juce::String& s, juce::Rectangle<float> box, juce::Justification j, juce::Colour colour,
           juce::Font font = monoFont (9.0f))
{
    // The colour and font stay set afterwards, so callers that go on drawing shapes must set their
    // colour again.
    g.setColour (colour);
    g.setFont (font);
    g.drawText (s, box, j, false);
}

void verticalLine (juce::Graphics& g, const Area& a, float f, juce::Colour colour)
{
    g.setColour (colour);
    // Rounded down to a whole pixel for the same sharpness as the grid lines, but it stays within
    // the area's height.
    g.fillRect (juce::Rectangle<float> (std::floor (a.X (f)), a.r.getY(), 1.0f, a.h()));
}

/** Thin bars of a waveform centred on the area's middle. */
void bar (juce::Graphics& g, float x, float mid, float half, float width = 1.2f)
{
    // At least half a pixel each way, so a silent stretch still shows as a line one pixel high.
    // The caller sets the colour, which lets one setting serve a whole waveform.
    half = juce::jmax (half, 0.5f);
    g.fillRect (juce::Rectangle<float> (x, mid - half, width, 2.0f * half));
}

void dashedRect (juce::Graphics& g, juce::Rectangle<float> r, float on, float off, float thickness)
{
    const float pattern[] = { on, off };
    const juce::Point<float> c[] = { r.getTopLeft(), r.getTopRight(), r.getBottomRight(), r.getBottomLeft() };
    // The remainder wraps the fourth side back to the first corner. Each side starts its dash
    // pattern anew, so every corner begins with a dash.
    for (int i = 0; i < 4; ++i)
        g.drawDashedLine ({ c[i], c[(i + 1) % 4] }, pattern, 2, thickness);
}

// The angles are in radians, clockwise from straight up, so pi / 2 points right. Negative angles
// lie to the left of the top.
void arc (juce::Graphics& g, juce::Point<float> centre, float rx, float ry, float from, float to, float thickness, juce::Colour colour)
{
    juce::Path path;
    path.addCentredArc (centre.x, centre.y, rx, ry, 0.0f, from, to, true);
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (thickness));
}

// Pictures, by number.

void keyboardOctave (juce::Graphics& g, const Area& a)
{
    const float x = a.r.getX(), y = a.r.getY(), h = a.h(), kw = a.w() / 7.0f;
    g.setColour (noteColour); // every white key is in the major scale on C
    for (int i = 0; i < 7; ++i)
        g.fillRoundedRectangle (x + (float) i * kw + 1.0f, y, juce::jmax (kw - 2.0f, 0.0f), h, 2.0f);
    // Each number is the boundary between two white keys on which a black key is centred. 3 is
    // left out because there is no black key between E and F. The white keys must be drawn first,
    // since the black ones overlap them.
    for (const float c : { 1.0f, 2.0f, 4.0f, 5.0f, 6.0f })
    {
        const juce::Rectangle<float> key (x + c * kw - 0.32f * kw, y, 0.64f * kw, 0.58f * h);
        if (c == 4.0f) // F sharp: left as sung
        {
            g.setColour (panel);
            g.fillRoundedRectangle (key, 2.0f);
            g.setColour (marker);
            // The half-pixel inset keeps the one-pixel dashes within the key's own outline.
            dashedRect (g, key.reduced (0.5f), 2.0f, 2.0f, 1.0f);
        }
        else
        {
            g.setColour (pointerOutline);
            g.fillRoundedRectangle (key, 2.0f);
        }
    }
}

void penLine (juce::Graphics& g, const Area& a)
{
    guideGridLine (g, a, 0.3f);
    guideGridLine (g, a, 0.7f);
    // The faint line is the sung part and stops at 0.3, exactly where the drawn line takes over.
    strokeCurve (g, a, faint, [] (float t) { return 0.62f + 0.03f * std::sin (twoPi * 4.0f * t); }, 0.0f, 0.3f);
    const Curve drawn = [] (float t)
    {
        // u runs from 0 to 1 over the drawn stretch. The cubic below starts and ends level, so the
        // line eases from 0.62 up to 0.62 - 0.34 = 0.28.
        const float u = (t - 0.3f) / 0.55f;
        return 0.62f - 0.34f * (3.0f * u * u - 2.0f * u * u * u);
    };
    const auto path = guideCurve (a, drawn, 0.3f, 0.85f);
    // The wide translucent stroke comes first and the thin bright one on top, which gives the line
    // a glow.
    guideStroke (g, path, marker.withAlpha (0.5f), 4.0f);
    guideStroke (g, path, bright, 1.2f);
    g.setColour (marker);
    // The dot marks the pen at the end of the drawn line, so its position repeats the curve's
    // values there: 0.85 across and 0.28 down.
    g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre (a.at (0.85f, 0.28f)));
}

void correction (juce::Graphics& g, const Area& a)
{
    guideGridLine (g, a, 0.5f);
    // Three strengths from top to bottom. Each is closer to the grid line at 0.5 and brighter than
    // the one before, and the last is centred on it. The waves are equally deep in all three, so
    // only the distance from the line changes.
    const std::pair<float, juce::Colour> lines[] = { { 0.24f, faint }, { 0.37f, juce::Colours::white.withAlpha (0.55f) }, { 0.5f, bright } };
    // The capture c = c makes a plain copy, because C++17 does not let a lambda capture a
    // structured binding directly.
    for (const auto& [c, colour] : lines)
        strokeCurve (g, a, colour, [c = c] (float t) { return c + 0.07f * std::sin (twoPi * 3.0f * t); });
    const float x = a.r.getX(), y = a.r.getY(), w = a.w(), h = a.h();
    text (g, "0%", { x + w - 18.0f, y, 20.0f, 10.0f }, juce::Justification::centredRight, dimLabel);
    text (g, "100%", { x + w - 26.0f, y + h - 10.0f, 28.0f, 10.0f }, juce::Justification::centredRight, dimLabel);
}

void speed (juce::Graphics& g, const Area& a)
{
    juce::Path target;
    // The target pitch jumps from 0.8 up to 0.2 at t = 0.3. The vertical part needs its own point,
    // as sampling a curve would slant the step.
    target.startNewSubPath (a.at (0.0f, 0.8f));
    target.lineTo (a.at (0.3f, 0.8f));
    target.lineTo (a.at (0.3f, 0.2f));
    target.lineTo (a.at (1.0f, 0.2f));
    guideStroke (g, target, bright, 1.3f);
    // s is how long a curve takes to cover about 63 percent of the jump. With s = 0.08 it has
    // reached 0.2 + 0.6 * 0.37, about 0.42, at t = 0.38. The first pair is spelled out so that the
    // list's type can be deduced.
    for (const auto& [s, alpha] : { std::pair { 0.08f, 0.55f }, { 0.25f, 0.32f } })
        strokeCurve (g, a, juce::Colours::white.withAlpha (alpha),
                     [s = s] (float t) { return t < 0.3f ? 0.8f : 0.2f + 0.6f * std::exp (-(t - 0.3f) / s); });
}

void humanize (juce::Graphics& g, const Area& a)
{
    guideGridLine (g, a, 0.3f);
    guideGridLine (g, a, 0.75f);
    // The short note closes in on its grid line quickly: the offset of 0.1 shrinks to less than
    // 0.001 by t = 0.28.
    strokeCurve (g, a, bright, [] (float t) { return 0.75f + 0.1f * std::exp (-6.0f * t / 0.3f); }, 0.0f, 0.28f);
    // The long note starts 0.16 below its line and approaches it slowly, still about 0.02 away at
    // the end, and keeps a small wave throughout.
    strokeCurve (g, a, bright,
                 [] (float t) { return 0.3f + 0.16f * std::exp (-2.2f * (t - 0.36f) / 0.64f) + 0.03f * std::sin (twoPi * 5.0f * t); },
                 0.36f, 1.0f);
    const float x = a.r.getX(), y = a.r.getY(), w = a.w(), h = a.h();
    text (g, "short", { x, y + h - 10.0f, 40.0f, 10.0f }, juce::Justification::centredLeft, dimLabel);
    text (g, "long", { x + w - 30.0f, y, 30.0f, 10.0f }, juce::Justification::centredRight, dimLabel);
}

void vibrato (juce::Graphics& g, const Area& a)
{
    strokeCurve (g, a, faint, [] (float t) { return 0.5f + 0.22f * std::sin (twoPi * 4.0f * t); });
    // Same rate, phase and centre as the faint curve, with the depth cut from 0.22 to 0.06, so the
    // two differ in depth alone.
    strokeCurve (g, a, bright, [] (float t) { return 0.5f + 0.06f * std::sin (twoPi * 4.0f * t); });
}

void drift (juce::Graphics& g, const Area& a)
{
    guideGridLine (g, a, 0.5f);
    // The sum of a slow swing of 0.2 and a fast wave of 0.05. The bright curve below keeps only
    // the fast wave and centres it on the grid line, so the slow movement is gone and the vibrato
    // stays.
    strokeCurve (g, a, faint, [] (float t) { return 0.4f + 0.2f * std::sin (1.4f * pi * t + 0.3f) + 0.05f * std::sin (twoPi * 5.0f * t); });
    strokeCurve (g, a, bright, [] (float t) { return 0.5f + 0.05f * std::sin (twoPi * 5.0f * t); });
}

void formant (juce::Graphics& g, const Area& a)
{
    g.setColour (harmonic);
    // The lines stand at 1/12 to 11/12, which leaves both edges free. Their tops follow the
    // shifted curve, so the 0.12 here must equal the shift of the bright path below.
    for (int i = 1; i <= 11; ++i)
    {
        const float t = (float) i / 12.0f;
        g.drawLine ({ a.at (t, 1.0f), a.at (t, scoop (t - 0.12f)) }, 1.4f);
    }
    guideStroke (g, guideScoopPath (a, 0.0f), faint);
    guideStroke (g, guideScoopPath (a, 0.12f), bright);
    // Runs at 0.1, just above the first peak's top at 0.15, and points the way the peaks move.
    guideArrow (g, a.at (0.24f, 0.1f), a.at (0.38f, 0.1f), marker);
}

void level (juce::Graphics& g, const Area& a)
{
    const float mid = a.Y (0.5f);
    for (int i = 0; i <= 46; ++i)
    {
        const float t = (float) i / 46.0f;
        // The product of the two sines lies between -1 and 1, so the bracket lies between 0 and 1.
        // The last factor takes the level down to 0 at both ends.
        const float amp = (0.5f * std::sin (twoPi * 7.3f * t) * std::sin (twoPi * 2.1f * t) + 0.5f) * std::sin (pi * t);
        g.setColour (faint);
        bar (g, a.X (t), mid, amp * 0.48f * a.h());
        // The lower bar is drawn second at the same x, so the taller faint one shows only above
        // and below it.
        g.setColour (bright);
        bar (g, a.X (t), mid, amp * 0.22f * a.h());
    }
}

void addedVibrato (juce::Graphics& g, const Area& a)
{
    guideStroke (g, guideAddedVibratoPath (a), bright);
    // Marks t = 0.25, where guideAddedVibratoPath starts its wave. The two numbers belong
    // together.
    verticalLine (g, a, 0.25f, marker.withAlpha (0.6f));
}

void undoRedoReset (juce::Graphics& g, const Area& a)
{
    guideStroke (g, guideWavyPath (a), bright);
    guideStroke (g, guideFlatPath (a, 0.32f), faint);
    const auto c = a.r.getCentre();
    // The arc covers 3.8 radians, about 218 degrees, clockwise from the upper left. It ends just
    // past the right-hand point, where the arrowhead below is placed.
    arc (g, c, 13.0f, 13.0f, -2.2f, 1.6f, 1.6f, marker);
    guideArrow (g, { c.x + 11.0f, c.y - 7.0f }, { c.x + 12.5f, c.y - 1.0f }, marker);
}

void editedOriginal (juce::Graphics& g, const Area& a)
{
    const float x = a.r.getX(), y = a.r.getY(), w = a.w(), h = a.h();
    // Each half loses 6 pixels of height and starts 3 pixels down, so there are 6 pixels between
    // the two curves and 3 at the outer edges.
    const Area top { { x, y + 3.0f, w, h / 2.0f - 6.0f } }, bottom { { x, y + h / 2.0f + 3.0f, w, h / 2.0f - 6.0f } };
    strokeCurve (g, top, faint, [] (float t) { return 0.5f + 0.25f * std::sin (twoPi * 3.0f * t); });
    strokeCurve (g, bottom, bright, [] (float t) { return 0.5f + 0.05f * std::sin (twoPi * 3.0f * t); });
    text (g, "original", { top.r.getRight() - 46.0f, top.r.getY(), 46.0f, 10.0f }, juce::Justification::topRight, dimLabel);
    text (g, "edited", { bottom.r.getRight() - 40.0f, bottom.r.getBottom() - 10.0f, 40.0f, 10.0f },
          juce::Justification::bottomRight, label);
}

void follow (juce::Graphics& g, const Area& a)
{
    const float x = a.r.getX(), y = a.r.getY(), w = a.w(), h = a.h();
    g.setColour (rowLine);
    g.drawRect (juce::Rectangle<float> (x, y + 4.0f, 0.62f * w, h - 8.0f), 1.0f);
    g.setColour (marker.withAlpha (0.6f));
    // The second frame has the same size as the first but starts at 0.38, so the two overlap from
    // 0.38 to 0.62.
    g.drawRect (juce::Rectangle<float> (a.X (0.38f), y + 4.0f, 0.62f * w, h - 8.0f), 1.0f);
    g.setColour (bright);
    // At 0.58 the line is close to the first frame's right end but in the left part of the second
    // one.
    g.fillRect (juce::Rectangle<float> (a.X (0.58f), y, 1.0f, h));
    guideArrow (g, a.at (0.62f, 0.5f), a.at (0.9f, 0.5f), marker);
}

void spectrum (juce::Graphics& g, const Area& a)
{
    const float h = a.h();
    // Two curves, the second 0.22 of the height lower and fainter, with 2.3 waves in place of 1.3.
    for (int k = 0; k < 2; ++k)
    {
        juce::Path path;
        for (int i = 0; i <= 60; ++i)
        {
            const float t = (float) i / 60.0f;
            // The factor sin (pi * t) flattens both ends to the base value 0.6. The curve varies
            // within 0.18 of the height, so even the lower one stays above the field that starts
            // at 0.48.
            const float yy = a.Y (0.22f * (float) k)
                             + (0.6f - 0.35f * std::sin (twoPi * ((float) k + 1.3f) * t) * std::sin (pi * t)) * 0.18f * h;
            if (i == 0)
                path.startNewSubPath (a.X (t), yy);
            else
                path.lineTo (a.X (t), yy);
        }
        guideStroke (g, path, juce::Colours::white.withAlpha (k == 0 ? 0.6f : 0.32f), 1.1f);
    }
    const float top = a.Y (0.48f), fieldHeight = a.r.getBottom() - top;
    // The field is built from squares of 3 pixels, so the work grows with its size: 120 by 60
    // pixels take 40 * 20 = 800 rectangles.
    for (float row = 0.0f; row < fieldHeight; row += 3.0f)
        for (float col = 0.0f; col < a.w(); col += 3.0f)
        {
            // v is 1 at the field's top and falls towards the bottom. Dividing by at least 1
            // avoids a division by zero in an empty area.
            const float u = col / juce::jmax (a.w(), 1.0f), v = 1.0f - row / juce::jmax (fieldHeight, 1.0f);
            // p and q are the distances from two bright bands, measured in band widths: a wavy one
            // around v = 0.25 and a level one at 0.65, which counts for only 0.35 as much below.
            const float p = (v - 0.25f - 0.08f * std::sin (twoPi * u)) / 0.12f, q = (v - 0.65f) / 0.1f;
            // The lower limit of 0.04 keeps the dark parts of the field just visible.
            const float alpha = juce::jlimit (0.04f, 0.8f, 0.7f * (std::exp (-p * p) + 0.35f * std::exp (-q * q)));
            g.setColour (juce::Colours::white.withAlpha (alpha));
            g.fillRect (juce::Rectangle<float> (a.r.getX() + col, top + row, 3.0f, 3.0f));
        }
}

void words (juce::Graphics& g, const Area& a)
{
    const float notes[][2] = { { 0.02f, 0.30f }, { 0.34f, 0.60f }, { 0.64f, 0.98f } };
    // The arrays are read with one index, so they must stay equally long. Each syllable's box
    // starts 0.35 above its note's centre, for example 0.70 - 0.35 = 0.35.
    const float centres[] = { 0.70f, 0.50f, 0.62f }, syllableAt[] = { 0.35f, 0.15f, 0.27f };
    const char* syllables[] = { "la", "lu", "li" };
    for (int i = 0; i < 3; ++i)
    {
        guideNoteBar (g, a, notes[i][0], notes[i][1], centres[i], 0.18f, 1.0f);
        text (g, syllables[i], { a.X (notes[i][0]), a.Y (syllableAt[i]), 30.0f, 12.0f }, juce::Justification::centredLeft, label,
              regularFont (10.0f));
    }
}

void editPanel (juce::Graphics& g, const Area& a)
{
    const float y = a.r.getY(), w = a.w();
    g.setColour (panel);
    // The panel is 0.8 of the width and centred, so it starts at 0.1. The rows start at 0.16,
    // inside it.
    g.fillRoundedRectangle (juce::Rectangle<float> (0.8f * w, a.h()).withCentre (a.r.getCentre()), 3.0f);
    for (int i = 0; i < 4; ++i)
    {
        g.setColour (rowLine);
        g.fillRoundedRectangle (a.X (0.16f), y + 8.0f + 11.0f * (float) i, 14.0f, 7.0f, 1.5f);
        g.setColour (dimLabel);
        // The rows are 11 pixels apart and their bars get shorter by 0.06 of the width each time:
        // 0.40, 0.34, 0.28 and 0.22.
        g.fillRect (juce::Rectangle<float> (a.X (0.16f) + 18.0f, y + 10.0f + 11.0f * (float) i, (0.4f - 0.06f * (float) i) * w, 2.0f));
    }
}

void openAudio (juce::Graphics& g, const Area& a)
{
    // The page's width follows the area's height, so its proportions stay the same in a wider
    // area. The leftover width is split evenly on both sides.
    const float y = a.r.getY(), h = a.h(), pw = 0.72f * h, px = a.r.getX() + (a.w() - pw) / 2.0f;
    juce::Path page;
    page.startNewSubPath (px, y);
    // This point and the next one cut off the top right corner by 9 pixels each way, like a folded
    // page.
    page.lineTo (px + pw - 9.0f, y);
    page.lineTo (px + pw, y + 9.0f);
    page.lineTo (px + pw, y + h);
    page.lineTo (px, y + h);
    page.closeSubPath();
    guideStroke (g, page, bright, 1.2f);
    // The waveform keeps 6 pixels from the page's sides and 14 from the top and bottom, clear of
    // the cut corner. The clamps make it empty in a picture too small for these margins.
    const Area wave { { px + 6.0f, y + 14.0f, juce::jmax (pw - 12.0f, 0.0f), juce::jmax (h - 28.0f, 0.0f) } };
    strokeCurve (g, wave, noteColour, [] (float t) { return 0.5f + 0.4f * std::sin (twoPi * 2.0f * t) * std::sin (pi * t); }, 0.0f,
                 1.0f, 1.2f);
}

void slider (juce::Graphics& g, const Area& a)
{
    g.setColour (rowLine);
    g.fillRoundedRectangle (a.r.getX() + 4.0f, a.Y (0.5f) - 1.0f, juce::jmax (a.w() - 8.0f, 0.0f), 2.0f, 1.0f);
    g.setColour (pointerFill);
    g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre (a.at (0.35f, 0.5f)));
    // The wave sits above the track's left end and the two notes below its right part, so each
    // side of the slider has its own sign.
    const Area voice { { a.r.getX(), a.r.getY(), 0.4f * a.w(), 0.35f * a.h() } };
    strokeCurve (g, voice, faint, [] (float t) { return 0.5f + 0.4f * std::sin (twoPi * 3.0f * t); }, 0.0f, 1.0f, 1.1f);
    guideNoteBar (g, a, 0.62f, 0.78f, 0.82f, 0.14f, 1.0f);
    guideNoteBar (g, a, 0.78f, 0.98f, 0.74f, 0.14f, 1.0f);
}

void outArrow (juce::Graphics& g, const Area& a)
{
    // Starts at 0.66 because saveAudio and saveMidi keep their own drawing within the left 0.6.
    // The tip stops 2 pixels before the right edge.
    guideArrow (g, a.at (0.66f, 0.5f), { a.r.getRight() - 2.0f, a.Y (0.5f) }, marker);
}

void saveAudio (juce::Graphics& g, const Area& a)
{
    g.setColour (bright);
    for (int i = 0; i <= 26; ++i)
    {
        const float t = (float) i / 26.0f;
        // The bracket lies between 0.2 and 1, so the waveform has no gaps and reaches at most 0.42
        // of the height from the middle.
        const float half = (std::abs (std::sin (twoPi * 4.3f * t) * std::sin (twoPi * 1.6f * t)) * 0.8f + 0.2f) * 0.42f * a.h();
        bar (g, a.r.getX() + 0.6f * a.w() * t, a.Y (0.5f), half);
    }
    outArrow (g, a);
}

void saveMidi (juce::Graphics& g, const Area& a)
{
    // The notes' fractions refer to this narrower area: the last one's right end at 1.0 lies at
    // 0.6 of the picture, before the arrow.
    const Area left { a.r.withWidth (0.6f * a.w()) };
    guideNoteBar (g, left, 0.0f, 0.3f, 0.7f, 0.16f, 1.0f);
    guideNoteBar (g, left, 0.34f, 0.62f, 0.45f, 0.16f, 1.0f);
    guideNoteBar (g, left, 0.66f, 1.0f, 0.25f, 0.16f, 1.0f);
    outArrow (g, a);
}

void ruler (juce::Graphics& g, const Area& a, bool ticks)
{
    const float x = a.r.getX(), y = a.r.getY(), w = a.w();
    g.setColour (rowLine);
    // The ruler's base line is 14 pixels down whatever the picture's height. The ticks span 8 to
    // 14, so they stand on it.
    g.fillRect (juce::Rectangle<float> (x, y + 14.0f, w, 1.0f));
    if (ticks)
        for (int i = 0; i <= 8; ++i)
            g.fillRect (juce::Rectangle<float> (std::floor (x + (float) i * w / 8.0f), y + 8.0f, 1.0f, 6.0f));
}

void loop (juce::Graphics& g, const Area& a)
{
    ruler (g, a, true);
    const float y = a.r.getY(), w = a.w(), h = a.h();
    g.setColour (marker.withAlpha ((juce::uint8) 140));
    // The loop's bar lies above the ruler line, from 2 to 9 pixels down, and the tinted field
    // below starts under that line. Both run from 0.25 to 0.75 and must move together; the notes,
    // from 0.30 to 0.70, stay inside.
    g.fillRoundedRectangle (a.X (0.25f), y + 2.0f, 0.5f * w, 7.0f, 2.0f);
    g.setColour (marker.withAlpha ((juce::uint8) 31));
    g.fillRect (juce::Rectangle<float> (a.X (0.25f), y + 16.0f, 0.5f * w, juce::jmax (h - 16.0f, 0.0f)));
    guideNoteBar (g, a, 0.30f, 0.50f, 0.65f, 0.14f, 1.0f);
    guideNoteBar (g, a, 0.52f, 0.70f, 0.50f, 0.14f, 1.0f);
}

void play (juce::Graphics& g, const Area& a)
{
    const auto c = a.r.getCentre();
    g.setColour (pointerFill);
    g.fillEllipse (juce::Rectangle<float> (36.0f, 36.0f).withCentre (c));
    juce::Path triangle;
    // The triangle reaches 5 pixels left and 9 right of the centre. That puts its centre of
    // gravity a third of a pixel from the disc's middle, so it looks centred.
    triangle.addTriangle (c.x - 5.0f, c.y - 8.0f, c.x - 5.0f, c.y + 8.0f, c.x + 9.0f, c.y);
    g.setColour (pointerOutline);
    g.fillPath (triangle);
}

void lasso (juce::Graphics& g, const Area& a)
{
    guideThreeNotes (g, a, 0.55f);
    selectThreeNote (g, a, 1);
    selectThreeNote (g, a, 2);
    // The two points are opposite corners, not a position and a size. The pointer is placed on the
    // second one, as if it had just dragged the frame open.
    const juce::Rectangle<float> frame (a.at (0.27f, 0.18f), a.at (0.99f, 0.8f));
    g.setColour (marker.withAlpha (0.12f));
    g.fillRect (frame);
    g.setColour (marker);
    dashedRect (g, frame, 3.0f, 2.0f, 1.0f);
    guidePointer (g, a.at (0.99f, 0.8f));
}

void dragNote (juce::Graphics& g, const Area& a)
{
    guideGridLine (g, a, 0.3f);
    guideGridLine (g, a, 0.7f);
    // The faint bar is the note's old place and the selected one its new place. Each is centred on
    // a grid line, so the note has moved from one row to another.
    guideNoteBar (g, a, 0.2f, 0.8f, 0.7f, 0.16f, 0.22f);
    guideSelectedNote (g, a, 0.2f, 0.8f, 0.3f, 0.16f);
    guideArrow (g, a.at (0.5f, 0.66f), a.at (0.5f, 0.4f), arrowBright);
    guidePointer (g, a.at (0.62f, 0.3f));
}

void semitoneOrCents (juce::Graphics& g, const Area& a, bool semitone)
{
    // Rows are 0.3 apart, so the semitone picture's move from 0.5 to 0.2 ends exactly on the next
    // line. The cents picture moves only to 0.44, which stays between lines.
    for (const float f : { 0.2f, 0.5f, 0.8f })
        guideGridLine (g, a, f);
    guideNoteBar (g, a, 0.15f, 0.65f, 0.5f, 0.14f, 0.22f);
    guideSelectedNote (g, a, 0.15f, 0.65f, semitone ? 0.2f : 0.44f, 0.14f);
    guideArrow (g, a.at (0.82f, 0.62f), a.at (0.82f, semitone ? 0.18f : 0.44f), arrowBright);
    text (g, semitone ? "1 st" : "10 c", { a.r.getRight() - 30.0f, a.r.getBottom() - 11.0f, 30.0f, 11.0f },
          juce::Justification::centredRight, dimLabel);
}

void snapNote (juce::Graphics& g, const Area& a)
{
    guideGridLine (g, a, 0.62f);
    guideNoteBar (g, a, 0.1f, 0.9f, 0.42f, 0.16f, 0.22f);
    // The pitch curve is drawn with its note and once more, moved by the same 0.2, with the
    // snapped note. Its shape does not change, only its height.
    strokeCurve (g, a, faint, [] (float t) { return 0.42f + 0.04f * std::sin (twoPi * 3.0f * t); }, 0.1f, 0.9f);
    guideSelectedNote (g, a, 0.1f, 0.9f, 0.62f, 0.16f);
    strokeCurve (g, a, bright, [] (float t) { return 0.62f + 0.04f * std::sin (twoPi * 3.0f * t); }, 0.1f, 0.9f);
    // The rings mark the double click at the note's old centre, where the pointer would have been
    // before the note moved.
    guideClickRings (g, a.at (0.5f, 0.42f), 2);
}

void resetNote (juce::Graphics& g, const Area& a)
{
    guideNoteBar (g, a, 0.1f, 0.9f, 0.65f, 0.16f, 0.22f);
    guideSelectedNote (g, a, 0.1f, 0.9f, 0.3f, 0.16f);
    // The reverse of dragNote: the selected bar is the moved note, and the arrow leads down from
    // it to the faint bar at 0.65, stopping at that bar's top edge.
    guideArrow (g, a.at (0.5f, 0.4f), a.at (0.5f, 0.58f), arrowBright);
}

void split (juce::Graphics& g, const Area& a)
{
    // The two parts leave a gap from 0.47 to 0.53, centred on the cut at 0.5. The dashed line is
    // longer than the notes are high, so it shows beyond them.
    guideNoteBar (g, a, 0.05f, 0.47f, 0.5f, 0.2f, 1.0f);
    guideNoteBar (g, a, 0.53f, 0.95f, 0.5f, 0.2f, 1.0f);
    const float pattern[] = { 3.0f, 2.0f };
    g.setColour (marker);
    g.drawDashedLine ({ a.at (0.5f, 0.12f), a.at (0.5f, 0.88f) }, pattern, 2, 1.3f);
    guidePointer (g, a.at (0.5f, 0.12f));
}

void join (juce::Graphics& g, const Area& a)
{
    const auto top = a.topHalf(), bottom = a.bottomHalf();
    // Before is above and after below. The joined note keeps the outer ends 0.05 and 0.95 of the
    // two notes, so the gap between them is filled as well.
    guideSelectedNote (g, top, 0.05f, 0.46f, 0.5f, 0.36f);
    guideSelectedNote (g, top, 0.5f, 0.95f, 0.5f, 0.36f);
    guideSelectedNote (g, bottom, 0.05f, 0.95f, 0.55f, 0.36f);
}

void removeNote (juce::Graphics& g, const Area& a)
{
    guideNoteBar (g, a, 0.05f, 0.30f, 0.5f, 0.18f, 0.85f);
    guideNoteBar (g, a, 0.36f, 0.64f, 0.5f, 0.18f, 0.2f);
    guideNoteBar (g, a, 0.70f, 0.95f, 0.5f, 0.18f, 0.85f);
    g.setColour (removeCross);
    // The cross is drawn last, over the note faded to 0.2, while its neighbours keep 0.85.
    g.drawLine ({ a.at (0.4f, 0.3f), a.at (0.6f, 0.7f) }, 1.6f);
    g.drawLine ({ a.at (0.6f, 0.3f), a.at (0.4f, 0.7f) }, 1.6f);
}

void newNote (juce::Graphics& g, const Area& a)
{
    guideNoteBar (g, a, 0.04f, 0.30f, 0.6f, 0.16f, 1.0f);
    guideSelectedNote (g, a, 0.40f, 0.80f, 0.38f, 0.16f);
    // Lies under the new note and runs almost from its start to its end, to show the drag that
    // sets its length. The pointer rests on the end at 0.80.
    guideArrow (g, a.at (0.42f, 0.62f), a.at (0.80f, 0.62f), arrowDim);
    guidePointer (g, a.at (0.80f, 0.38f));
}

void stretch (juce::Graphics& g, const Area& a)
{
    guideSelectedNote (g, a, 0.1f, 0.62f, 0.5f, 0.22f);
    // The faint bar continues the note from 0.62 to 0.90, and the arrow above ends at the same
    // 0.90, so it shows how far the note will reach.
    guideNoteBar (g, a, 0.62f, 0.90f, 0.5f, 0.22f, 0.2f);
    g.setColour (arrowBright);
    // The handle is 2 pixels wide and starts 1 pixel left of the note's end, so it is centred on
    // the edge.
    g.fillRect (juce::Rectangle<float> (a.X (0.62f) - 1.0f, a.Y (0.36f), 2.0f, 0.28f * a.h()));
    guideArrow (g, a.at (0.64f, 0.18f), a.at (0.90f, 0.18f), arrowBright);
    const Area audio { { a.r.getX(), a.Y (0.72f), a.w(), 0.28f * a.h() } };
    strokeCurve (g, audio, faint, [] (float t) { return 0.5f + 0.4f * std::sin (twoPi * 4.0f * t); }, 0.1f, 0.9f, 1.0f);
}

void noteMenu (juce::Graphics& g, const Area& a)
{
    guideSelectedNote (g, a, 0.04f, 0.40f, 0.3f, 0.16f);
    // Given by its two corners. It is drawn after the note because its top left corner overlaps
    // the note's right end.
    const juce::Rectangle<float> box (a.at (0.36f, 0.32f), a.at (0.98f, 1.0f));
    g.setColour (juce::Colour (0xff2a2a2a));
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (rowLine);
    g.drawRoundedRectangle (box, 3.0f, 1.0f);
    for (int i = 0; i < 4; ++i)
    {
        g.setColour (i == 0 ? label : dimLabel);
        // The bars stand for menu items, 8 pixels apart, with widths of 0.7 and 0.6 in turn so
        // that they look like text. Only the first one has the brighter colour.
        g.fillRect (juce::Rectangle<float> (box.getX() + 6.0f, box.getY() + 6.0f + 8.0f * (float) i,
                                            ((i % 2 == 1) ? 0.6f : 0.7f) * box.getWidth(), 2.0f));
    }
}

void hearNote (juce::Graphics& g, const Area& a)
{
    guideSelectedNote (g, a, 0.04f, 0.5f, 0.5f, 0.2f);
    const auto c = a.at (0.62f, 0.5f);
    const std::pair<float, float> arcs[] = { { 6.0f, 0.75f }, { 12.0f, 0.5f }, { 18.0f, 0.25f } };
    // The angles from 0.6 to 2.55 have their middle at about pi / 2, so the arcs open to the
    // right, away from the note. They fade as the radius grows.
    for (const auto& [radius, alpha] : arcs)
        arc (g, c, radius, radius, 0.6f, 2.55f, 1.3f, juce::Colours::white.withAlpha (alpha));
}

void clickLoop (juce::Graphics& g, const Area& a)
{
    ruler (g, a, false);
    const float y = a.r.getY(), w = a.w();
    g.setColour (marker.withAlpha (0.55f));
    // The two bars have the same size and differ in colour alone, lit for on and grey for off. The
    // first one's middle is 0.06 + 0.19 = 0.25, where the pointer is placed.
    g.fillRoundedRectangle (a.X (0.06f), y + 2.0f, 0.38f * w, 7.0f, 2.0f);
    g.setColour (rowLine);
    g.fillRoundedRectangle (a.X (0.56f), y + 2.0f, 0.38f * w, 7.0f, 2.0f);
    text (g, "on", { a.X (0.06f), y + 20.0f, 0.38f * w, 12.0f }, juce::Justification::centred, dimLabel);
    text (g, "off", { a.X (0.56f), y + 20.0f, 0.38f * w, 12.0f }, juce::Justification::centred, dimLabel);
    guidePointer (g, a.at (0.25f, 0.06f));
}

void scroll (juce::Graphics& g, const Area& a, bool grab)
{
    guideThreeNotes (g, a, 0.5f);
    guideArrow (g, a.at (0.5f, 0.82f), a.at (0.12f, 0.82f), arrowBright);
    guideArrow (g, a.at (0.5f, 0.82f), a.at (0.88f, 0.82f), arrowBright);
    // Pictures 43 and 47 share the notes and the sideways arrows. With grab a round handle is
    // added; otherwise a third arrow points up.
    if (grab)
    {
        g.setColour (pointerFill);
        g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre (a.at (0.5f, 0.3f)));
    }
    else
        guideArrow (g, a.at (0.5f, 0.5f), a.at (0.5f, 0.1f), arrowBright);
}

void zoomTime (juce::Graphics& g, const Area& a)
{
    guideNoteBar (g, a, 0.3f, 0.45f, 0.5f, 0.18f, 0.25f);
    guideNoteBar (g, a, 0.1f, 0.9f, 0.5f, 0.18f, 1.0f);
    // Both arrows start near the middle and point outwards along the time axis; zoomRows does the
    // same vertically.
    guideArrow (g, a.at (0.4f, 0.85f), a.at (0.05f, 0.85f), arrowBright);
    guideArrow (g, a.at (0.6f, 0.85f), a.at (0.95f, 0.85f), arrowBright);
}

void zoomRows (juce::Graphics& g, const Area& a)
{
    guideGridLine (g, a, 0.4f);
    guideGridLine (g, a, 0.6f);
    guideNoteBar (g, a, 0.3f, 0.7f, 0.5f, 0.2f, 0.25f);
    guideNoteBar (g, a, 0.3f, 0.7f, 0.5f, 0.6f, 1.0f);
    guideArrow (g, a.at (0.85f, 0.4f), a.at (0.85f, 0.04f), arrowBright);
    guideArrow (g, a.at (0.85f, 0.6f), a.at (0.85f, 0.96f), arrowBright);
}

void pinch (juce::Graphics& g, const Area& a)
{
    guideNoteBar (g, a, 0.32f, 0.68f, 0.5f, 0.3f, 1.0f);
    // The two finger positions mirror each other about the centre: 0.3 and 0.7 across, 0.32 and
    // 0.68 down. A change to one pair needs the mirrored change in the other.
    for (const auto& [from, to] : { std::pair { a.at (0.3f, 0.32f), a.at (0.08f, 0.08f) }, { a.at (0.7f, 0.68f), a.at (0.92f, 0.92f) } })
    {
        g.setColour (pointerFill);
        g.fillEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre (from));
        guideArrow (g, from, to, arrowBright);
    }
}

void fit (juce::Graphics& g, const Area& a)
{
    // The notes get an area smaller by 0.12 on each side, so they stay inside the corner marks
    // drawn at the full area's edges.
    guideThreeNotes (g, { a.r.reduced (0.12f * a.w(), 0.12f * a.h()) }, 0.85f);
    g.setColour (arrowDim);
    const float l = a.r.getX(), t = a.r.getY(), r = a.r.getRight(), b = a.r.getBottom();
    // Each row is a corner's position followed by the horizontal and vertical directions into the
    // area. At the top right, -1 and 1 make the two lines run 9 pixels left and 9 pixels down.
    const std::array<std::array<float, 4>, 4> corners { { { l, t, 1, 1 }, { r, t, -1, 1 }, { l, b, 1, -1 }, { r, b, -1, -1 } } };
    for (const auto& c : corners)
    {
        g.drawLine (c[0], c[1], c[0] + 9.0f * c[2], c[1], 1.4f);
        g.drawLine (c[0], c[1], c[0], c[1] + 9.0f * c[3], 1.4f);
    }
}

void undoRedo (juce::Graphics& g, const Area& a, float d)
{
    // Moved down 4 pixels because the arc covers only the upper half of its ellipse.
    const auto c = a.r.getCentre().translated (0.0f, 4.0f);
    arc (g, c, 18.0f, 14.0f, -1.4f, 1.5f, 1.6f, arrowBright);
    // d picks the side: 1 puts the head at the arc's left end for undo, and -1 mirrors it to the
    // right end for redo. The arc is nearly symmetrical, so it serves both.
    guideArrow (g, { c.x - 14.0f * d, c.y - 4.0f }, { c.x - 19.0f * d, c.y + 3.0f }, arrowBright);
}

void levelEven (juce::Graphics& g, const Area& a)
{
    // Eleven columns: five for the uneven bars, one left free for the arrow, and five for the even
    // ones, which is why those are drawn at i + 6.
    const float cw = a.w() / 11.0f, bottom = a.r.getBottom();
    const float heights[] = { 0.35f, 0.8f, 0.5f, 0.95f, 0.6f };
    for (int i = 0; i < 5; ++i)
    {
        g.setColour (faint);
        g.fillRect (juce::Rectangle<float> (a.r.getX() + (float) i * cw, bottom - heights[i] * a.h(), 0.7f * cw, heights[i] * a.h()));
        g.setColour (bright);
        g.fillRect (juce::Rectangle<float> (a.r.getX() + (float) (i + 6) * cw, bottom - 0.62f * a.h(), 0.7f * cw, 0.62f * a.h()));
    }
    guideArrow (g, a.at (0.44f, 0.5f), a.at (0.56f, 0.5f), marker);
}

void fades (juce::Graphics& g, const Area& a)
{
    g.setColour (bright);
    for (int i = 0; i <= 50; ++i)
    {
        const float t = (float) i / 50.0f;
        // The two minimum terms rise from 0 to 1 over the first 0.3 and fall again over the last
        // 0.3, so at t = 0.15 a bar has half its height. Between them they are both 1.
        const float half = (std::abs (std::sin (twoPi * 5.3f * t)) * 0.4f + 0.6f) * juce::jmin (1.0f, t / 0.3f)
                           * juce::jmin (1.0f, (1.0f - t) / 0.3f) * 0.45f * a.h();
        bar (g, a.X (t), a.Y (0.5f), half);
    }
    juce::Path outline;
    outline.startNewSubPath (a.at (0.0f, 0.5f));
    // The corners at 0.3 and 0.7 are where the fades end. The height 0.05 is the middle less the
    // largest half height, 0.5 - 0.45, so the outline just touches the tallest possible bars.
    outline.lineTo (a.at (0.3f, 0.05f));
    outline.lineTo (a.at (0.7f, 0.05f));
    outline.lineTo (a.at (1.0f, 0.5f));
    g.setColour (marker);
    g.strokePath (outline, juce::PathStrokeType (1.2f));
}

void breathsAndSibilants (juce::Graphics& g, const Area& a)
{
    g.setColour (juce::Colours::white.withAlpha (0.45f));
    // Dots, hatching and note share the band from 0.42 to 0.64. The dots are 4 pixels apart, so a
    // larger picture gets more of them, not larger ones.
    for (float y = a.Y (0.42f) + 2.0f; y < a.Y (0.64f); y += 4.0f)
        for (float x = a.r.getX() + 2.0f; x < a.X (0.22f); x += 4.0f)
            g.fillRect (juce::Rectangle<float> (x, y, 1.2f, 1.2f));
    {
        // Restores the clip region at the end of the block; otherwise the note drawn afterwards,
        // which lies right of the hatched box, would be cut away.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (juce::Rectangle<float> (a.X (0.3f), a.Y (0.42f), 0.16f * a.w(), 0.22f * a.h()).toNearestInt());
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        const float rise = 0.22f * a.h();
        // The lines lean right by as much as they rise. Starting one rise left of the box fills
        // its upper left corner too, and the clip region cuts off what sticks out.
        for (float s = a.X (0.3f) - rise; s < a.X (0.46f); s += 4.0f)
            g.drawLine (s, a.Y (0.64f), s + rise, a.Y (0.42f), 1.0f);
    }
    guideNoteBar (g, a, 0.5f, 0.98f, 0.53f, 0.22f, 1.0f);
}

void separation (juce::Graphics& g, const Area& a)
{
    guideNoteBar (g, a.topHalf(), 0.02f, 0.98f, 0.5f, 0.4f, 0.45f);
    const auto bottom = a.bottomHalf();
    // The three notes cover the same span, 0.02 to 0.98, as the single faint note above, with
    // small gaps where it was divided.
    for (const auto& [x0, x1] : { std::pair { 0.02f, 0.33f }, { 0.35f, 0.64f }, { 0.66f, 0.98f } })
        guideNoteBar (g, bottom, x0, x1, 0.5f, 0.4f, 1.0f);
}
} // namespace

void paintGuideFigure (juce::Graphics& g, juce::Rectangle<float> area, int n)
{
    // A negative width becomes 0 here, once for all the pictures.
    const Area a { area.withWidth (juce::jmax (area.getWidth(), 0.0f)) };
    // The numbers are the callers' keys, so renumbering a case changes which picture they get. 11
    // and 12 have no case and, like any unknown number, draw nothing.
    switch (n)
    {
        case 1: keyboardOctave (g, a); break;
        case 2: penLine (g, a); break;
        case 3: correction (g, a); break;
        case 4: speed (g, a); break;
        case 5: humanize (g, a); break;
        case 6: vibrato (g, a); break;
        case 7: drift (g, a); break;
        case 8: formant (g, a); break;
        case 9: level (g, a); break;
        case 10: addedVibrato (g, a); break;
        case 13: undoRedoReset (g, a); break;
        case 14: editedOriginal (g, a); break;
        case 15: follow (g, a); break;
        case 16: spectrum (g, a); break;
        case 17: words (g, a); break;
        case 18: editPanel (g, a); break;
        case 19: openAudio (g, a); break;
        case 20: slider (g, a); break;
        case 21: saveAudio (g, a); break;
        case 22: saveMidi (g, a); break;
        case 23: loop (g, a); break;
        case 24: play (g, a); break;
        // The plain notes come first, then the selection over them, and the pointer and its ring
        // last, at the selected note's centre.
        case 25:
            guideThreeNotes (g, a, 0.55f);
            selectThreeNote (g, a, 1);
            guidePointer (g, a.at (0.46f, 0.42f));
            guideClickRings (g, a.at (0.46f, 0.42f), 1);
            break;
        // The first and third notes are selected and the one between them is not, which shows that
        // a selection may have gaps.
        case 26:
            guideThreeNotes (g, a, 0.55f);
            selectThreeNote (g, a, 0);
            selectThreeNote (g, a, 2);
            guidePointer (g, a.at (0.8f, 0.56f));
            guideClickRings (g, a.at (0.8f, 0.56f), 1);
            break;
        case 27: lasso (g, a); break;
        // Needs no plain notes underneath, since the three selected bars would cover them.
        case 28:
            for (int i = 0; i < 3; ++i)
                selectThreeNote (g, a, i);
            break;
        case 29: guideThreeNotes (g, a, 0.85f); break;
        case 30: dragNote (g, a); break;
        // Pictures 31 and 32 share one function; the flag chooses the distance, the arrow's end
        // and the label.
        case 31: semitoneOrCents (g, a, true); break;
        case 32: semitoneOrCents (g, a, false); break;
        case 33: snapNote (g, a); break;
        case 34: resetNote (g, a); break;
        case 35: split (g, a); break;
        case 36: join (g, a); break;
        case 37: removeNote (g, a); break;
        case 38: newNote (g, a); break;
        case 39: stretch (g, a); break;
        case 40: noteMenu (g, a); break;
        case 41: hearNote (g, a); break;
        case 42: clickLoop (g, a); break;
        case 43: scroll (g, a, false); break;
        case 44: zoomTime (g, a); break;
        case 45: zoomRows (g, a); break;
        case 46: pinch (g, a); break;
        case 47: scroll (g, a, true); break;
        case 48: fit (g, a); break;
        case 49: undoRedo (g, a, 1.0f); break;
        case 50: undoRedo (g, a, -1.0f); break;
        case 51: levelEven (g, a); break;
        case 52: fades (g, a); break;
        case 53: breathsAndSibilants (g, a); break;
        case 54: separation (g, a); break;
        default: break; // no picture
    }
}
