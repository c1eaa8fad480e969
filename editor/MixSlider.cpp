/*
 * Turns presses and drags into a balance from 0 to 1 and paints it as a knob between two labels.
 * Gestures pass through valueAt to setValue, which reports changes through onChange; showValue
 * takes a value from outside and stays silent, so following an outside value does not echo back.
 * mouseDown decides whether a gesture is a drag, and mouseDrag obeys that flag.
 */
#include "editor/MixSlider.h"

#include "ui/Palette.h"
#include "ui/Typefaces.h"

#include <cmath>

MixSlider::MixSlider()
{
    setWantsKeyboardFocus (false);
}

void MixSlider::setValue (float v)
{
    // NaN passes through the clamp and never equals the stored value, so it would be stored and
    // reported on every call.
    if (std::isnan (v))
        return;
    // 0.48 becomes 0.5, while 0.46 lies 0.04 away and stays.
    v = std::abs (v - 0.5f) < 0.035f ? 0.5f : juce::jlimit (0.0f, 1.0f, v);
    if (juce::exactlyEqual (v, value))
        return;

    value = v;
    repaint();
    if (onChange)
        onChange (value);
}

void MixSlider::showValue (float v)
{
    if (std::isnan (v))
        return;
    v = juce::jlimit (0.0f, 1.0f, v);
    if (juce::exactlyEqual (v, value))
        return;

    value = v;
    repaint();
}

float MixSlider::valueAt (float x) const
{
    const float d = trackLength();
    // A slider too narrow for a track has no position between its ends.
    if (d <= 0.0f)
        return x < trackStart ? 0.0f : 1.0f;
    // Not clamped, as setValue does that. At a width of 324 the track is 200 long, so x = 112
    // gives 0.25.
    return (x - trackStart) / d;
}

void MixSlider::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const float d = trackLength();
    const float gy = (h - 2.0f) / 2.0f;
    const float kx = trackStart + d * value;

    g.setFont (mediumFont (13.0f));
    // Each label is fully bright on its own half and fades over the other: at 0.75 "Track" is half
    // faded and "Guide" is at full strength.
    g.setColour (palette::disabledText.interpolatedWith (palette::bright, juce::jlimit (0.0f, 1.0f, (1.0f - value) * 2.0f)));
    g.drawText ("Track", juce::Rectangle<float> (0.0f, 0.0f, 46.0f, h), juce::Justification::centredRight, true);
    g.setColour (palette::disabledText.interpolatedWith (palette::bright, juce::jlimit (0.0f, 1.0f, value * 2.0f)));
    g.drawText ("Guide", juce::Rectangle<float> (w - 46.0f, 0.0f, 46.0f, h), juce::Justification::centredLeft, true);

    g.setColour (palette::outline);
    g.fillRoundedRectangle (trackStart, gy, d, 2.0f, 1.0f);
    g.fillRect (juce::Rectangle<float> (trackStart + d / 2.0f - 0.5f, gy - 3.0f, 1.0f, 8.0f));

    g.setColour (palette::secondaryText);
    // The fill runs from the knob to the nearer end, and there is none at exactly 0.5.
    if (value < 0.5f)
        g.fillRoundedRectangle (trackStart, gy, kx - trackStart, 2.0f, 1.0f);
    else if (value > 0.5f)
        g.fillRoundedRectangle (kx, gy, trackStart + d - kx, 2.0f, 1.0f);

    const bool over = isMouseOverOrDragging();
    const float knob = over ? 15.0f : 13.0f;
    g.setColour (palette::windowBackground.withAlpha ((juce::uint8) 0x99));
    g.fillEllipse (kx - knob / 2.0f - 1.0f, gy + 1.0f - knob / 2.0f + 1.0f, knob + 2.0f, knob + 2.0f);
    g.setColour (over ? palette::white : palette::bright);
    g.fillEllipse (kx - knob / 2.0f, gy + 1.0f - knob / 2.0f, knob, knob);
}

void MixSlider::mouseDown (const juce::MouseEvent& e)
{
    const float x = e.position.x;
    dragging = false;
    // A press up to 8 pixels past an end still starts a drag; farther out, on the labels, it jumps
    // to that end.
    if (x < trackStart - 8.0f)
        setValue (0.0f);
    else if (x > trackStart + trackLength() + 8.0f)
        setValue (1.0f);
    else
    {
        dragging = true;
        setValue (valueAt (x));
    }
}

void MixSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging)
        setValue (valueAt (e.position.x));
}

void MixSlider::mouseUp (const juce::MouseEvent&)
{
    // The knob is larger while hovered or dragged, so a release outside must redraw it.
    repaint();
}

void MixSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    setValue (0.0f);
}

void MixSlider::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void MixSlider::mouseExit (const juce::MouseEvent&)
{
    repaint();
}
