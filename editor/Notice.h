#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  The notice card over the roll: an accent bar, a title line and a wrapped
    body. Its texts and place are the editor's. Message thread only. */
class Notice : public juce::Component
{
public:
    Notice() = default;

    /** Stores both texts and repaints, unless both are unchanged. */
    void setText (const juce::String& newTitle, const juce::String& newBody);

    void paint (juce::Graphics&) override;

    juce::String title;
    juce::String body;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Notice)
};
