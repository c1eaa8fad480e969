#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace settingsui
{
/*  The header's gear button that opens and closes the settings sheet: an
    eight-toothed wheel with a hole, drawn bright while the sheet is open or
    the mouse is over it. A release inside it clicks. It never takes the
    keyboard focus. Message thread only. */
class Gear : public juce::Component, public juce::SettableTooltipClient
{
public:
    Gear();
    ~Gear() override;

    std::function<void()> onClick;
    /** On while the settings sheet is open; the owner writes it and repaints. */
    bool active = false;

    /** Paints so far (tests count the repaints the editor asks for). */
    int paintCount = 0;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** The wheel centred on c: sixteen chords on alternating radii and the
        hole, to be filled with the even-odd rule. */
    static juce::Path wheel (juce::Point<float> c);

private:
    bool hovered = false;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Gear)
};
} // namespace settingsui
