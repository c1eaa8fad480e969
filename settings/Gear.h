#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace settingsui
{
/*  The header's gear button that opens and closes the settings sheet; it
    is drawn on while the sheet is open. Its least form paints a counted
    placeholder. Message thread only. */
class Gear : public juce::Component, public juce::SettableTooltipClient
{
public:
    Gear();

    std::function<void()> onClick;
    /** On while the settings sheet is open; the owner writes it and repaints. */
    bool active = false;

    int paintCount = 0;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Gear)
};
} // namespace settingsui
