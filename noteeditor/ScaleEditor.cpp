/*
 * Draws a one-octave keyboard and turns clicks on it into two 12-bit masks, reported together as
 * one scale code. keyAt finds the clicked key from the same rectangles that paintKey fills,
 * cycleKey changes the masks, and changed repaints and then calls onChange; the start buttons end
 * in changed as well. Painting and clicking both read a key's state through stateOf, so new code
 * that edits the masks has to keep them disjoint and finish with changed.
 */
#include "noteeditor/ScaleEditor.h"

#include "retune/ScaleCodes.h"
#include "ui/Typefaces.h"

namespace
{
constexpr int whiteClasses[7] = { 0, 2, 4, 5, 7, 9, 11 };
constexpr int blackClasses[5] = { 1, 3, 6, 8, 10 };
// The gap between white keys in which each black key sits, matched by index to blackClasses: 0 is
// the gap between C and D, and 2 is skipped because E and F have no black key between them.
constexpr int blackPositions[5] = { 0, 1, 3, 4, 5 };
constexpr const char* keyNames[12] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
} // namespace

ScaleEditor::ScaleEditor (int startCode)
{
    setSize (420, 176);
    scaleMasks (startCode, inMask, leftMask);
    // Bits above the twelve classes are dropped and a class found in both masks stays In, which
    // sets up the disjoint masks that cycleKey relies on.
    inMask &= 0xFFF;
    leftMask &= 0xFFF & ~inMask;

    const std::pair<juce::TextButton*, const char*> buttons[] {
        { &majorButton, "Start from the major key on the lowest In note" },
        { &minorButton, "Start from the minor key on the lowest In note" },
        { &chromaticButton, "Every semitone In" },
    };
    for (const auto& [button, tip] : buttons)
    {
        button->setTooltip (tip);
        button->setWantsKeyboardFocus (false);
        addAndMakeVisible (*button);
    }
    majorButton.onClick = [this] { startFromKey (false); };
    minorButton.onClick = [this] { startFromKey (true); };
    chromaticButton.onClick = [this] { startChromatic(); };
    setWantsKeyboardFocus (false);
}

int ScaleEditor::code() const
{
    // Even after Major or Minor this gives the masks and not the key's own code. With C left as
    // sung and the rest In, leftMask 0x001 and inMask 0xFFE give 0x1001FFE.
    return ((leftMask & 0xFFF) | 0x1000) << 12 | (inMask & 0xFFF);
}

ScaleEditor::KeyState ScaleEditor::stateOf (int pitchClass) const
{
    if ((inMask >> pitchClass) & 1)
        return KeyState::in;
    return ((leftMask >> pitchClass) & 1) ? KeyState::left : KeyState::out;
}

juce::Rectangle<int> ScaleEditor::keyBounds (int pitchClass) const
{
    // At width 420, a is 392 and b is 56: C spans x 15 to 69, D starts at 71, and C# spans 45 to
    // 95, centred on the seam at 70.
    const int a = getWidth() - 28, b = a / 7;
    for (int p = 0; p < 7; ++p)
        if (whiteClasses[p] == pitchClass)
            return { b * p + 15, 70, b - 2, getHeight() - 112 };
    for (int i = 0; i < 5; ++i)
        if (blackClasses[i] == pitchClass)
            return { b * (blackPositions[i] + 1) - a / 14 + 17, 36, b - 6, 64 };
    // A number outside 0 to 11 gets an empty rectangle, which contains no point.
    return {};
}

int ScaleEditor::keyAt (juce::Point<int> point) const
{
    // Black keys overlap the top of the white ones, from y 70 to 100, so they are tried first;
    // otherwise a click there would reach the white key underneath.
    for (const int k : blackClasses)
        if (keyBounds (k).contains (point))
            return k;
    for (const int k : whiteClasses)
        if (keyBounds (k).contains (point))
            return k;
    return -1;
}

void ScaleEditor::cycleKey (int k)
{
    const int bit = 1 << k;
    switch (stateOf (k))
    {
        case KeyState::left: inMask |= bit; leftMask &= ~bit; break;
        // An In class has no left bit to clear, because the masks are disjoint.
        case KeyState::in: inMask &= ~bit; break;
        case KeyState::out: leftMask |= bit; break;
    }
    changed();
}

void ScaleEditor::startFromKey (bool minor)
{
    // The lowest In class is counted up from C and need not be the tonic of the present scale:
    // with C In, as it is in G major, Major gives C major. With nothing In the search runs to 12
    // and falls back to C.
    int tonic = 0;
    while (tonic < 12 && ((inMask >> tonic) & 1) == 0)
        ++tonic;
    if (tonic == 12)
        tonic = 0;
    int none = 0;
    // This overwrites inMask, so the tonic has to be found before it.
    scaleMasks (tonic + (minor ? 12 : 0), inMask, none);
    leftMask = 0;
    changed();
}

void ScaleEditor::startChromatic()
{
    inMask = 0xFFF;
    leftMask = 0;
    changed();
}

void ScaleEditor::changed()
{
    repaint();
    // The constructor does not come through here, so the starting code is not reported.
    if (onChange)
        onChange (code());
}

void ScaleEditor::mouseMove (const juce::MouseEvent& e)
{
    // Repaints only when the pointer crosses to another key, not on every move.
    if (const int k = keyAt (e.getPosition()); k != hoverKey)
    {
        hoverKey = k;
        repaint();
    }
}

void ScaleEditor::mouseExit (const juce::MouseEvent&)
{
    hoverKey = -1;
    repaint();
}

void ScaleEditor::mouseDown (const juce::MouseEvent& e)
{
    if (const int k = keyAt (e.getPosition()); k >= 0)
        cycleKey (k);
}

void ScaleEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    const int c = w > 24 ? w - 24 : 0;
    const int band = juce::jmin (h, 36);
    const int top = h - band + 6, height = juce::jmax (0, band - 12);
    const int width = juce::jmin (90, c);
    int x = c - 90 + 12;
    // Laid out from the right: at width 420, Chromatic goes to x 318 and ends 12 px from the edge,
    // then Minor to 222 and Major to 126.
    for (auto* button : { &chromaticButton, &minorButton, &majorButton })
    {
        button->setBounds (x, top, width, height);
        x -= width + 6;
    }
}

void ScaleEditor::paintKey (juce::Graphics& g, int k, bool black) const
{
    const auto key = keyBounds (k).toFloat();
    const auto state = stateOf (k);
    const auto fill = state == KeyState::left ? juce::Colour (0xff202020)
                      : state == KeyState::in ? juce::Colour (0xffd2cab8)
                      : black                 ? juce::Colour (0xff111111)
                                              : juce::Colour (0xff282828);
    g.setColour (fill);
    g.fillRoundedRectangle (key, 3.0f);

    // The dashed outline takes the place of the hover outline, so a key left as sung does not
    // light up under the mouse.
    if (state == KeyState::left)
    {
        juce::Path outline;
        outline.addRoundedRectangle (key.reduced (1.0f), 3.0f);
        const float dashes[] { 3.0f, 3.0f };
        juce::Path dashed;
        juce::PathStrokeType (1.2f).createDashedStroke (dashed, outline, dashes, 2);
        g.setColour (juce::Colour (0xffd8d8d8));
        g.fillPath (dashed);
    }
    else
    {
        g.setColour (juce::Colour (k == hoverKey ? 0xffa4a4a4 : 0xff404040));
        g.drawRoundedRectangle (key.reduced (0.5f), 3.0f, 1.0f);
    }

    const auto textColour = state == KeyState::left ? juce::Colour (0xffd8d8d8)
                            : state == KeyState::out ? juce::Colour (0xff8a8a8a)
                                                     : juce::Colour (0xff111111);
    g.setColour (textColour);
    g.setFont (mediumFont (11.0f));
    g.drawText (keyNames[k], key.withTop (key.getBottom() - 22.0f), juce::Justification::centred, false);
    g.setFont (regularFont (9.5f));
    // The word's 14 px strip ends where the 22 px strip with the key's name begins.
    const char* word = state == KeyState::in ? "in" : state == KeyState::out ? "out" : "left";
    g.drawText (word, key.withTop (key.getBottom() - 36.0f).withHeight (14.0f), juce::Justification::centred, false);
}

void ScaleEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff2a2a2a));
    g.setColour (juce::Colour (0xffeeeeee));
    g.setFont (semiBoldFont (12.0f));
    g.drawText ("Scale", juce::Rectangle<int> (14, 10, 200, 18), juce::Justification::centredLeft, false);
    g.setColour (juce::Colour (0xffa4a4a4));
    g.setFont (regularFont (11.0f));
    g.drawText ("Click a key: In, Out, Left as sung", juce::Rectangle<int> (getWidth() - 234, 10, 220, 18),
                juce::Justification::centredRight, false);

    // The white keys go first so that the black ones cover them, in step with the order keyAt
    // tries them.
    for (const int k : whiteClasses)
        paintKey (g, k, false);
    for (const int k : blackClasses)
        paintKey (g, k, true);
}
