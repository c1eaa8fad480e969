#pragma once

#include "settings/ButtonGuide.h"
#include "settings/DawGuide.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/*  The "keys and moves" sheet over the editor: it dims the whole editor,
    takes every click on it and shows a centred card with three pages behind
    three tabs, "Keys and moves" and "Buttons" (button guides) and "In your
    DAW" (the DAW guide), each scrolling in its own viewport. A click outside
    the card asks to close it (onClose); the editor shows and hides it.

    The card fits the page shown, up to the sheet's height less 40; the
    layout runs when the sheet is sized, on every page switch and when the
    DAW guide opens or closes a card. Message thread only. */
class ShortcutSheet : public juce::Component
{
public:
    static constexpr int numPages = 3;
    static constexpr int buttonsPage = 1;

    /** host and standalone tell the DAW guide where the program runs. */
    ShortcutSheet (const DawHost& host, bool standalone);
    ~ShortcutSheet() override;

    /** A click outside the card. */
    std::function<void()> onClose;

    /** 0 "Keys and moves", 1 "Buttons", 2 "In your DAW". */
    int page = 0;
    /** The card, from the last layout. */
    juce::Rectangle<float> card;
    juce::Viewport viewports[numPages];
    ButtonGuide keysGuide { true };
    ButtonGuide buttonsGuide { false };
    DawGuide dawGuide;

    /** Shows page 0 ... 2 (clamped). */
    void showPage (int newPage);
    /** The clickable and painted area of tab i. */
    juce::Rectangle<float> tabArea (int i) const;
    /** The top of the buttons page's first section of a step, -1 when it has none. */
    int sectionTop (int step) const;
    /** Scrolls the current page so that y (at least 0) is at the top of its view. */
    void scrollTo (int y);

    void mouseDown (const juce::MouseEvent&) override;
    void resized() override;
    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShortcutSheet)
};
