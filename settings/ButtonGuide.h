#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/*  One scrolling page of the shortcut sheet: sections, each a title, an
    optional one-line introduction and a grid of cards; a card shows a small
    picture (paintGuideFigure) beside a key caption (the keys page) or a
    control's name (the buttons page) and a sentence that explains it.

    The texts are two fixed tables, built on first use. The sections of the
    buttons page that belong to a step of the Edit panel carry its number, so
    that the "?" on a step's line opens the page there (sectionTop).

    The sheet sets the column count through layOut, which also answers the
    page's height. Message thread only; the guide takes no input. */
class ButtonGuide : public juce::Component
{
public:
    /** One card. Texts are UTF-8; label is set on the buttons page only,
        keys on the keys page only (nullptr where there is none). */
    struct Item
    {
        int figure = 0;
        const char* label = nullptr;
        const char* text = "";
        const char* keys = nullptr;
    };

    struct Section
    {
        const char* title = "";
        const char* intro = nullptr;
        std::vector<Item> items;
        int step = -1; // -1 none, else 0 Pitch, 1 Tone, 2 Level, 3 Harmony, 4 Match
    };

    static constexpr int titleHeight = 24, introHeight = 16, rowHeight = 96, sectionGap = 14;
    static constexpr int cardHeight = 86, cardGap = 10;

    explicit ButtonGuide (bool keysPage);

    /** The page's sections: the keys table on the keys page, else the buttons table. */
    const std::vector<Section>& entries() const;

    /** Lays the page out in that many columns; returns its total height. */
    int layOut (int columns);

    /** The top of the first section of that step, -1 when none has it (or
        before the first layout). */
    int sectionTop (int step) const;

    void paint (juce::Graphics&) override;

    int columns = 3;
    const bool keysPage;
    /** The y of each section's title, in section order, from the last layout. */
    std::vector<int> sectionTops;

private:
    void paintItem (juce::Graphics&, const Item&, juce::Rectangle<float> card) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ButtonGuide)
};

/** The keys page's and the buttons page's tables. */
const std::vector<ButtonGuide::Section>& keysGuideSections();
const std::vector<ButtonGuide::Section>& buttonsGuideSections();
