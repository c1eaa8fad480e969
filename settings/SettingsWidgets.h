#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/*  The small controls of the settings sheet: an on/off switch, a segmented
    choice, a number that is dragged or stepped, and a chip that is a button
    or a field opening a menu.

    Each is drawn by hand in the editor's dark look and reports a user's
    change through one function member. A control takes the new state itself
    before it calls back; the owner shows stored values by writing the state
    directly (Number::setValue), which calls nothing. Whatever height the
    owner gives, a control draws its box 20 pixels high, centred vertically.
    None takes the keyboard focus. Message thread only. */
namespace settingsui
{
/** The control box shared by Switch, Choice, Number and the dropdown Chip. */
void paintBox (juce::Graphics&, juce::Rectangle<float> box, bool hot);

/** An on/off switch; a release inside it flips it. */
class Switch : public juce::Component, public juce::SettableTooltipClient
{
public:
    Switch();
    ~Switch() override;

    std::function<void (bool)> onChange;
    /** The owner may write it (and repaint); that calls nothing. */
    bool on = false;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    bool hovered = false;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Switch)
};

/** Segments side by side, one of them selected. */
class Choice : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit Choice (juce::StringArray options);
    ~Choice() override;

    std::function<void (int)> onChange;
    const juce::StringArray options;
    /** The owner may write it (and repaint); that calls nothing. An index
        outside the options selects no segment. */
    int selected = 0;

    /** The segment holding x in this control's coordinates, or -1. */
    int segmentAt (float x) const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    float segmentWidth() const;
    float hoverX = -1.0f; // -1 while the mouse is elsewhere
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Choice)
};

/** A number within a range: dragged (right or up raises it) or stepped by
    a click on the arrows at its right end; Shift makes either finer. */
class Number : public juce::Component, public juce::SettableTooltipClient
{
public:
    Number (double minimum, double maximum, double step);
    ~Number() override;

    std::function<void (double)> onChange;
    /** The value as text; empty shows it with one decimal place. */
    std::function<juce::String (double)> format;

    const double minimum, maximum, step;
    double value = 0.0;
    double dragStartValue = 0.0;
    /** Greyed, and deaf to the mouse. The owner writes it (and repaints). */
    bool disabled = false;
    bool dragging = false;

    /** Shows a stored value, clamped to the range; calls nothing. A value
        that is not a finite number changes nothing. */
    void setValue (double);
    /** A user's edit: rounded to a tenth of the step, clamped, and reported
        through onChange when it changed the value. */
    void setValueFromUser (double);

    juce::String text() const;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    static constexpr int stepAreaWidth = 16;

private:
    bool hovered = false;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Number)
};

/** A button, or (dropdown) a field with a down arrow that opens a menu. */
class Chip : public juce::Component, public juce::SettableTooltipClient
{
public:
    Chip (juce::String text, bool dropdown);
    ~Chip() override;

    std::function<void()> onClick;
    /** The button's text turns red while the mouse is over it. */
    bool danger = false;
    juce::String text;
    const bool dropdown;

    void setText (const juce::String&);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    bool hovered = false;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Chip)
};
} // namespace settingsui
