/*
 * Paints the editor's small buttons, working out every position from the current size at each
 * paint. The look comes from the framework's enabled, hover, down and toggle states together with
 * public fields such as playing and recording, which are merely read here. CaptureButton and
 * HistoryButton take their background from the look-and-feel, the others fill their own. Layers go
 * from back to front, so background calls must stay ahead of icons and text.
 */
#include "ui/Buttons.h"

#include "ui/ChipLook.h"
#include "ui/Typefaces.h"

namespace
{
juce::PathStrokeType roundStroke (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}
} // namespace

//==============================================================================
PlayButton::PlayButton() : juce::Button ("Play")
{
    setWantsKeyboardFocus (false);
}

void PlayButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // The largest centred circle: a button of 60 x 40 gives s = 40, x0 = 10, y0 = 0 and the centre
    // (30, 20).
    const float s = juce::jmin (w, h);
    const float x0 = (w - s) / 2.0f;
    const float y0 = (h - s) / 2.0f;
    const float cx = x0 + s / 2.0f;
    const float cy = y0 + s / 2.0f;

    juce::Colour icon;
    if (! isEnabled())
    {
        g.setColour (palette::field);
        g.fillEllipse (x0, y0, s, s);
        g.setColour (palette::divider);
        // A stroke is centred on its path, so the half-pixel inset keeps the 1 px line inside the
        // disc and the component.
        g.drawEllipse (x0 + 0.5f, y0 + 0.5f, s - 1.0f, s - 1.0f, 1.0f);
        icon = palette::disabledText;
    }
    else
    {
        g.setColour (down ? palette::text : highlighted ? palette::white : palette::bright);
        g.fillEllipse (x0, y0, s, s);
        icon = palette::windowBackground;
    }

    g.setColour (icon);
    if (playing)
    {
        g.fillRoundedRectangle (cx - 5.5f, cy - 5.5f, 4.0f, 11.0f, 1.0f);
        g.fillRoundedRectangle (cx + 1.5f, cy - 5.5f, 4.0f, 11.0f, 1.0f);
    }
    else
    {
        juce::Path triangle;
        // The triangle's box is centred 1 px to the right of cx. Its weight lies near the left
        // edge, so with a centred box the icon would seem to sit too far left in the circle.
        triangle.addTriangle (cx - 4.5f, cy - 6.0f, cx - 4.5f, cy + 6.0f, cx + 6.5f, cy);
        g.fillPath (triangle);
    }
}

//==============================================================================
CaptureButton::CaptureButton() : juce::Button ("Capture")
{
    setClickingTogglesState (true);
    setWantsKeyboardFocus (false);
}

void CaptureButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // The toggle state and recording are separate: on colours the label and the ring, recording
    // decides between the filled dot and the ring.
    const bool on = getToggleState();

    // animatedValue and drawChip belong to ChipLook, not to the framework's look-and-feel, so
    // under another look the button gets a plain field without a hover fade.
    if (auto* look = dynamic_cast<ChipLook*> (&getLookAndFeel()))
    {
        look->animatedValue (*this, 0, on ? 1.0f : 0.0f);
        // Id 1 is the hover fade and id 0 the toggle fade, the same numbers ChipLook uses for its
        // own buttons. Values are kept per component, so they don't clash.
        const float hover = look->animatedValue (*this, 1, highlighted ? 1.0f : 0.0f);
        look->drawChip (g, { 0.0f, 0.0f, w, h }, 0, hover);
    }
    else
    {
        g.setColour (palette::field);
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
    }

    // All three shapes share the centre x = 18: the glow spans 10 to 26, the dot 13 to 23, and the
    // ring with its 1.5 px stroke also covers 13 to 23, so nothing jumps when recording starts.
    const float dotY = h / 2.0f - 5.0f;
    if (recording)
    {
        // The limit keeps alpha within 0 to 1 whatever glowLevel holds; a level of 1 gives a
        // quarter of full opacity.
        g.setColour (palette::captureRed.withAlpha (juce::jlimit (0.0f, 1.0f, glowLevel * 0.25f)));
        g.fillEllipse (10.0f, dotY - 3.0f, 16.0f, 16.0f);
        g.setColour (palette::captureRed);
        g.fillEllipse (13.0f, dotY, 10.0f, 10.0f);
    }
    else
    {
        g.setColour (on ? palette::captureRed : palette::disabledText);
        g.drawEllipse (13.75f, dotY + 0.75f, 8.5f, 8.5f, 1.5f);
    }

    // The text area starts at x = 31 and the time takes up to 46 px from its right end. With w =
    // 130, tw is 99, the time covers 84 to 130 and the label keeps 53 px. With w = 60 the time
    // takes all 29 px and the label gets none.
    float tw = juce::jmax (w - 31.0f, 0.0f);
    if (elapsedSeconds > 0.5)
    {
        g.setFont (monoFont (11.5f));
        g.setColour (recording ? palette::text : palette::dimText);
        const float m = juce::jmin (tw, 46.0f);
        g.drawText (timeText (elapsedSeconds), juce::Rectangle<float> (tw + 31.0f - m, 0.0f, m, h),
                    juce::Justification::centredLeft, true);
        tw -= m;
    }

    g.setFont (mediumFont (13.0f));
    g.setColour (on ? palette::bright : palette::dimText);
    g.drawText ("Capture", juce::Rectangle<float> (31.0f, 0.0f, tw, h), juce::Justification::centredLeft, true);
}

//==============================================================================
PillButton::PillButton (const juce::String& name) : juce::Button (name)
{
    setWantsKeyboardFocus (false);
}

void PillButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const bool on = getToggleState();

    // Pressed or toggled wins over hover, so a selected pill keeps its fill under the mouse.
    const auto fill = on || down ? palette::selected : highlighted ? palette::hover : palette::card;
    // The cast picks the 0 to 255 overload of withAlpha; there is also one taking a float from 0
    // to 1.
    g.setColour (fill.withAlpha ((juce::uint8) 0xf5));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);
    g.setColour (palette::outline);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 6.0f, 1.0f);

    g.setFont (mediumFont (12.5f));
    g.setColour (highlighted || on ? palette::bright : palette::text);
    g.drawText (getButtonText(), juce::Rectangle<float> (w, h), juce::Justification::centred, false);
}

//==============================================================================
PrimaryButton::PrimaryButton (const juce::String& name) : juce::Button (name)
{
    setWantsKeyboardFocus (false);
}

void PrimaryButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // Disabling fades the fill alone, the text keeps its colour. Pressing then darkens whichever
    // fill was chosen, so it also shows while hovered.
    auto fill = (highlighted ? palette::white : palette::bright).withMultipliedAlpha (isEnabled() ? 1.0f : 0.45f);
    if (down)
        fill = fill.darker (0.1f);

    g.setColour (fill);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
    g.setColour (palette::windowBackground);
    g.setFont (semiBoldFont (13.0f));
    g.drawText (getButtonText(), juce::Rectangle<float> (w, h), juce::Justification::centred, false);
}

//==============================================================================
HistoryButton::HistoryButton (bool isRedo) : juce::Button (isRedo ? "Redo" : "Undo"), redo (isRedo)
{
    setWantsKeyboardFocus (false);
}

void HistoryButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool enabled = isEnabled();
    // Hover is passed on only while enabled, so a disabled button never lights up; the background
    // is the one text buttons get from the same look-and-feel.
    getLookAndFeel().drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId),
                                           highlighted && enabled, down);

    const float cx = (float) getWidth() / 2.0f;
    const float cy = (float) getHeight() / 2.0f;

    juce::Path arc;
    // Angles run clockwise from the top, so the arc starts just below the right-hand side (1.9)
    // and goes over the top to the left (-pi/2). It ends at (cx - 4.5, cy + 2), inside the
    // arrowhead, whose middle is also at cx - 4.5.
    arc.addCentredArc (cx + 1.0f, cy + 2.0f, 5.5f, 4.5f, 0.0f, 1.9f, -juce::MathConstants<float>::halfPi, true);
    juce::Path head;
    head.addTriangle (cx - 7.7f, cy + 1.0f, cx - 1.3f, cy + 1.0f, cx - 4.5f, cy + 5.0f);

    if (redo)
    {
        // Mirrors about the vertical line x = cx: the tip at cx - 4.5 moves to cx + 4.5. Both
        // paths need it, or the head would part from the arc.
        const auto mirror = juce::AffineTransform::scale (-1.0f, 1.0f, cx, 0.0f);
        arc.applyTransform (mirror);
        head.applyTransform (mirror);
    }

    g.setColour (! enabled ? palette::disabledText : highlighted ? palette::bright : palette::text);
    g.strokePath (arc, roundStroke (1.4f));
    g.fillPath (head);
}
