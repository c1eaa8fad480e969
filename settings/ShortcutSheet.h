#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/*  The shortcut sheet over the editor: three pages, "Keys and moves",
    "Buttons" (the buttons guide) and "In your DAW". The edit panel's "?"
    opens the buttons guide at the section of its step.

    This is the sheet's least form: it keeps its page and the guide's
    entries, closes on a click, and paints a counted placeholder; the
    guides themselves come with the sheet. Message thread only. */
class ShortcutSheet : public juce::Component
{
public:
    static constexpr int numPages = 3;
    static constexpr int buttonsPage = 1;

    /** An entry of the buttons guide: the edit step it belongs to (-1 none)
        and its top on the page, in pixels. */
    struct GuideEntry
    {
        int step = -1;
        int top = 0;
    };

    ShortcutSheet();

    /** A click outside the card. */
    std::function<void()> onClose;

    int page = 0;
    std::vector<GuideEntry> guideEntries;
    /** The y of the page at the top of the view, in pixels. */
    int scrollTop = 0;

    int paintCount = 0;

    /** Shows page 0 ... 2 (clamped) and repaints. */
    void showPage (int newPage);
    /** The top of the buttons guide's first entry of a step, -1 when it has none. */
    int sectionTop (int step) const;
    /** Scrolls the page so that y (at least 0) is at the top of the view. */
    void scrollTo (int y);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShortcutSheet)
};
