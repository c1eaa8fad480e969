/*
 * Draws the settings rows' small controls and turns mouse input into value changes: an on/off
 * switch, a row of segments, a number that is dragged or stepped, and a button that can look like
 * a dropdown. They share a 20-pixel box centred vertically in the control. A mouse handler updates
 * the control's own state, asks for a repaint and then calls the callback if one is set, so the
 * callback already sees the new value. Number::setValue and Chip::setText change what is shown
 * without calling back, which lets an owner load values without triggering a write.
 */
#include "settings/SettingsWidgets.h"

#include "ui/Palette.h"
#include "ui/Typefaces.h"

#include <cmath>

namespace settingsui
{
namespace
{
const juce::Colour boxFill { 0xff0d0d0d };
const juce::Colour boxEdge { 0xff333333 };
const juce::Colour boxEdgeHot { 0xff5c5c5c };
const juce::Colour switchOffDot { 0xff3a3a3a };
const juce::Colour segmentTop { 0xff3d3d3d };
const juce::Colour segmentBottom { 0xff313131 };
const juce::Colour segmentEdge { 0xff4a4a4a };
const juce::Colour buttonEdge { 0xff444444 };
const juce::Colour buttonEdgeHot { 0xff555555 };

constexpr float boxHeight = 20.0f;

/** The top of the 20-pixel box centred in a control of height h. */
float boxTop (const juce::Component& c) { return ((float) c.getHeight() - boxHeight) / 2.0f; }

// JUCE sends mouseUp to the component that was pressed even when the pointer has left it, so this
// check lets the user cancel a click by dragging off.
bool releasedInside (const juce::Component& c, const juce::MouseEvent& e)
{
    return c.getLocalBounds().contains (e.getPosition());
}

// Clicking a control leaves the keyboard focus where it was.
void keepFocusAway (juce::Component& c)
{
    c.setWantsKeyboardFocus (false);
    c.setMouseClickGrabsKeyboardFocus (false);
}

juce::Font spaced (juce::Font font, float kerning) { return font.withExtraKerningFactor (kerning); }
} // namespace

void paintBox (juce::Graphics& g, juce::Rectangle<float> box, bool hot)
{
    g.setColour (boxFill);
    g.fillRoundedRectangle (box, 3.0f);

    // A stroke is centred on its path, so insetting by half a pixel keeps the 1-pixel edge inside
    // the box. The limit to half the width or height stops a tiny box from being reduced below
    // zero size.
    const auto edge = box.reduced (juce::jmin (0.5f, box.getWidth() / 2.0f), juce::jmin (0.5f, box.getHeight() / 2.0f));
    g.setColour (hot ? boxEdgeHot : boxEdge);
    g.drawRoundedRectangle (edge, 3.0f, 1.0f);

    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRect (box.getX() + 2.0f, box.getY() + 1.0f, box.getWidth() - 4.0f, 1.0f);
}

//==============================================================================
Switch::Switch() { keepFocusAway (*this); }
Switch::~Switch() = default;

void Switch::mouseEnter (const juce::MouseEvent&) { hovered = true; repaint(); }
void Switch::mouseExit (const juce::MouseEvent&) { hovered = false; repaint(); }

void Switch::mouseUp (const juce::MouseEvent& e)
{
    if (! releasedInside (*this, e))
        return;
    on = ! on;
    repaint();
    if (onChange)
        onChange (on);
}

void Switch::paint (juce::Graphics& g)
{
    const float y0 = boxTop (*this);
    // The drawn box is always 54 pixels wide, but a click counts anywhere in the control's bounds.
    paintBox (g, { 0.0f, y0, 54.0f, boxHeight }, hovered);

    if (on)
    {
        g.setColour (palette::accent.withAlpha (0.25f));
        // The translucent halo and the dot below share the centre (10, y0 + 10), so moving one
        // means moving the other.
        g.fillEllipse (4.5f, y0 + 4.5f, 11.0f, 11.0f);
        g.setColour (palette::accent);
    }
    else
    {
        g.setColour (switchOffDot);
    }
    g.fillEllipse (7.0f, y0 + 7.0f, 6.0f, 6.0f);

    g.setColour (on ? palette::bright : palette::dimText);
    g.setFont (spaced (monoFont (10.0f), 0.08f));
    g.drawText (on ? "ON" : "OFF", juce::Rectangle<float> (18.0f, y0, 36.0f, boxHeight), juce::Justification::centred, false);
}

//==============================================================================
Choice::Choice (juce::StringArray optionsToShow) : options (std::move (optionsToShow)) { keepFocusAway (*this); }
Choice::~Choice() = default;

// Three options in a 180-pixel control get 60 pixels each. With one option or none the full width
// is returned, which also avoids dividing by zero.
float Choice::segmentWidth() const
{
    const auto w = (float) getWidth();
    return options.size() < 2 ? w : w / (float) options.size();
}

int Choice::segmentAt (float x) const
{
    if (options.isEmpty() || x < 0.0f || x >= (float) getWidth())
        return -1;
    // The limit guards the right edge, where rounding in the division could otherwise give an
    // index one past the last option.
    return juce::jlimit (0, options.size() - 1, (int) (x / segmentWidth()));
}

void Choice::mouseMove (const juce::MouseEvent& e)
{
    hoverX = e.position.x;
    repaint();
}

void Choice::mouseExit (const juce::MouseEvent&)
{
    // A negative position means the mouse is elsewhere; paint then highlights no segment.
    hoverX = -1.0f;
    repaint();
}

void Choice::mouseUp (const juce::MouseEvent& e)
{
    const float y0 = boxTop (*this);
    // The control may be taller than its box, and releases above or below the box are ignored.
    if (e.position.y < y0 || e.position.y >= y0 + boxHeight)
        return;
    const int hit = segmentAt (e.position.x);
    // Releasing on the segment already selected does nothing, so onChange reports real changes
    // only.
    if (hit < 0 || hit == selected)
        return;
    selected = hit;
    repaint();
    if (onChange)
        onChange (hit);
}

void Choice::paint (juce::Graphics& g)
{
    const float y0 = boxTop (*this);
    paintBox (g, { 0.0f, y0, (float) getWidth(), boxHeight }, false);

    const float sw = segmentWidth();
    const int hovered = hoverX >= 0.0f ? segmentAt (hoverX) : -1;
    g.setFont (mediumFont (11.0f));
    for (int i = 0; i < options.size(); ++i)
    {
        const juce::Rectangle<float> segment ((float) i * sw, y0, sw, boxHeight);
        juce::Colour textColour;
        if (i == selected)
        {
            const auto fill = segment.reduced (2.0f);
            g.setGradientFill (juce::ColourGradient::vertical (segmentTop, fill.getY(), segmentBottom, fill.getBottom()));
            g.fillRoundedRectangle (fill, 2.0f);
            g.setColour (segmentEdge);
            g.drawRoundedRectangle (segment.reduced (2.5f), 2.0f, 1.0f);
            textColour = palette::bright;
        }
        else
        {
            // A divider sits on the left edge of a segment, and is left out beside the selected
            // one, whose own fill marks the border. With four options and index 1 selected, only
            // index 3 gets a divider.
            if (i > 0 && i != selected + 1)
            {
                g.setColour (boxEdge);
                g.fillRect (segment.getX(), y0 + 5.0f, 1.0f, 10.0f);
            }
            textColour = i == hovered ? palette::text : palette::dimText;
        }
        g.setColour (textColour);
        g.drawText (options[i], segment, juce::Justification::centred, false);
    }
}

//==============================================================================
Number::Number (double minimumValue, double maximumValue, double stepSize)
    : minimum (minimumValue), maximum (maximumValue), step (stepSize)
{
    keepFocusAway (*this);
}

Number::~Number() = default;

// For values set by code: clamps to the range but neither rounds nor calls onChange. NaN and
// infinities leave the old value in place.
void Number::setValue (double v)
{
    if (! std::isfinite (v))
        return;
    const double clamped = juce::jlimit (minimum, maximum, v);
    if (juce::exactlyEqual (clamped, value))
        return;
    value = clamped;
    repaint();
}

void Number::setValueFromUser (double x)
{
    // User input is rounded to a tenth of a step: with a step of 1, 120.26 becomes 120.3. Clamping
    // comes after rounding, so a limit that is not a multiple of that tenth can still be reached.
    const double q = step * 0.1;
    const double v = juce::jlimit (minimum, maximum, std::round (x / q) * q);
    // The finite check follows the clamp because NaN passes through jlimit unchanged.
    if (! std::isfinite (v) || juce::exactlyEqual (v, value))
        return;
    value = v;
    repaint();
    if (onChange)
        onChange (v);
}

juce::String Number::text() const
{
    return format ? format (value) : juce::String (value, 1);
}

void Number::mouseEnter (const juce::MouseEvent&) { hovered = true; repaint(); }
void Number::mouseExit (const juce::MouseEvent&) { hovered = false; repaint(); }

void Number::mouseDown (const juce::MouseEvent&)
{
    if (disabled)
        return;
    // The whole drag is measured from this value, so rounding errors do not build up from one drag
    // event to the next.
    dragStartValue = value;
    dragging = false;
}

void Number::mouseDrag (const juce::MouseEvent& e)
{
    if (disabled)
        return;
    const auto offset = e.position - e.mouseDownPosition;
    const int dx = juce::roundToInt (offset.x);
    const int dy = juce::roundToInt (offset.y);
    // Up and right increase the value, and horizontal movement counts half. Going 10 pixels right
    // and 4 up gives 5 + 4 = 9 units, which with a step of 1 adds 4.5, or 0.9 with shift held.
    const int units = dx / 2 - dy;
    // Movement under 2 units is still a click. Once a drag has begun the threshold no longer
    // applies, so the value can be brought back to its start.
    if (std::abs (units) < 2 && ! dragging)
        return;
    dragging = true;
    const double k = e.mods.isShiftDown() ? 0.1 : 0.5;
    setValueFromUser (dragStartValue + units * step * k);
}

void Number::mouseUp (const juce::MouseEvent& e)
{
    // The flag stays set until the next mouseDown, so ending a drag over the arrows does not also
    // step the value.
    if (disabled || dragging)
        return;
    if (e.position.x <= (float) (getWidth() - stepAreaWidth))
        return;
    // The upper half of the arrow strip steps up, the lower half down. Shift moves a tenth of a
    // step, the finest change setValueFromUser keeps.
    const double s = e.position.y < (float) getHeight() / 2.0f ? 1.0 : -1.0;
    const double k = e.mods.isShiftDown() ? 0.1 : 1.0;
    setValueFromUser (value + s * step * k);
}

void Number::paint (juce::Graphics& g)
{
    const float y0 = boxTop (*this);
    const float w = (float) getWidth();
    paintBox (g, { 0.0f, y0, w, boxHeight }, hovered && ! disabled);

    g.setColour (boxEdge);
    g.fillRect (w - (float) stepAreaWidth, y0 + 3.0f, 1.0f, 14.0f);

    juce::Path arrows;
    arrows.addTriangle (w - 11.0f, y0 + 8.5f, w - 5.0f, y0 + 8.5f, w - 8.0f, y0 + 5.0f);
    arrows.addTriangle (w - 11.0f, y0 + 11.5f, w - 5.0f, y0 + 11.5f, w - 8.0f, y0 + 15.0f);
    g.setColour (disabled ? palette::disabledText : palette::secondaryText);
    g.fillPath (arrows);

    g.setColour (disabled ? palette::disabledText : palette::bright);
    g.setFont (monoFont (11.0f));
    // The text ends 24 pixels before the right edge to clear the arrows; jmax keeps its width from
    // going negative in a narrow control.
    g.drawText (text(), juce::Rectangle<float> (8.0f, y0, juce::jmax (0.0f, w - 32.0f), boxHeight),
                juce::Justification::centredRight, false);
}

//==============================================================================
Chip::Chip (juce::String textToShow, bool isDropdown) : text (std::move (textToShow)), dropdown (isDropdown)
{
    keepFocusAway (*this);
}

Chip::~Chip() = default;

void Chip::setText (const juce::String& newText)
{
    text = newText;
    repaint();
}

void Chip::mouseEnter (const juce::MouseEvent&) { hovered = true; repaint(); }
void Chip::mouseExit (const juce::MouseEvent&) { hovered = false; repaint(); }

void Chip::mouseUp (const juce::MouseEvent& e)
{
    if (releasedInside (*this, e) && onClick)
        onClick();
}

void Chip::paint (juce::Graphics& g)
{
    const float y0 = boxTop (*this);
    const float w = (float) getWidth();
    const juce::Rectangle<float> box (0.0f, y0, w, boxHeight);
    g.setFont (mediumFont (11.0f));

    if (dropdown)
    {
        paintBox (g, box, hovered);
        g.setColour (palette::bright);
        // Long text is cut with an ellipsis and ends 20 pixels before the right edge, clear of the
        // arrow.
        g.drawText (text, juce::Rectangle<float> (8.0f, y0, juce::jmax (0.0f, w - 28.0f), boxHeight),
                    juce::Justification::centredLeft, true);
        juce::Path arrow;
        arrow.addTriangle (w - 15.5f, y0 + 8.0f, w - 8.5f, y0 + 8.0f, w - 12.0f, y0 + 12.5f);
        g.setColour (palette::secondaryText);
        g.fillPath (arrow);
        return;
    }

    g.setGradientFill (hovered ? juce::ColourGradient::vertical (juce::Colour (0xff353535), y0, juce::Colour (0xff2b2b2b), y0 + boxHeight)
                               : juce::ColourGradient::vertical (juce::Colour (0xff2e2e2e), y0, juce::Colour (0xff252525), y0 + boxHeight));
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (hovered ? buttonEdgeHot : buttonEdge);
    g.drawRoundedRectangle (box.reduced (juce::jmin (0.5f, w / 2.0f), 0.5f), 3.0f, 1.0f);
    // A danger chip turns red only under the mouse, and only in this button form, since the
    // dropdown branch has already returned.
    g.setColour (danger && hovered ? palette::captureRed : palette::bright);
    g.drawText (text, box, juce::Justification::centred, false);
}
} // namespace settingsui
