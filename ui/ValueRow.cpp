/*
 * Maps pointer movement and typed text to one number and draws that number as text, track and
 * knob. Presses, drags, double-clicks and typed entries all go through setValue, which rounds,
 * clamps and reports, while showValue bypasses it for values pushed in from outside. A press
 * records the start value, start position and drag mode that the following drag and release rely
 * on. A click on the value schedules beginTyping, and endTextEntry hides the box before it hands
 * on focus or stores a number.
 */
#include "ui/ValueRow.h"

#include "ui/Palette.h"
#include "ui/Typefaces.h"

#include <cmath>

namespace
{
// Space left at both ends of the track, so that the knob, at most 11 pixels wide, stays inside the
// row at either limit.
constexpr float trackInset = 6.0f;

// Typed text reduced to the characters of a decimal number (a typed minus sign
// or a decimal comma count as '-' and '.').
juce::String numberCharacters (const juce::String& text)
{
    return text.replace (juce::String::fromUTF8 ("\xe2\x88\x92"), "-")
               .replace (",", ".")
               .retainCharacters ("-+0123456789.");
}
} // namespace

ValueRow::ValueRow (juce::String labelText, double minimumValue, double maximumValue, double defaultValueIn, double stepSize)
    : label (std::move (labelText)),
      minimum (minimumValue),
      // An empty range holds the single value minimum.
      maximum (maximumValue > minimumValue ? maximumValue : minimumValue),
      defaultValue (defaultValueIn),
      step (stepSize),
      value (defaultValueIn)
{
    setWantsKeyboardFocus (false);
}

ValueRow::~ValueRow() = default;

// Order matters: rounding comes before clamping, so a limit that is not a multiple of the step can
// still be reached. NaN is refused before it can reach the stored value.
bool ValueRow::setValue (double v, bool notify)
{
    if (std::isnan (v))
        return false;

    if (step > 0.0)
        v = std::round (v / step) * step;
    v = v < minimum ? minimum : juce::jmin (v, maximum);
    // Multiplying back by the step can miss the default by a rounding error (3 * 0.1 is not
    // exactly 0.3). Restoring the exact default lets valueText recognise it with an exact
    // comparison.
    if (std::abs (v - defaultValue) < 1e-9)
        v = defaultValue;

    const bool changed = ! juce::exactlyEqual (v, value) || mixed;
    value = v;
    mixed = false;
    if (changed)
        repaint();

    if (onChange && (changed || notify))
        onChange (value, notify);
    return changed;
}

bool ValueRow::showValue (double v, bool mixedValues)
{
    if (juce::exactlyEqual (v, value) && mixedValues == mixed)
        return false;
    value = v;
    mixed = mixedValues;
    repaint();
    return true;
}

juce::String ValueRow::valueText() const
{
    if (mixed)
        return "mixed";
    if (defaultText.isNotEmpty() && juce::exactlyEqual (value, defaultValue))
        return defaultText;
    if (formatter)
        return formatter (value);
    return juce::String (juce::roundToInt (value * 100.0)) + "%";
}

// The area hugs the right edge, is at least 36 pixels wide and leaves out the bottom 14 pixels. It
// depends on the current text, so it changes with the value.
juce::Rectangle<float> ValueRow::valueArea() const
{
    const float tw = textWidth (monoFont (11.5f), valueText()) + 12.0f;
    const float d = juce::jmax (tw, 36.0f);
    return { (float) getWidth() - d, 0.0f, d, (float) juce::jmax (getHeight() - 14, 0) };
}

// Inverse of absoluteValueAt apart from its clamping and snapping: in a row 112 pixels wide with
// range 0 to 1, the span is 100 and 0.25 lands at x = 31. An empty range gives the left end
// instead of a division by zero.
float ValueRow::xOf (double v) const
{
    const double range = maximum - minimum;
    const double fraction = range > 0.0 ? (v - minimum) / range : 0.0;
    return trackInset + ((float) getWidth() - 2.0f * trackInset) * (float) fraction;
}

double ValueRow::absoluteValueAt (float x) const
{
    const float span = (float) getWidth() - 2.0f * trackInset;
    const double fraction = span > 0.0f ? juce::jlimit (0.0, 1.0, (double) ((x - trackInset) / span)) : 0.0;
    const double v = minimum + (maximum - minimum) * fraction;
    return std::abs (v - defaultValue) < 0.03 * (maximum - minimum) ? defaultValue : v;
}

// Measures from the press, not from the previous event, so step rounding does not build up during
// a drag. With a span of 100 pixels and a range of 1, moving 50 pixels adds 0.5, or 0.1 when fine
// is 0.2. The result may leave the range; setValue clamps it.
double ValueRow::relativeValueAt (float x, double fine) const
{
    const float span = (float) getWidth() - 2.0f * trackInset;
    if (span <= 0.0f)
        return dragStartValue;
    return dragStartValue + (maximum - minimum) * (double) ((x - dragStartX) / span) * fine;
}

void ValueRow::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const float textH = juce::jmax (h - 14.0f, 0.0f);
    const bool over = isMouseOverOrDragging();
    const float f = dimmed && ! over ? 0.45f : 1.0f;
    const auto faint = [f] (juce::Colour c) { return c.withMultipliedAlpha (f); };

    g.setFont (regularFont (12.5f));
    g.setColour (faint (over ? palette::bright : palette::text));
    g.drawText (label, juce::Rectangle<float> (0.0f, 0.0f, w, textH), juce::Justification::centredLeft, true);

    // The value text is left out while the entry box covers its place.
    if (! isTyping())
    {
        const auto a = valueArea();
        if (over && ! dimmed && a.contains (getMouseXYRelative().toFloat()))
        {
            g.setColour (faint (palette::hover));
            g.fillRoundedRectangle (a.getX() + 4.0f, a.getY() + 3.0f, a.getWidth() + 4.0f, a.getHeight() - 6.0f, 3.0f);
        }
        g.setFont (monoFont (11.5f));
        g.setColour (faint (mixed ? palette::dimText : palette::bright));
        g.drawText (mixed ? juce::String::fromUTF8 ("\xe2\x80\x93") : valueText(),
                    juce::Rectangle<float> (0.0f, 0.0f, w, textH), juce::Justification::centredRight, true);
    }

    g.setColour (faint (palette::outline));
    g.fillRoundedRectangle (trackInset, h - 9.0f, w - 2.0f * trackInset, 2.0f, 1.0f);

    const float xDefault = xOf (defaultValue);
    const float xValue = xOf (value);
    g.setColour (faint (palette::dimText));
    g.fillRect (juce::Rectangle<float> (xDefault - 0.5f, h - 12.0f, 1.0f, 8.0f));

    g.setColour (faint (over ? palette::text : palette::secondaryText));
    // The fill runs between default and value in either direction, so its length shows how far the
    // value departs from the default.
    g.fillRoundedRectangle (juce::jmin (xDefault, xValue), h - 9.0f, std::abs (xValue - xDefault), 2.0f, 1.0f);

    const float n = over ? 11.0f : 9.0f;
    const juce::Rectangle<float> knob (xValue - n / 2.0f, h - 8.0f - n / 2.0f, n, n);
    if (mixed)
    {
        // This opaque fill hides the track behind the hollow knob, so it is not faded with the
        // rest.
        g.setColour (palette::band);
        g.fillEllipse (knob);
        g.setColour (faint (palette::bright));
        g.drawEllipse (knob, 1.5f);
    }
    else
    {
        g.setColour (faint (over ? palette::white : palette::bright));
        g.fillEllipse (knob);
    }
}

void ValueRow::mouseDown (const juce::MouseEvent& e)
{
    dragStartValue = value;
    dragStartX = e.position.x;
    moved = false;

    // The value is tested before the track because their zones overlap by 2 pixels: in a row 40
    // high, the value ends at y = 26 and the track zone starts at 24.
    if (valueArea().contains (e.position))
    {
        pressOnValue = true;
        relativeDrag = true;
        return;
    }

    pressOnValue = false;
    if (! e.mods.isShiftDown() && e.position.y >= (float) (getHeight() - 16))
    {
        relativeDrag = false;
        setValue (absoluteValueAt (e.position.x), false);
        return;
    }

    relativeDrag = true;
}

void ValueRow::mouseDrag (const juce::MouseEvent& e)
{
    const float x = e.position.x;
    // Once set, the flag stays set until the next press, even if the pointer returns. Movement of
    // up to 2 pixels still counts as a click and leaves a relative drag's value alone.
    if (std::abs (x - dragStartX) > 2.0f)
        moved = true;

    if (relativeDrag)
    {
        if (moved)
            setValue (relativeValueAt (x, e.mods.isShiftDown() ? 0.2 : 1.0), false);
    }
    else if (e.mods.isShiftDown())
    {
        setValue (relativeValueAt (x, 0.2), false);
    }
    else
    {
        setValue (absoluteValueAt (x), false);
    }
}

void ValueRow::mouseUp (const juce::MouseEvent&)
{
    if (pressOnValue && ! moved)
    {
        // The delayed call keeps the count of its own click and opens the box only if no later
        // click has changed it.
        const int n = ++clickCount;
        juce::Timer::callAfterDelay (typingDelayMs, [row = juce::WeakReference<ValueRow> (this), n]
        {
            if (row != nullptr && row->clickCount == n)
                row->beginTyping();
        });
        return;
    }

    if (relativeDrag && ! moved)
        return;

    // The drag reported its changes as not final, so the release sends the closing notification
    // even when the value is where it began.
    if (onChange)
        onChange (value, true);
    repaint();
}

void ValueRow::mouseDoubleClick (const juce::MouseEvent&)
{
    // JUCE sends this after the second mouseUp, which may have scheduled an entry of its own.
    // Raising the count once more cancels that one as well as the first click's.
    ++clickCount;
    setValue (defaultValue, true);
}

void ValueRow::beginTyping()
{
    if (getWidth() <= 0)
        return;

    if (entry == nullptr)
    {
        entry = std::make_unique<juce::TextEditor>();
        entry->setFont (monoFont (11.5f));
        entry->setJustification (juce::Justification::centredRight);
        entry->setIndents (4, 0);
        entry->setBorder ({});
        entry->setSelectAllWhenFocused (true);
        entry->setColour (juce::TextEditor::backgroundColourId, palette::field);
        entry->setColour (juce::TextEditor::outlineColourId, palette::outline);
        entry->setColour (juce::TextEditor::focusedOutlineColourId, palette::secondaryText);
        entry->setColour (juce::TextEditor::textColourId, palette::bright);
        entry->setColour (juce::TextEditor::highlightColourId, palette::selected);
        entry->setColour (juce::TextEditor::highlightedTextColourId, palette::bright);
        entry->setColour (juce::CaretComponent::caretColourId, palette::bright);
        entry->onReturnKey = [this] { endTextEntry (true); };
        entry->onEscapeKey = [this] { endTextEntry (false); };
        entry->onFocusLost = [this] { endTextEntry (true); };
        addChildComponent (*entry);
    }

    // Mixed values start with an empty box, so confirming it untouched changes nothing. Otherwise
    // the precision follows the step: at scale 100, a step of 0.01 shows whole numbers and 0.001
    // shows one decimal. The threshold just below 1 absorbs rounding in the product.
    if (mixed)
        entry->setText ({}, false);
    else if (typingScale * step >= 0.999999999)
        entry->setText (juce::String (juce::roundToInt (typingScale * value)), false);
    else
        entry->setText (juce::String (typingScale * value, 1), false);

    const auto a = valueArea();
    const float width = juce::jmax (a.getWidth() + 16.0f, 84.0f);
    entry->setBounds (juce::Rectangle<float> (a.getRight() - width, a.getY() + 2.0f, width, juce::jmax (a.getHeight() - 4.0f, 0.0f))
                          .toNearestInt());
    // The box must be showing before it can take keyboard focus.
    entry->setVisible (true);
    entry->grabKeyboardFocus();
    entry->selectAll();
    repaint();
}

// Gives focus to the nearest enabled ancestor that accepts it, so key presses have a receiver
// after typing; with none, focus is dropped altogether.
void ValueRow::passFocusUp()
{
    for (auto* c = getParentComponent(); c != nullptr; c = c->getParentComponent())
    {
        if (c->getWantsKeyboardFocus() && c->isEnabled())
        {
            c->grabKeyboardFocus();
            return;
        }
    }
    juce::Component::unfocusAllComponents();
}

void ValueRow::endTextEntry (bool commit)
{
    // Hiding a focused box can call back here through onFocusLost with commit set. This check
    // stops that second call, so Escape does not end up committing the text.
    if (! isTyping())
        return;

    const auto text = entry->getText().trim().toLowerCase();
    // Read before hiding. If focus has already gone to another component, it is left there.
    const bool hadFocus = entry->hasKeyboardFocus (true);
    entry->setVisible (false); // first: the focus moves below, and the box's focus loss ends nothing more
    repaint();
    if (hadFocus)
        passFocusUp();

    if (! commit || text.isEmpty())
        return;

    if (text.contains ("instant") || text.contains ("none") || text.contains ("off"))
    {
        setValue (0.0, true);
        return;
    }

    const auto number = numberCharacters (text);
    // Text without digits would parse as 0, so it is ignored instead.
    if (! number.containsAnyOf ("0123456789"))
        return;

    double v = number.getDoubleValue() / typingScale;
    // Calling the formatter with -1 reveals whether negative values read as "left". If so, "l 30"
    // or "30 left" at scale 100 becomes -0.3, while a number typed with a minus keeps its sign.
    if (formatter && formatter (-1.0).startsWith ("left") && (text.startsWith ("l") || text.contains ("left")) && v > 0.0)
        v = -v;
    setValue (v, true);
}
