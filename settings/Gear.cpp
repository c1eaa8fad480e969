/*
 * Draws a toothed wheel as a button, brightens it while hovered or active, and calls onClick when
 * the mouse is released within its bounds.
 */
#include "settings/Gear.h"

#include "ui/Palette.h"

namespace settingsui
{
Gear::Gear()
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

Gear::~Gear() = default;

void Gear::mouseEnter (const juce::MouseEvent&) { hovered = true; repaint(); }
void Gear::mouseExit (const juce::MouseEvent&) { hovered = false; repaint(); }

void Gear::mouseUp (const juce::MouseEvent& e)
{
    if (getLocalBounds().contains (e.getPosition()) && onClick)
        onClick();
}

juce::Path Gear::wheel (juce::Point<float> c)
{
    constexpr int chords = 16;
    const auto at = [c] (int i, float r)
    {
        const float a = (float) i * juce::MathConstants<float>::twoPi / (float) chords; // clockwise from straight up
        return juce::Point<float> (c.x + r * std::sin (a), c.y - r * std::cos (a));
    };

    juce::Path p;
    for (int i = 0; i < chords; ++i)
    {
        // Odd chords lie at radius 5.8 and even ones at 7.5. A chord's end and the next one's
        // start share an angle, so the line between them is a tooth's side.
        const float r = i % 2 == 1 ? 5.8f : 7.5f;
        if (i == 0)
            p.startNewSubPath (at (i, r));
        else
            p.lineTo (at (i, r));
        p.lineTo (at (i + 1, r));
    }
    p.closeSubPath();
    p.addEllipse (c.x - 2.4f, c.y - 2.4f, 4.8f, 4.8f);
    // With the even-odd rule the ellipse stays a hole whichever way it winds.
    p.setUsingNonZeroWinding (false);
    return p;
}

void Gear::paint (juce::Graphics& g)
{
    ++paintCount;
    g.setColour (active || hovered ? palette::bright : palette::secondaryText);
    g.fillPath (wheel ({ (float) getWidth() / 2.0f, (float) getHeight() / 2.0f }));
}
} // namespace settingsui
