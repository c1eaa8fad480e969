#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  A card that draws a laid-out text, with its shadow in a 12 px margin
    inside its bounds. The editor writes the layout, sizes, places and shows
    the card, and hides it whenever it lays itself out again. The card takes
    no clicks and stays on top. Message thread only. */
class HelpCard : public juce::Component
{
public:
    HelpCard();

    juce::TextLayout layout;

    int paintCount = 0;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpCard)
};
