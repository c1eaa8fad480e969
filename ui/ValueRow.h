#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/*  The panels' one-line value control: the label at the left, the value's
    text at the right, and under them a thin track with a knob.

    Gestures: a press on the track (the bottom 16 px) sets the value there,
    snapping to the default within 3 % of the range, and drags absolutely;
    a press anywhere else, or on the value, drags relatively (five times
    finer with Shift); a double-click resets to the default; a single click
    on the value opens a small entry box 420 ms later, unless another click
    arrives first. The pending entry holds only a weak reference to the row.

    onChange is told after every change: final is false during a drag and
    true when a gesture ends (release, double-click, typed entry). The owner
    shows a value by writing value and mixed and repainting, without a
    notification.

    A step of 0 or less does no rounding, and a range whose maximum is not
    above its minimum holds the single value minimum (drawn at the track's
    left end).

    Message thread only, including the delayed entry. */
class ValueRow : public juce::Component,
                 public juce::SettableTooltipClient
{
public:
    ValueRow (juce::String label, double minimum, double maximum, double defaultValue, double step);
    ~ValueRow() override;

    /** Rounds to the step, clamps and stores v; true when it changed (clearing mixed counts).
        onChange hears of a change, and of every call when notify is set. */
    bool setValue (double v, bool notify);

    /** Shows a value the owner holds: stores v and mixedValues as they are
        (no rounding, no clamping, no callback) and repaints when either
        changed, which it returns. Message thread. */
    bool showValue (double v, bool mixedValues = false);

    /** "mixed", the default text, the formatter's text or the percent text. */
    juce::String valueText() const;

    /** Where the value text is drawn and where a press opens typing. */
    juce::Rectangle<float> valueArea() const;

    /** Opens the entry box at once (a click on the value opens it typingDelayMs later). */
    void beginTyping();

    /** Ends typing; a committed text sets the value. */
    void endTextEntry (bool commit);

    /** True while the entry box shows. */
    bool isTyping() const { return entry != nullptr && entry->isVisible(); }
    /** The entry box, null until the first typing. */
    juce::TextEditor* entryBox() const { return entry.get(); }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    std::function<void (double value, bool final)> onChange;
    /** The value's text; empty: the percent text. */
    std::function<juce::String (double)> formatter;
    /** Shown instead of the number when the value is the default (for example "off"). */
    juce::String defaultText;
    /** The entry box shows value x typingScale; a typed number is divided by it. */
    double typingScale = 100.0;

    juce::String label;
    double minimum, maximum, defaultValue, step;
    double value;
    /** The edited notes differ; the owner sets it, setValue clears it. */
    bool mixed = false;
    /** The row does not apply to the current selection; drawn faint. */
    bool dimmed = false;

    /** How long after a click on the value the entry box opens. */
    static constexpr int typingDelayMs = 420;

private:
    void passFocusUp();
    double absoluteValueAt (float x) const;
    double relativeValueAt (float x, double fine) const;
    float xOf (double v) const;

    std::unique_ptr<juce::TextEditor> entry;
    // One gesture's state, reset by the next press.
    bool pressOnValue = false;
    bool moved = false;
    bool relativeDrag = false;
    // Counts clicks on the value and double-clicks, so a pending entry can tell another came.
    int clickCount = 0;
    double dragStartValue = 0.0;
    float dragStartX = 0.0f;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ValueRow)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueRow)
};
