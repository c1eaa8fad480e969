#pragma once

#include "words/WordOnNotes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/*  The words panel beside the roll, headed "Words": the take's words, each
    on its notes, as a flowing run of chips in a scrolled view. A click on a
    word goes to it; the word being sung is drawn white and kept in view;
    the words of the "Find words" search are drawn as chips, the current
    match brighter.

    The editor writes the members below, lays the panel out again when the
    word list changes (resized places the chips) and repaints it; the flow
    draws straight from them. Message thread only. */
class LyricsPanel : public juce::Component
{
public:
    LyricsPanel();

    // What the editor writes.
    std::vector<WordOnNotes> words;
    int hoveredWord = -1;
    int currentWord = -1;        // the found word the search points at
    int playingWord = -1;        // the word sung at the playhead, -1 none
    std::vector<int> foundWords; // sorted word indices
    juce::String language;       // shown beside the heading
    juce::String wordsStatus;    // shown when there are no words

    /** The user clicked a word (its index). */
    std::function<void (int word)> onWordClicked;

    /** The word last scrolled into view, -1 none. */
    int shownWord = -1;

    int paintCount = 0;

    /** The chips in their scrolled view. */
    class Flow : public juce::Component
    {
    public:
        explicit Flow (LyricsPanel& owner) : panel (owner) {}

        std::vector<juce::Rectangle<float>> chipAreas; // one per word, placed by the panel's resized
        std::function<void (int word)> onWordClicked;

        /** The first word whose chip holds p, -1 none. */
        int wordAt (juce::Point<float> p) const;

        void paint (juce::Graphics&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;

    private:
        LyricsPanel& panel;
    };

    juce::Viewport viewport;
    Flow flow { *this };

    /** The font of the word chips. */
    const juce::Font wordFont;

    /** Scrolls so that the word's chip is in view with 8 px to spare; an
        index out of range does nothing. */
    void showWord (int word);

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    /** Places the chips in a line width; returns the flow's height. */
    int layOutChips (int width);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LyricsPanel)
};
